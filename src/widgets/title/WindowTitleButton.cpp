#include "widgets/title/WindowTitleButton.h"

#include "widgets/look/Look.h"

#include <QMouseEvent>
#include <QPainter>

void WindowTitleButton::paintDisc(QPainter& painter, QRgb hovered, QRgb rest) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(hovered_ ? hovered : rest));
    painter.drawEllipse(rect());
}

void WindowTitleButton::enterEvent(QEvent*)
{
    hovered_ = true;
    repaint();
}

void WindowTitleButton::leaveEvent(QEvent*)
{
    hovered_ = false;
    repaint();
}

// Taken, so that the release comes back here.
void WindowTitleButton::mousePressEvent(QMouseEvent*) {}

void WindowTitleButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (hovered_ && rect().contains(event->pos()) && !host_.isNull()) {
        actOn(host_);
    }
}
