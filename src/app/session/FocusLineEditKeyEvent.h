// The key callbacks of the session window and its caret box. Main thread.
#pragma once

class QKeyEvent;

class FocusLineEditKeyEvent {
public:
    virtual void fKeyPressEvent(QKeyEvent* event) = 0;
    virtual void fKeyReleaseEvent(QKeyEvent* event) = 0;

protected:
    ~FocusLineEditKeyEvent() = default;
};
