// The floating tip that shows a shortened row's full text: a frameless
// tool-tip window painting a light rounded panel under its plain text.
// GUI thread only; owned by its row label.
#pragma once

#include <QLabel>

class AdjustLengthPushButtonTip : public QLabel {
    Q_OBJECT
public:
    explicit AdjustLengthPushButtonTip(QWidget* owner);

protected:
    void paintEvent(QPaintEvent* event) override;
};
