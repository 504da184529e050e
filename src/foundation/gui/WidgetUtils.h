#pragma once

#include "foundation/device/TSize.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Text measurement and screen placement for widgets. GUI thread.
class WidgetUtils {
public:
    // The same as DeviceUtils::screenAvailableSize.
    static TSize availableSize();
    // The bounding rectangle of the text in the font.
    static QRect getTextRect(const QFont& font, const QString& text);
    // The horizontal advance of the whole text in the font.
    static int getTextWidth(const QFont& font, const QString& text);
    // Top-left corner that centres a window of the given size on the
    // available area (integer division, as the windows place themselves).
    static QPoint centredOrigin(const TSize& available, const QSize& window);
};
