/*
 * Draws the maximise or restore mark over the shared disc, reading the host's state at paint time,
 * and toggles the host on a click; a toggle and refreMode both ask for a repaint, so the mark
 * follows the host.
 */
#include "widgets/title/WindowResizeBtn.h"

#include "widgets/look/Look.h"

#include <QPainter>

WindowResizeBtn::WindowResizeBtn(QWidget* parent)
{
    setParent(parent);
    setObjectName(QStringLiteral("windowResizeBtn"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowResizeBtn::refreMode()
{
    update();
}

void WindowResizeBtn::actOn(QWidget* host)
{
    if (host->isMaximized()) {
        host->showNormal();
    } else {
        host->showMaximized();
    }
    update();
}

void WindowResizeBtn::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintDisc(painter, Look::kHoverDisc, Look::kRestDisc);

    painter.setPen(QPen(Look::color(Look::kOnDarkText), 2));
    painter.setBrush(Qt::NoBrush);
    const int w = width();
    // Two squares only for a maximised host; without a host the single square is drawn. At width
    // 21: maximised gives side 7, l 6, e 2, squares at (8,5) and (5,9); otherwise side 9 at (6,6).
    if (host() != nullptr && host()->isMaximized()) {
        const int side = static_cast<int>(0.37 * w);
        const int l = static_cast<int>(0.315 * w);
        const int e = static_cast<int>(0.1 * w);
        painter.drawRoundedRect(QRect(l + e, l - e + 1, side, side), 1, 1);
        painter.drawRoundedRect(QRect(l - e + 1, l + e + 1, side, side), 1, 1);
    } else {
        const int side = static_cast<int>(0.43 * w);
        const int c = static_cast<int>(0.285 * w + 0.5);
        painter.drawRoundedRect(QRect(c, c, side, side), 1, 1);
    }
}
