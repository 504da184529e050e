#!/bin/sh
# Fails when a font size is written out in the GUI's sources (src/app,
# src/windows, src/widgets; or the folders given) instead of being taken from
# the look table (src/widgets/look): a number given to setPixelSize,
# setPointSize, setFontSize or a pixelFont helper, a QFont made with a size,
# a number held by a name of a font size (a file's own "constexpr int
# kTitleFontPixelSize = 13", a member's initialiser), a style sheet's
# "font-size:" or "font:" shorthand in figures, and a number given to .arg
# in a statement whose style sheet takes its font size from a placeholder.
# Each file is read whole, so a form broken across lines is found too.
# Prints each one found.
set -eu
here=$(dirname "$0")
if [ "$#" -eq 0 ]; then
  cd "$here/.."
  here=scripts
  set -- src/app src/windows src/widgets
fi
# Adjacent string literals ("font-size:" "16px") join into one.
gap='(?:[ \t]|"\s*")*'
# The rest of the string literal at hand, and of the C++ statement after it
# (up to a ';' outside a string literal).
rest_of_string='(?:[^"\\\n]|\\.)*"'
statement='(?:[^;"]|"(?:[^"\\\n]|\\.)*")*?'
pattern='\b(setPixelSize|setPointSizeF?|setFontSize|pixelFont)\s*\(\s*[0-9]|\bQFont\s*\w*\s*[({][^;]*,\s*[0-9]+\s*[,)}]'
pattern="$pattern|(?i:\b\w*(font\w*size|point_?size)\w*)\s*(=|\{|\()\s*[0-9]"
pattern="$pattern|\bfont-size[ \t]*:$gap[0-9]|\bfont[ \t]*:[^;}\"]*$gap(?<![%\w])[0-9.]+\s*(px|pt)\b"
pattern="$pattern|\bfont(-size)?[ \t]*:[^;}\"]*%[0-9]$rest_of_string$statement\.arg\s*\(\s*[0-9]"
found=$(sh "$here/grep-joined.sh" "$pattern" "$@" | grep -v '^src/widgets/look/' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) font size(s) outside src/widgets/look/Look.h: name them there"
  exit 1
fi
