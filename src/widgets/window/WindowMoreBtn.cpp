/*
 * Paints a disc in the hover or rest colour with three white dots across its middle. It repaints
 * on enter and leave, and it swallows presses, releases and moves.
 */
#include "widgets/window/WindowMoreBtn.h"

#include "widgets/look/Look.h"

#include <QPainter>

WindowMoreBtn::WindowMoreBtn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowMoreBtn"));
    setAttribute(Qt::WA_TranslucentBackground);
}

void WindowMoreBtn::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(hovered ? Look::kHoverDisc : Look::kRestDisc));
    painter.drawEllipse(rect());

    painter.setBrush(Qt::white);
    // Three dots and four gaps of a tenth of the width share the width: at 40 px, m is 4 and d is
    // 8, so the dots start at x 4, 16 and 28.
    const int m = static_cast<int>(0.1 * width());
    const int d = (width() - 4 * m) / 3;
    const int y = (height() - d) / 2;
    for (int i = 0; i < 3; ++i) {
        painter.drawEllipse(QRect(m + (m + d) * i, y, d, d));
    }
}

void WindowMoreBtn::enterEvent(QEvent* /*event*/)
{
    hovered = true;
    update();
}

void WindowMoreBtn::leaveEvent(QEvent* /*event*/)
{
    hovered = false;
    update();
}

// The button has no action of its own yet: presses, releases and moves stop here.
void WindowMoreBtn::mousePressEvent(QMouseEvent* /*event*/) {}

void WindowMoreBtn::mouseReleaseEvent(QMouseEvent* /*event*/) {}

void WindowMoreBtn::mouseMoveEvent(QMouseEvent* /*event*/) {}
