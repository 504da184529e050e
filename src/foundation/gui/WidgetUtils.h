#pragma once

#include "foundation/device/TSize.h"

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>

class ToastWidget;

// Text measurement and screen placement for widgets, and a toast that needs
// no host window. GUI thread.
class WidgetUtils {
public:
    // The same as DeviceUtils::screenAvailableSize.
    static TSize availableSize();
    // The bounding rectangle of the text in the font; line and paragraph
    // breaks at its end, which draw nothing, are left out.
    static QRect getTextRect(const QFont& font, const QString& text);
    // The horizontal advance of the whole text in the font.
    static int getTextWidth(const QFont& font, const QString& text);
    // Top-left corner that centres a window of the given size on the
    // available area (integer division, as the windows place themselves).
    static QPoint centredOrigin(const TSize& available, const QSize& window);
    // Shows the UTF-8 text in a new frameless, translucent toast window
    // (font pixel size 14) centred on the available area and raised above
    // the other windows; it deletes itself once its last message has faded
    // out. The toast is returned for observers only (null for an empty
    // text, which shows nothing). Built by the widget library beside the
    // toast (widgets/toast/WidgetUtilsToast.cpp): callers link it.
    static ToastWidget* toastWindowAndRaise(const std::string& text);
};
