/*
 * Moves its host, or itself without one, while the left button is held, and passes every mouse
 * event to the DragEvent listener before acting on it. A press stores the pointer's offset from
 * the target's origin; moves place the target at the pointer less that offset, or less the
 * listener's grab point when it gives one.
 */
#include "widgets/window/DragMovedWidget.h"

#include "widgets/window/DragEvent.h"

#include <QMouseEvent>

DragMovedWidget::DragMovedWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dragMovedWidget"));
    setMouseTracking(true);
}

void DragMovedWidget::setHost(QWidget* value)
{
    host = value;
}

void DragMovedWidget::setDragEvent(DragEvent* value)
{
    dragEvent = value;
}

QWidget* DragMovedWidget::target()
{
    return host != nullptr ? host : this;
}

void DragMovedWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging = true;
        pressOffset = event->globalPos() - target()->pos();
        pressPosition = pos();
    }
    if (dragEvent != nullptr) {
        dragEvent->mousePressEvent(event);
    }
}

void DragMovedWidget::mouseMoveEvent(QMouseEvent* event)
{
    // The listener goes first, so a window it restores already has its new width when
    // getMovedPoint is asked.
    if (dragEvent != nullptr) {
        dragEvent->mouseMoveEvent(event);
    }
    if (dragging && (dragEvent == nullptr || dragEvent->canMove())) {
        const QPoint* moved = dragEvent != nullptr ? dragEvent->getMovedPoint() : nullptr;
        const QPoint grab = moved != nullptr ? *moved : pressOffset;
        target()->move(event->globalPos() - grab);
    }
    // Accepted so it does not go on to the parent.
    event->accept();
}

void DragMovedWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragEvent != nullptr) {
        dragEvent->mouseReleaseEvent(event);
    }
    if (event->button() == Qt::LeftButton) {
        dragging = false;
    }
    event->accept();
}

void DragMovedWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (dragEvent != nullptr) {
        dragEvent->mouseDoubleClickEvent(event);
    }
}

void DragMovedWidget::leaveEvent(QEvent* event)
{
    dragging = false;
    if (dragEvent != nullptr) {
        dragEvent->leaveEvent(event);
    }
}
