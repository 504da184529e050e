#!/bin/sh
# Fails when a tracked C or C++ source (or each file given) is not in the
# house style of the root .clang-format. Prints each such file.
set -eu
style=file:$(cd "$(dirname "$0")/.." && pwd)/.clang-format
if [ "$#" -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- $(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
fi
if ! clang-format-14 --style="$style" --dry-run -Werror "$@" >/dev/null 2>&1; then
  clang-format-14 --style="$style" --dry-run -Werror "$@" 2>&1 | grep 'error:' | cut -d: -f1 | sort -u
  echo "These files are not formatted: run  git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 -i"
  exit 1
fi
