#!/bin/sh
# Fails when a tracked C or C++ source (or each file given) is not in the
# house style of the root .clang-format. Prints each such file. Without
# files it must list the tracked ones: outside a git checkout (a tree
# unpacked from an archive) it fails and asks for them, where clang-format
# given no file would read standard input and pass.
set -eu
style=file:$(cd "$(dirname "$0")/.." && pwd)/.clang-format
if [ "$#" -eq 0 ]; then
  cd "$(dirname "$0")/.."
  if ! tracked=$(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' 2>/dev/null) || [ -z "$tracked" ]; then
    echo "check-format.sh: $(pwd) is not a git checkout with tracked sources: name the files to check"
    exit 1
  fi
  set -- $tracked
fi
if ! clang-format-14 --style="$style" --dry-run -Werror "$@" >/dev/null 2>&1; then
  clang-format-14 --style="$style" --dry-run -Werror "$@" 2>&1 | grep 'error:' | cut -d: -f1 | sort -u
  echo "These files are not formatted: run  git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | xargs clang-format-14 -i"
  exit 1
fi
