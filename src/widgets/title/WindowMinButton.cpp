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
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Look::color(isHovered() ? Look::kHoverDisc : Look::kRestDisc));
    painter.drawEllipse(0, 0, w, h);
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(5, h / 2, w - 5, h / 2);
}
