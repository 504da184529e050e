#include "widgets/input/MouseInOutEvWidget.h"

#include <QMouseEvent>

MouseInOutEvWidget::MouseInOutEvWidget(QWidget* parent) : QLabel(parent)
{
    setMouseTracking(true);
}

void MouseInOutEvWidget::enterEvent(QEvent*)
{
    emit mouseEvent(true);
}

void MouseInOutEvWidget::leaveEvent(QEvent*)
{
    emit mouseEvent(false);
}

// Taken, so that the release comes back to this label.
void MouseInOutEvWidget::mousePressEvent(QMouseEvent*) {}

void MouseInOutEvWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QPoint pos = event->pos();
    emit clicked(pos);
}
