// A clickable row label that shortens its text with ".." when it does not
// fit its width less the paddings, and shows the full text in a floating
// tip while the pointer is over a shortened text. Texts are shown as plain
// text; the label and its tip lay out at most the first few kilobytes of a
// text, and the tip wraps rather than run wider than the screen. GUI thread
// only; owns its tip.
#pragma once

#include "widgets/input/ClickedLabel.h"

#include <QString>

class AdjustLengthPushButtonTip;

class AdjustLengthPushButton : public ClickedLabel {
    Q_OBJECT
public:
    explicit AdjustLengthPushButton(QWidget* parent = nullptr);

    // With isUserText the text becomes the full text, is measured, handed
    // to the tip and shortened to the current width at once.
    void setText(const QString& text, bool isUserText);
    QString userText() const { return fullText; }
    // Width kept free beside the text; takes effect at the next resize or setText.
    void setPadding(int left, int right);

    bool isElided() const { return elided; }
    AdjustLengthPushButtonTip* tip() const { return tipLabel; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The tip is a window of its own: it goes when its row is hidden (the
    // pop-up closing), which sends the row no leave event.
    void hideEvent(QHideEvent* event) override;

private:
    void shorten();
    void placeTip(const QPoint& globalPos);
    int tipWidthLimit() const;

    bool elided = false;
    int paddingLeft = 0;
    int paddingRight = 0;
    QString fullText;
    QString elidedText;
    int textWidth = 0;
    AdjustLengthPushButtonTip* tipLabel;
};
