#include "widgets/popup/AdjustLengthPushButton.h"

#include "foundation/gui/WidgetUtils.h"
#include "widgets/popup/AdjustLengthPushButtonTip.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>

namespace {

const QString kEllipsis = QStringLiteral("..");
const QPoint kTipOffset(5, 5);

// Drops the last character, never half of a surrogate pair.
void dropLastCharacter(QString& text)
{
    const bool pair =
        text.size() >= 2 && text.at(text.size() - 1).isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate();
    text.chop(pair ? 2 : 1);
}

} // namespace

AdjustLengthPushButton::AdjustLengthPushButton(QWidget* parent)
    : ClickedLabel(parent), tipLabel(new AdjustLengthPushButtonTip(this))
{
    setObjectName(QStringLiteral("adjustLengthButton"));
    // Row texts come from the service and the user: never markup.
    setTextFormat(Qt::PlainText);
    setMouseTracking(true);
}

void AdjustLengthPushButton::setText(const QString& text, bool isUserText)
{
    if (!isUserText) {
        QLabel::setText(text);
        return;
    }
    fullText = text;
    textWidth = WidgetUtils::getTextWidth(font(), fullText);
    tipLabel->setContentsMargins(8, 3, 8, 3);
    tipLabel->setWordWrap(true);
    tipLabel->setFixedWidth(textWidth + 20);
    tipLabel->setText(fullText);
    shorten();
}

void AdjustLengthPushButton::setPadding(int left, int right)
{
    paddingLeft = left;
    paddingRight = right;
}

void AdjustLengthPushButton::shorten()
{
    const QFontMetrics metrics(font());
    const int fullWidth = metrics.boundingRect(fullText).width();
    QLabel::setText(fullText);
    const int ellipsisWidth = metrics.boundingRect(kEllipsis).width();
    const int available = width() - paddingLeft - paddingRight;
    elided = false;
    if (available > ellipsisWidth && fullWidth > available) {
        elided = true;
        QString kept = fullText;
        QString shown;
        do {
            dropLastCharacter(kept);
            shown = kept + kEllipsis;
        } while (!kept.isEmpty() && metrics.boundingRect(shown).width() > available);
        elidedText = shown;
        QLabel::setText(elidedText);
    }
    if (!elided) {
        tipLabel->hide();
    }
}

void AdjustLengthPushButton::resizeEvent(QResizeEvent* event)
{
    ClickedLabel::resizeEvent(event);
    shorten();
}

void AdjustLengthPushButton::placeTip(const QPoint& globalPos)
{
    tipLabel->move(globalPos + kTipOffset);
    tipLabel->raise();
}

void AdjustLengthPushButton::enterEvent(QEvent* event)
{
    ClickedLabel::enterEvent(event);
    if (elided) {
        placeTip(QCursor::pos());
        tipLabel->show();
    }
}

void AdjustLengthPushButton::leaveEvent(QEvent* event)
{
    ClickedLabel::leaveEvent(event);
    tipLabel->hide();
}

void AdjustLengthPushButton::mouseMoveEvent(QMouseEvent* event)
{
    ClickedLabel::mouseMoveEvent(event);
    if (tipLabel->isVisible()) {
        placeTip(event->globalPos());
    }
}

void AdjustLengthPushButton::hideEvent(QHideEvent* event)
{
    ClickedLabel::hideEvent(event);
    tipLabel->hide();
}
