#!/bin/sh
# Fails when a font size is written out in the GUI's sources (src/app,
# src/windows, src/widgets; or the folders given) instead of being taken from
# the look table (src/widgets/look): a number given to setPixelSize,
# setPointSize, setFontSize or a pixelFont helper, a QFont made with a size,
# and a style sheet's "font-size:" in figures. Prints each one found.
set -eu
if [ "$#" -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- src/app src/windows src/widgets
fi
pattern='\b(setPixelSize|setPointSizeF?|setFontSize|pixelFont)\s*\(\s*[0-9]|\bQFont\s*\w*\s*[({][^;]*,\s*[0-9]+\s*[,)}]|font-size\s*:\s*[0-9]'
found=$(grep -rnP --include='*.cpp' --include='*.h' "$pattern" "$@" | grep -v '^src/widgets/look/' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) font size(s) outside src/widgets/look/Look.h: name them there"
  exit 1
fi
