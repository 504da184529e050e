// A round title-bar button showing three dots; it only follows the hover
// and has no action of its own (a host set on it is never acted on).
// GUI thread only.
#pragma once

#include "widgets/title/WindowTitleButton.h"

class WindowMoreBtn : public WindowTitleButton {
    Q_OBJECT
public:
    explicit WindowMoreBtn(QWidget* parent = nullptr);

protected:
    void actOn(QWidget* host) override;
    void paintEvent(QPaintEvent* event) override;
    // Moves stop here, as presses and releases do.
    void mouseMoveEvent(QMouseEvent* event) override;
};
