#!/bin/sh
# Fails when the sources of the libraries built on Qt (src/foundation,
# src/service, src/widgets, src/app, src/windows and src/main.cpp; or the
# files and folders given) declare a name that ends in "_": their members
# are plain lowerCamelCase names (README, beside the brace rule). A member,
# a parameter or a variable is found where it is declared; the engine's
# types it uses (std::vector<tagTaskBar_>) are not declarations. Prints each
# one found.
set -eu
if [ "$#" -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- src/foundation src/service src/widgets src/app src/windows src/main.cpp
fi
pattern='^[ \t]*(?!(return|delete|throw|else|case|goto)\b)[A-Za-z_][\w:<>,*&( \t]*[\w>*&][ \t]+[*&]*[a-z]\w*_[ \t]*(=[^=]|[{;\[,)])'
found=$(grep -rnP --include='*.cpp' --include='*.h' "$pattern" "$@" || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) name(s) ending in _: members of these libraries are plain names"
  exit 1
fi
