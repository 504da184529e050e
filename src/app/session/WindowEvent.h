// The close listener of a window's owner. Main thread.
#pragma once

class WindowEvent {
public:
    virtual void closeEvent() = 0;

protected:
    ~WindowEvent() = default;
};
