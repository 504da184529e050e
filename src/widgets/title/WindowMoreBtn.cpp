/*
 * Paints three equal dots centred on the hover disc; its action does nothing, and mouse moves are
 * consumed without effect.
 */
#include "widgets/title/WindowMoreBtn.h"

#include "widgets/look/Look.h"

#include <QPainter>

WindowMoreBtn::WindowMoreBtn(QWidget* parent)
{
    setParent(parent);
    setObjectName(QStringLiteral("windowMoreBtn"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowMoreBtn::actOn(QWidget* /*host*/) {}

void WindowMoreBtn::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    paintDisc(painter, Look::kHoverDisc, Look::kRestDisc);

    painter.setBrush(Look::color(Look::kOnDarkText));
    // The dots are spaced by a tenth of the width. Example: 40 px wide gives m 4, dots 8 across at
    // x 4, 16 and 28.
    const int m = static_cast<int>(0.1 * width());
    const int d = (width() - 4 * m) / 3;
    const int y = (height() - d) / 2;
    for (int i = 0; i < 3; ++i) {
        painter.drawEllipse(QRect(m + (m + d) * i, y, d, d));
    }
}

void WindowMoreBtn::mouseMoveEvent(QMouseEvent* /*event*/) {}
