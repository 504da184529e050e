#include "foundation/gui/WidgetUtils.h"

#include "foundation/device/DeviceUtils.h"

#include <QFontMetrics>

TSize WidgetUtils::availableSize()
{
    return DeviceUtils::screenAvailableSize();
}

namespace {

// Line and paragraph breaks that end a text.
bool isClosingBreak(QChar c)
{
    return c == QChar('\n') || c == QChar('\r') || c == QChar('\f') || c == QChar(QChar::ParagraphSeparator);
}

} // namespace

QRect WidgetUtils::getTextRect(const QFont& font, const QString& text)
{
    // A break at the end draws nothing, yet with some fonts (the program's
    // own among them) Qt gives a text that ends in one no width at all, so
    // a message ending in a line feed would be measured as empty.
    int end = text.size();
    while (end > 1 && isClosingBreak(text[end - 1])) {
        --end;
    }
    return QFontMetrics(font).boundingRect(text.left(end));
}

int WidgetUtils::getTextWidth(const QFont& font, const QString& text)
{
    return QFontMetrics(font).horizontalAdvance(text);
}

QPoint WidgetUtils::centredOrigin(const TSize& available, const QSize& window)
{
    return QPoint((available.width() - window.width()) / 2, (available.height() - window.height()) / 2);
}
