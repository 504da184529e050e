/*
 * Minimises the host by giving it a frame for one minimise, and paints the disc with a 2-px bar
 * across the middle.
 */
#include "widgets/title/WindowMinButton.h"

#include "widgets/look/Look.h"

#include <QPainter>
#include <QPointer>

WindowMinButton::WindowMinButton()
{
    setObjectName("windowMinButton");
}

void WindowMinButton::actOn(QWidget* host)
{
    // The guard stops the second step when the host no longer exists after the first minimise.
    QPointer<QWidget> alive(host);
    host->setWindowFlag(Qt::FramelessWindowHint, false);
    host->showMinimized();
    if (alive.isNull()) {
        return;
    }
    host->setWindowFlag(Qt::FramelessWindowHint, true);
    host->showMinimized();
}

void WindowMinButton::paintEvent(QPaintEvent*)
{
    const int w = width();
    const int h = height();
    QPainter painter(this);
    paintDisc(painter, Look::kHoverDisc, Look::kRestDisc);
    painter.setPen(QPen(Look::color(Look::kOnDarkText), 2));
    painter.drawLine(5, h / 2, w - 5, h / 2);
}
