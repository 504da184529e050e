// ExpandListPop: three rows (also drawn opaque, as without a compositor),
// eight rows that scroll, rows with clear icons and one shortened row, the
// square look, and the tip of a shortened row. On X11 the pop-ups and the
// tip are also shot on the screen under a field.

#include "Gallery.h"
#include "gallery_settings.h"

#include "widgets/popup/AdjustLengthPushButton.h"
#include "widgets/popup/AdjustLengthPushButtonTip.h"
#include "widgets/popup/ExpandListPop.h"
#include "widgets/window/WindowTranslucency.h"

#include <QCoreApplication>
#include <QPointer>
#include <QLineEdit>
#include <QMouseEvent>

namespace {

// Makes count distinct account texts that step by 37 from 1000; for example, i = 2 gives "1380013"
// followed by 1074.
QList<QString> accounts(int count)
{
    QList<QString> texts;
    for (int i = 0; i < count; ++i) {
        texts << QStringLiteral("1380013%1").arg(1000 + i * 37);
    }
    return texts;
}

// Returns twelve identical clear-icon entries, each 12 x 12 with 9 px padding on every side. That
// is more than any page uses with icons, because openUnder cuts the list down to one entry per
// row.
QList<ExMenuButtonInfo> clearIcons()
{
    ExMenuButtonInfo info;
    info.icon = QStringLiteral(":images/ic_clear.svg");
    info.kind = 1;
    info.iconWidth = 12;
    info.iconHeight = 12;
    info.paddingLeft = info.paddingTop = info.paddingRight = info.paddingBottom = 9;
    return QList<ExMenuButtonInfo>() << info << info << info << info << info << info << info << info << info << info
                                     << info << info;
}

// The pop-up has no parent, is as wide as the field and appears at the field's bottom-left corner
// in global coordinates, so it hangs just below the field. An empty icon list stays empty;
// otherwise mid(0, texts.size()) keeps one icon per row, so 4 of the 12 for the history rows.
ExpandListPop* openUnder(QLineEdit* field, const QList<QString>& texts, const QList<ExMenuButtonInfo>& infos)
{
    auto* pop = new ExpandListPop(field->width(), nullptr);
    pop->setItemPadding(12, 0, 12, 0);
    pop->setItems(texts, infos.mid(0, infos.isEmpty() ? 0 : texts.size()));
    const QPoint at = field->mapToGlobal(QPoint(0, field->height()));
    pop->showPop(at.x(), at.y());
    return pop;
}

} // namespace

QEV_GALLERY_PAGE(list_pop)
{
    QWidget* host = gallery.host();
    auto* field = new QLineEdit(host);
    field->setPlaceholderText(QStringLiteral("请输入账号"));
    field->setGeometry(45, 40, 329, 36);
    field->show();

    galleryWindowRadius(11);
    // QPointer becomes null if the pop-up is deleted before the dismiss, so dismiss is only called
    // on a pop-up that still exists.
    QPointer<ExpandListPop> three = openUnder(field, accounts(3), {});
    gallery.settle(100);
    gallery.shoot(three, "three_rows");
    gallery.shootScreen("three_rows_on_screen");
    if (three) {
        three->dismiss();
    }

    // Forces the opaque drawing used when there is no compositor. The nullopt reset below has to
    // run before the next pop-up opens, or the later shots would be drawn opaque as well.
    WindowTranslucency::setOverride(false);
    QPointer<ExpandListPop> opaque = openUnder(field, accounts(3), {});
    gallery.settle(100);
    gallery.shoot(opaque, "three_rows_without_compositor");
    gallery.shootScreen("three_rows_without_compositor_on_screen");
    if (opaque) {
        opaque->dismiss();
    }
    WindowTranslucency::setOverride(std::nullopt);

    QPointer<ExpandListPop> eight = openUnder(field, accounts(8), {});
    gallery.settle(100);
    gallery.shoot(eight, "eight_rows_scrolling");
    if (eight) {
        eight->dismiss();
    }

    QList<QString> history = accounts(4);
    // A row too long for the field's width, so it is drawn shortened and gets a tip.
    history[1] = QStringLiteral("https://private-cloud.example.com/a/very/long/address/that/does/not/fit");
    QPointer<ExpandListPop> icons = openUnder(field, history, clearIcons());
    gallery.settle(100);
    gallery.shoot(icons, "clear_icons_and_shortened_row");
    if (icons) {
        // The shortened row's tip, as when the pointer rests on it.
        AdjustLengthPushButton* longRow = icons->rowLabel(1);
        // An Enter event followed by a button-less move at (60, 15), both sent straight to the row
        // label, act like a pointer resting on the row; the 100 ms settle lets the tip appear
        // before it is shot.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(longRow, &enter);
        const QPoint rest(60, 15);
        QMouseEvent move(QEvent::MouseMove, rest, longRow->mapToGlobal(rest), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(longRow, &move);
        gallery.settle(100);
        gallery.shoot(longRow->tip(), "tip");
        gallery.shootScreen("tip_on_screen");
    }
    if (icons) {
        icons->dismiss();
    }

    galleryWindowRadius(0);
    QPointer<ExpandListPop> square = openUnder(field, accounts(3), clearIcons());
    gallery.settle(100);
    gallery.shoot(square, "square_framed");
    gallery.shootScreen("square_on_screen");
    if (square) {
        square->dismiss();
    }
    galleryWindowRadius(11);
    gallery.settle(50);
}
