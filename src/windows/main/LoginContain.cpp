/*
 * Paints the pages' background: a filled rounded rectangle in the page colour, plus a 1-pixel
 * frame when the radius is 0.
 */
#include "windows/main/LoginContain.h"

#include "widgets/look/Look.h"

#include <QPainter>

LoginContain::LoginContain(QWidget* parent, int radius) : QWidget(parent), radius(radius) {}

void LoginContain::setSize(int width, int height)
{
    setFixedSize(width, height);
}

void LoginContain::setRadius(int value)
{
    radius = value;
    // Repaints so the new radius shows at once.
    update();
}

void LoginContain::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(Look::kPageGround));
    // AbsoluteSize takes the radius in pixels, so 0 gives square corners.
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), radius, radius, Qt::AbsoluteSize);
    if (radius == 0) {
        // Square corners: the pen runs along the edge pixels without smoothing.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Look::color(Look::kFrame), 1));
        // Shrinking by one pixel keeps the frame's right and bottom lines inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
