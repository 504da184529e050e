// What the pop-ups (menu and list pop-up) share of their look: whether the
// stored window radius asks for rounded corners in a shadow margin, the
// shadow, and the frame drawn instead when it does not or when no compositor
// shows see-through parts (WindowTranslucency). GUI thread.
#pragma once

#include "widgets/look/Look.h"

#include <QColor>

class QWidget;

namespace PopupLook {

// The stored window radius is above 0. Without published settings (no
// window should exist then) the pop-ups take the square look.
bool roundedCorners();
// Installs the pop-ups' drop shadow (offset 0, black at alpha 100).
void installShadow(QWidget* widget, int blurRadius);
// The ground of a pop-up drawn without see-through parts: its own ground,
// opaque.
inline QColor opaque(QColor ground)
{
    ground.setAlpha(255);
    return ground;
}
// The 1-px frame of a pop-up with square corners, or drawn opaque.
inline QColor frameColor()
{
    return Look::color(Look::kFrame);
}

} // namespace PopupLook
