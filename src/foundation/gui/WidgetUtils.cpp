#include "foundation/gui/WidgetUtils.h"

#include "foundation/device/DeviceUtils.h"

#include <QFontMetrics>

TSize WidgetUtils::availableSize()
{
    return DeviceUtils::screenAvailableSize();
}

QRect WidgetUtils::getTextRect(const QFont& font, const QString& text)
{
    return QFontMetrics(font).boundingRect(text);
}

int WidgetUtils::getTextWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QPoint WidgetUtils::centredOrigin(const TSize& available, const QSize& window)
{
    return QPoint((available.width() - window.width()) / 2, (available.height() - window.height()) / 2);
}
