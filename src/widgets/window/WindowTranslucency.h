// Whether a top-level window's see-through parts (shadow margins, rounded
// corners, translucent grounds) show what lies behind it. On X11 that takes
// a compositing manager; without one the X server shows those parts black,
// so the windows that would be translucent paint them opaque instead. Other
// platforms, Qt's offscreen one included, always show them.
//
// GUI thread only. The answer is asked when a window is built; a window keeps
// the look it was built with.
#pragma once

#include <optional>

namespace WindowTranslucency {

// On X11: a compositing manager owns the screen (Qt's own test, which
// follows the _NET_WM_CM_S<n> selection); elsewhere always true.
bool available();
// Replaces the answer of available() (for the gallery and tests); nullopt
// asks the platform again.
void setOverride(std::optional<bool> answer);

} // namespace WindowTranslucency
