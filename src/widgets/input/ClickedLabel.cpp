#include "widgets/input/ClickedLabel.h"

#include <QMouseEvent>

ClickedLabel::ClickedLabel(QWidget* parent) : QLabel(parent) {}

// Taken, so that the release comes back to this label.
void ClickedLabel::mousePressEvent(QMouseEvent*) {}

void ClickedLabel::mouseReleaseEvent(QMouseEvent* event)
{
    emit clicked();
    emit clickedPos(event->pos(), event->globalPos());
}
