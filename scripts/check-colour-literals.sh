#!/bin/sh
# Fails when a colour is written out in the GUI's sources (src/app,
# src/windows, src/widgets) instead of being taken from the look table
# (src/widgets/look; the foundation below it has none to take): a QColor built from numbers,
# named or not ("QColor(0, 0, 0, 15)", "QColor ripple(0, 0, 0, 15)",
# "QColor{...}"), a qRgb/qRgba, and in style sheets rgb()/rgba(), #rrggbb or
# #aarrggbb and a colour word after "color:". Prints each one found.
set -eu
cd "$(dirname "$0")/.."
pattern='QColor\s*\w*\s*[({]\s*[0-9]|qRgba?\s*\(|rgba?\s*\(\s*[0-9]|#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})\b|color\s*:\s*[a-zA-Z]+'
found=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" src/app src/windows src/widgets | grep -v '^src/widgets/look/' |
  grep -vE 'color\s*:\s*transparent' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) colour literal(s) outside src/widgets/look/Look.h: name them there"
  exit 1
fi
