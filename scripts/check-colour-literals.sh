#!/bin/sh
# Fails when a colour is written out in the GUI's sources (src/app,
# src/windows, src/widgets; or the folders given) instead of being taken from
# the look table (src/widgets/look; the foundation below it has none to take):
# a QColor built from numbers or a name ("QColor(0, 0, 0, 15)",
# "QColor ripple(0, 0, 0, 15)", "QColor{...}", "QColor("red")"), one of Qt's
# colour constants (Qt::white, QColorConstants::White), qRgb/qRgba, a QRgb
# written in hex (0xAARRGGBB in a QRgb's statement, or given to fill,
# setPixel or setColor), QColor::fromRgb and its kin, setRgb, setNamedColor
# and their kin, and in style sheets rgb()/rgba(), hsl(), #rgb, #rrggbb and
# #aarrggbb, and a colour word after "color:", "background:" or a border
# style ("solid red"). Transparent shows no colour and stays where it is
# written, as does the colour of a zero-width border. Each file is read
# whole, so a form broken across lines is found too. Prints each one found.
set -eu
here=$(dirname "$0")
if [ "$#" -eq 0 ]; then
  cd "$here/.."
  here=scripts
  set -- src/app src/windows src/widgets
fi
# Adjacent string literals ("color:" "red") join into one.
gap='(?:[ \t]|"\s*")*'
qt_colours='white|black|red|darkRed|green|darkGreen|blue|darkBlue|cyan|darkCyan|magenta|darkMagenta|yellow|darkYellow|gray|darkGray|lightGray|color0|color1'
pattern='QColor\s*\w*\s*[({]\s*([0-9"]|(QStringLiteral|QLatin1String|QString)\s*\(\s*")'
pattern="$pattern|\bQt::($qt_colours)\b|\bQColorConstants::(?!Transparent\b)"
pattern="$pattern|\b(QRgb|fill|setPixel|setColor)\b[^;]*?\b0x([0-9a-fA-F]{2}){3,4}\b"
pattern="$pattern|\bqRgba?\s*\(|\bfrom(Rgba?|RgbF|Rgba64|Hsv|HsvF|Hsl|HslF|Cmyk|CmykF)\s*\("
pattern="$pattern|\bset(Rgba?|RgbF|Rgba64|Hsv|HsvF|Hsl|HslF|Cmyk|CmykF|NamedColor)\s*\("
pattern="$pattern|\b(rgba?|hsla?|hsva?)\s*\(\s*[0-9]|#([0-9a-fA-F]{3,4}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})\b"
pattern="$pattern|\b(color|background)[ \t]*:$gap(?!transparent\b|none\b|url\b|qlineargradient\b|palette\b)[a-zA-Z]"
styles='solid|dashed|dotted|double|groove|ridge|inset|outset'
pattern="$pattern|\bborder(-(top|bottom|left|right))?\s*:(?!\s*0(px)?\s)[^;}\"]*\b($styles)\s+(?!transparent\b)[a-zA-Z]"
found=$(sh "$here/grep-joined.sh" "$pattern" "$@" | grep -v '^src/widgets/look/' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) colour literal(s) outside src/widgets/look/Look.h: name them there"
  exit 1
fi
