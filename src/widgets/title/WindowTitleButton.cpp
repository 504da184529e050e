#include "widgets/title/WindowTitleButton.h"

#include <QMouseEvent>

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
