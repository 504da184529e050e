// A toast for code that has no window at hand (the web launch): a frameless
// top-level window of its own, centred on the first screen's available area
// and raised above the other windows. WidgetUtils, the foundation's text and
// screen helpers, cannot hold it: the foundation never depends on the
// widgets. GUI thread only.
#pragma once

#include <string>

class ToastWidget;

class ToastWindow {
public:
    // Shows the UTF-8 text in a new translucent toast (font pixel size 14)
    // that deletes itself once its last message has faded out. The toast
    // is returned for observers only: it owns itself.
    static ToastWidget* toastWindowAndRaise(const std::string& text);
};
