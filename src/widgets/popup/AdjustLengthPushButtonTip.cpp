/*
 * Builds the frameless tool-tip window for a row's full text, and paints a light rounded panel
 * with a thin frame under the label's own text drawing.
 */
#include "widgets/popup/AdjustLengthPushButtonTip.h"

#include "widgets/look/Look.h"

#include <QPainter>

AdjustLengthPushButtonTip::AdjustLengthPushButtonTip(QWidget* owner)
    : QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("adjustLengthTip"));
    // Row texts come from the service and the user: never markup.
    setTextFormat(Qt::PlainText);
    // The rounded corners need a see-through ground instead of a square one.
    setAttribute(Qt::WA_TranslucentBackground);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("QLabel{color:%1}").arg(Look::css(Look::kTipText)));
}

void AdjustLengthPushButtonTip::paintEvent(QPaintEvent* event)
{
    {
        // The painter lives in its own block so that it ends before QLabel::paintEvent opens
        // another painter on the same widget.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(Look::color(Look::kTipFrame));
        pen.setWidthF(0.5);
        painter.setPen(pen);
        painter.setBrush(Look::color(Look::kTipGround));
        // The 1-px inset keeps the antialiased half-pixel pen inside the widget.
        painter.drawRoundedRect(QRect(1, 1, width() - 2, height() - 2), 6, 6);
    }
    QLabel::paintEvent(event);
}
