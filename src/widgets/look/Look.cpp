/*
 * Turns look-table colours into style-sheet text and builds the shared style sheets from those
 * same constants.
 */
#include "widgets/look/Look.h"

namespace Look {

QString css(QRgb rgba)
{
    const QColor colour = color(rgba);
    // An opaque colour gives "#rrggbb" and any other alpha gives "#aarrggbb"; e.g. kSkyBlueSoft
    // (116,202,247 at alpha 204) gives "#cc74caf7".
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QString skyButtonStyle()
{
    // %1 to %3 are filled in order: soft sky blue at rest, white text, full sky blue on hover.
    return QStringLiteral("QPushButton{border:none;border-radius:4px;padding:5px 6px;background-color:%1;"
                          "color:%2}QPushButton:hover{background-color:%3;}")
        .arg(css(kSkyBlueSoft), css(kWhite), css(kSkyBlue));
}

// The arrow pictures are not among the resources on purpose: the arrow areas
// stay empty.
const char* const kThinScrollBarStyle =
    "QScrollBar:vertical{width:4px;background:rgba(0,0,0,0%);margin:0px,0px,0px,0px;padding-top:0px;padding-bottom:"
    "0px;}QScrollBar::handle:vertical{width:4px;background:rgba(0,0,0,25%);border-radius:2px;min-height:20;}"
    "QScrollBar::add-line:vertical{height:9px;width:8px;border-image:url(:/images/a/3.png);subcontrol-position:"
    "bottom;}QScrollBar::sub-line:vertical{height:9px;width:8px;border-image:url(:/images/a/1.png);subcontrol-"
    "position:top;}";

} // namespace Look
