#include "widgets/popup/AdjustLengthPushButton.h"

#include "foundation/gui/WidgetUtils.h"
#include "widgets/popup/AdjustLengthPushButtonTip.h"
#include "widgets/text/ElidedPrefix.h"
#include "widgets/text/ShownText.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>

#include <algorithm>

namespace {

const QString kEllipsis = QStringLiteral("..");
const QPoint kTipOffset(5, 5);
// The tip's widest when no screen reports its size.
constexpr int kTipWidthWithoutScreen = 1024;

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
    const QString shown = shownText(fullText);
    textWidth = WidgetUtils::getTextWidth(font(), shown);
    tipLabel->setContentsMargins(8, 3, 8, 3);
    tipLabel->setWordWrap(true);
    // A long text wraps in a tip as wide as the screen, not wider.
    tipLabel->setFixedWidth(std::min(textWidth + 20, tipWidthLimit()));
    tipLabel->setText(shown);
    shorten();
}

void AdjustLengthPushButton::setPadding(int left, int right)
{
    paddingLeft = left;
    paddingRight = right;
}

void AdjustLengthPushButton::shorten()
{
    // The label lays its text out by advance: measured by its ink, which
    // leaves out the first glyph's left bearing and the last one's right
    // bearing, a text that seems to fit can lose its last dot.
    const QFontMetricsF metrics(font());
    const QString shown = shownText(fullText);
    const qreal fullWidth = metrics.horizontalAdvance(shown);
    QLabel::setText(shown);
    const qreal ellipsisWidth = metrics.horizontalAdvance(kEllipsis);
    const int available = width() - paddingLeft - paddingRight;
    elided = false;
    if (available > ellipsisWidth && fullWidth > available) {
        elided = true;
        elidedText = elidedPrefix(shown, kEllipsis, [&metrics, available](const QString& candidate) {
            return metrics.horizontalAdvance(candidate) <= available;
        });
        QLabel::setText(elidedText);
    }
    if (!elided) {
        tipLabel->hide();
    }
}

int AdjustLengthPushButton::tipWidthLimit() const
{
    const int screenWidth = WidgetUtils::availableSize().width();
    return screenWidth > 0 ? screenWidth : kTipWidthWithoutScreen;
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
