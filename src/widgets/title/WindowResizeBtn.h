// The maximise and restore button of a frameless title bar: one square for
// a normal host, two overlapping squares for a maximised one. A release over
// it toggles the host. GUI thread only; the host is not owned.
#pragma once

#include "widgets/title/WindowTitleButton.h"

class WindowResizeBtn : public WindowTitleButton {
    Q_OBJECT
public:
    explicit WindowResizeBtn(QWidget* parent = nullptr);

    // Repaints for the host's current state.
    void refreMode();

protected:
    void actOn(QWidget* host) override;
    void paintEvent(QPaintEvent* event) override;
};
