/*
 * Collects screenshots for one gallery page at a time and writes them, plus a contact sheet, as
 * PNG files into the output directory. Pages register themselves by name during static
 * initialisation through GalleryPageRegistration. A page runs between beginPage and endPage:
 * beginPage sets the file-name prefix, host, shoot and shootScreen produce images that save writes
 * and queues in shots_, and endPage lays those out on one sheet before dropping the host. Every
 * write that fails and every widget that vanishes before its shot increments failures_ instead of
 * stopping the run.
 */
#include "Gallery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <map>
#include <string>

std::map<std::string, GalleryPageFunction>& galleryPages();

GalleryPageRegistration::GalleryPageRegistration(const char* name, GalleryPageFunction function)
{
    // Assigning through operator[] means a second page registered under the same name replaces the
    // first.
    galleryPages()[name] = function;
}

Gallery::Gallery(const QDir& out) : out_(out) {}

QWidget* Gallery::host()
{
    // Each call deletes the previous host, and with it every widget parented to it, so a pointer
    // from an earlier call must not be used after this.
    delete host_;
    host_ = new QWidget();
    host_->setObjectName("galleryHost");
    host_->setFixedSize(420, 333);
    host_->setStyleSheet("QWidget#galleryHost{background:#ffffff;}");
    // Without this attribute a plain QWidget does not paint its style-sheet background, and the
    // host would grab as transparent rather than white.
    host_->setAttribute(Qt::WA_StyledBackground);
    host_->show();
    return host_;
}

void Gallery::shoot(QWidget* widget, const QString& state)
{
    // A pop-up may close itself (on X11 when the server hands its grab on).
    const QPointer<QWidget> alive(widget);
    // Lets pending layout and paint events run before the grab. The QPointer turns null if the
    // widget is destroyed during this call, which is checked next.
    QCoreApplication::processEvents();
    if (alive.isNull()) {
        std::fprintf(stderr, "%s-%s: the widget closed before its shot\n", qPrintable(page_), qPrintable(state));
        ++failures_;
        return;
    }
    save(widget->grab().toImage(), state);
}

void Gallery::shootScreen(const QString& state)
{
    // Whole-screen grabs are only taken under the xcb platform; elsewhere the state is skipped
    // silently and not counted as a failure.
    if (!onX11()) {
        return;
    }
    // Created once and then kept for the rest of the run; staying on the bottom and lowered keeps
    // it behind the page's own windows.
    if (backdrop_ == nullptr) {
        backdrop_ = new QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
        backdrop_->setObjectName("galleryDesktop");
        backdrop_->setAttribute(Qt::WA_StyledBackground);
        backdrop_->setStyleSheet("QWidget#galleryDesktop{background:#8d99a6;}");
        backdrop_->setGeometry(QGuiApplication::primaryScreen()->geometry());
        backdrop_->show();
        backdrop_->lower();
    }
    // Gives the backdrop and the page's windows time to be mapped and painted before the screen is
    // read.
    settle(300);
    // Window id 0 asks for the whole screen rather than one window.
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), state);
}

bool Gallery::onX11() const
{
    return QGuiApplication::platformName() == "xcb";
}

void Gallery::settle(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    // A zero or negative time returns at once; otherwise events, timers included, are processed
    // about every 2 ms until the time is up.
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
}

void Gallery::beginPage(const QString& name)
{
    page_ = name;
}

void Gallery::endPage()
{
    // The sheet has to be written before the host goes, while page_ still names this page.
    saveSheet();
    delete host_;
    host_ = nullptr;
    // Runs pending deleteLater requests now, so objects queued for deletion on this page are gone
    // before the next page starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Gallery::save(const QImage& image, const QString& state)
{
    // For page "toast" and state "one_line" this is "<out>/toast-one_line.png".
    const QString path = out_.filePath(page_ + "-" + state + ".png");
    // A null image or a failed write is reported and counted, and the shot is left off the sheet.
    if (image.isNull() || !image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        ++failures_;
        return;
    }
    std::printf("%s\n", path.toLocal8Bit().constData());
    shots_.append({state, image});
}

void Gallery::saveSheet()
{
    // Taking the list also empties shots_, so the next page starts with none; a page with no shots
    // writes no sheet.
    const QVector<QPair<QString, QImage>> shots = std::exchange(shots_, {});
    if (shots.isEmpty()) {
        return;
    }
    const int maxWidth = 900;
    const int gap = 12;
    const int labelHeight = 16;
    // Rows of shots, left to right, wrapping at maxWidth.
    QVector<QRect> places;
    int x = gap;
    int y = gap;
    int rowHeight = 0;
    int sheetWidth = 0;
    for (const auto& shot : shots) {
        // Size in logical pixels: an 840 x 666 image at ratio 2 gives 420 x 333.
        const QSize size = shot.second.size() / shot.second.devicePixelRatio();
        // Each cell is at least 120 wide so short shots still leave room for their label.
        const int cellWidth = std::max(size.width(), 120);
        // Wraps only when the row already holds a shot, so a shot wider than 900 gets a row of its
        // own. With 420-wide shots: the first sits at 12, the second at 444 (444 + 420 = 864
        // fits), and the third would end at 1296, so it wraps to x = 12 on the next row.
        if (x > gap && x + cellWidth > maxWidth) {
            x = gap;
            y += rowHeight + labelHeight + gap;
            rowHeight = 0;
        }
        places.append(QRect(QPoint(x, y), size));
        x += cellWidth + gap;
        rowHeight = std::max(rowHeight, size.height());
        // x already includes the trailing gap, so the widest row sets the sheet width with a
        // margin on the right.
        sheetWidth = std::max(sheetWidth, x);
    }
    QImage sheet(sheetWidth, y + rowHeight + labelHeight + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(0xf4, 0xf4, 0xf4));
    QPainter painter(&sheet);
    for (int i = 0; i < shots.size(); ++i) {
        const QRect place = places[i];
        // 8-pixel squares alternate from white at each shot's top-left corner; intersecting with
        // the place clips the partial squares on its right and bottom edges.
        for (int cy = place.top(); cy <= place.bottom(); cy += 8) {
            for (int cx = place.left(); cx <= place.right(); cx += 8) {
                const bool dark = ((cx - place.left()) / 8 + (cy - place.top()) / 8) % 2 != 0;
                painter.fillRect(QRect(cx, cy, 8, 8).intersected(place), dark ? QColor(0xd8, 0xd8, 0xd8) : Qt::white);
            }
        }
        painter.drawImage(place, shots[i].second);
        QFont font;
        font.setPixelSize(11);
        painter.setFont(font);
        painter.setPen(QColor(0x55, 0x55, 0x55));
        // The label's baseline sits 16 pixels below the shot, inside the label strip that the
        // layout reserved under every row.
        painter.drawText(QPoint(place.left(), place.bottom() + labelHeight), shots[i].first);
    }
    painter.end();
    const QString path = out_.filePath(page_ + ".png");
    if (!sheet.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
        ++failures_;
    }
}
