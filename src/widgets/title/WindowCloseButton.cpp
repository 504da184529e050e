/*
 * Closes its host on action and paints the close disc with a 2-px cross.
 */
#include "widgets/title/WindowCloseButton.h"

#include "widgets/look/Look.h"

#include <QPainter>

WindowCloseButton::WindowCloseButton()
{
    setObjectName("windowCloseButton");
}

void WindowCloseButton::actOn(QWidget* host)
{
    host->close();
}

void WindowCloseButton::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    paintDisc(painter, Look::kCloseRedHover, Look::kCloseRedRest);
    // The clip is a square 6 px in from the edges, sized by the width only, so the full-size
    // diagonals show only inside it.
    painter.setClipRect(6, 6, w - 12, w - 12);
    painter.setPen(QPen(Look::color(Look::kOnDarkText), 2));
    painter.drawLine(0, 0, w, h);
    painter.drawLine(w, 0, 0, h);
}
