// A round title-bar button showing three dots; it only follows the hover.
// GUI thread only.
#pragma once

#include <QWidget>

class WindowMoreBtn : public QWidget {
    Q_OBJECT
public:
    explicit WindowMoreBtn(QWidget* parent = nullptr);
    bool isHovered() const { return hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool hovered = false;
};
