// Every picture among the program's resources, on a white and on a dark
// ground, at its own size (the banner halved).

#include "Gallery.h"

#include <QDirIterator>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// SVG files are drawn onto a transparent 48 x 48 pixmap whatever their own size. Other pictures
// keep their size unless wider than 400, when they are halved with smoothing and keep their
// aspect: an 800-pixel banner becomes 400.
QPixmap loadPicture(const QString& path)
{
    if (path.endsWith(".svg")) {
        QPixmap pixmap(48, 48);
        pixmap.fill(Qt::transparent);
        QSvgRenderer renderer(path);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        return pixmap;
    }
    QPixmap pixmap(path);
    return pixmap.width() > 400 ? pixmap.scaledToWidth(pixmap.width() / 2, Qt::SmoothTransformation) : pixmap;
}

// Builds a widget that is never shown, listing everything under ":/images" in sorted path order so
// the sheet's layout stays the same from run to run. Each picture sits above its path with the
// ":/images/" prefix removed, four to a row. The caller owns the widget.
QWidget* sheet(const QString& ground)
{
    auto* widget = new QWidget();
    widget->setObjectName("sheet");
    widget->setAttribute(Qt::WA_StyledBackground);
    widget->setStyleSheet(QString("QWidget#sheet{background:%1;} QLabel{color:#888888;font-size:11px;}").arg(ground));
    auto* column = new QVBoxLayout(widget);
    QHBoxLayout* row = nullptr;
    int inRow = 0;
    QDirIterator files(":/images", QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext()) {
        paths << files.next();
    }
    paths.sort();
    for (const QString& path : paths) {
        // A new row starts for the first picture and after every fourth one.
        if (row == nullptr || inRow == 4) {
            row = new QHBoxLayout();
            column->addLayout(row);
            inRow = 0;
        }
        auto* cell = new QVBoxLayout();
        auto* picture = new QLabel();
        picture->setPixmap(loadPicture(path));
        picture->setAlignment(Qt::AlignCenter);
        cell->addWidget(picture);
        auto* name = new QLabel(path.mid(QString(":/images/").size()));
        name->setAlignment(Qt::AlignCenter);
        cell->addWidget(name);
        row->addLayout(cell);
        ++inRow;
    }
    // The widget is never shown, so it is sized to its layout here; otherwise the grab would use a
    // default size.
    widget->adjustSize();
    return widget;
}

} // namespace

QEV_GALLERY_PAGE(artwork)
{
    for (const auto& [state, ground] : {std::pair<const char*, const char*>{"on_white", "#ffffff"},
                                        std::pair<const char*, const char*>{"on_dark", "#333333"}}) {
        // The same pictures are laid out twice, once on each ground, so transparent edges show
        // against both light and dark.
        QWidget* widget = sheet(ground);
        gallery.shoot(widget, state);
        // Deleting the sheet also deletes its labels and layouts.
        delete widget;
    }
}
