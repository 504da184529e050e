// The close listener of a window: told when the window it watches closes.
// Called on the GUI thread; the window does not own its listener.
#pragma once

class WindowEvent {
public:
    virtual ~WindowEvent() = default;
    virtual void closeEvent() = 0;
};
