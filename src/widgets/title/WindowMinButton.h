// The minimise button of a frameless window's title bar. GUI thread only.
#pragma once

#include "widgets/title/WindowTitleButton.h"

// Minimises the host: a frameless window can be minimised only while it has
// a frame, so the frame is given back for one minimise, then taken away and
// the window minimised again without it.
class WindowMinButton : public WindowTitleButton {
    Q_OBJECT
public:
    WindowMinButton();

protected:
    void actOn(QWidget* host) override;
    void paintEvent(QPaintEvent* event) override;
};
