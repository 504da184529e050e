// A label that reports a mouse release as a click: clicked(), then
// clickedPos with the release position in the label and on the screen. A
// release counts wherever it happens, also off the label after a press on
// it. GUI thread only.
#pragma once

#include <QLabel>
#include <QPoint>

class ClickedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ClickedLabel(QWidget* parent = nullptr);

signals:
    void clicked();
    void clickedPos(QPoint pos, QPoint globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
