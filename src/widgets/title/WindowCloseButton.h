// The close button of a frameless window's title bar. GUI thread only.
#pragma once

#include "widgets/title/WindowTitleButton.h"

// Closes the host.
class WindowCloseButton : public WindowTitleButton {
    Q_OBJECT
public:
    WindowCloseButton();

protected:
    void actOn(QWidget* host) override;
    void paintEvent(QPaintEvent* event) override;
};
