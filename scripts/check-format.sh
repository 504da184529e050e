#!/bin/sh
# Fails when a tracked C or C++ source is not in the house style of the root
# .clang-format.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if ! echo "$files" | xargs clang-format-14 --dry-run -Werror >/dev/null 2>&1; then
  echo "$files" | xargs clang-format-14 --dry-run -Werror 2>&1 | grep 'error:' | cut -d: -f1 | sort -u
  echo "These files are not formatted: run  git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 -i"
  exit 1
fi
