// A label that reports the pointer entering (mouseEvent(true)) and leaving
// (mouseEvent(false)), and a release with its position in the label. Mouse
// tracking is on. GUI thread only.
#pragma once

#include <QLabel>
#include <QPoint>

class MouseInOutEvWidget : public QLabel {
    Q_OBJECT
public:
    explicit MouseInOutEvWidget(QWidget* parent = nullptr);

signals:
    void mouseEvent(bool entered);
    void clicked(QPoint& pos);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
