/*
 * Shared hover and click handling of the title buttons: enter and leave set the hover flag and
 * repaint at once, paintDisc takes its colour from that flag, and a release calls the subclass's
 * actOn only while hovered, inside the button, with a live host.
 */
#include "widgets/title/WindowTitleButton.h"

#include "widgets/look/Look.h"

#include <QMouseEvent>
#include <QPainter>

void WindowTitleButton::paintDisc(QPainter& painter, QRgb hovered, QRgb rest) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(underPointer ? hovered : rest));
    painter.drawEllipse(rect());
}

void WindowTitleButton::enterEvent(QEvent*)
{
    underPointer = true;
    repaint();
}

void WindowTitleButton::leaveEvent(QEvent*)
{
    underPointer = false;
    repaint();
}

// Taken, so that the release comes back here.
void WindowTitleButton::mousePressEvent(QMouseEvent*) {}

void WindowTitleButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (underPointer && rect().contains(event->pos()) && !hostWindow.isNull()) {
        actOn(hostWindow);
    }
}
