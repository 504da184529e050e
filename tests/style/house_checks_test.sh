#!/bin/sh
# The house checks that ctest and ./test.sh run (the format check, the brace
# rule's and the include rule's checkers) fail over a planted tree that
# breaks their rule, naming each planted file that does, and pass naming
# nothing over one that keeps it. A check that printed its findings and
# still exited 0 would let CI pass over any tree.
#   house_checks_test.sh SCRIPTS_FOLDER BRACE_CHECK INCLUDE_CYCLE_CHECK
set -eu
scripts=$1
brace_check=$2
include_cycle_check=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# put <file> <text>: writes one planted source.
put() {
  mkdir -p "$(dirname "$1")"
  printf '%s\n' "$2" >"$1"
}

# expect <what> found|clean "<files each finding names>" <command...>: the
# command fails over a found tree and names each file, and passes over a
# clean one printing nothing.
expect() {
  what=$1
  want=$2
  names=$3
  shift 3
  if "$@" >"$scratch/out" 2>&1; then passed=yes; else passed=no; fi
  if [ "$want" = found ] && [ "$passed" = yes ]; then
    echo "$what: passed a tree that breaks its rule: $*"
    failures=$((failures + 1))
  elif [ "$want" = clean ] && [ "$passed" = no ]; then
    echo "$what: failed a tree that keeps its rule: $*"
    failures=$((failures + 1))
  fi
  if [ "$want" = clean ] && [ -s "$scratch/out" ]; then
    echo "$what: printed findings over a tree that keeps its rule: $*"
    failures=$((failures + 1))
  fi
  for name in $names; do
    if ! grep -qF -- "$name" "$scratch/out"; then
      echo "$what: did not name $name: $*"
      failures=$((failures + 1))
    fi
  done
}

# The format check, over files given to it.
formatted=$scratch/format/Formatted.cpp
unformatted=$scratch/format/Unformatted.cpp
put "$formatted" 'int width = 0;'
put "$unformatted" 'int  width=0 ;'
expect check-format.sh found "$unformatted" sh "$scripts/check-format.sh" "$formatted" "$unformatted"
expect check-format.sh clean "" sh "$scripts/check-format.sh" "$formatted"
# A copy of the tree outside any git checkout (unpacked from an archive):
# given files, it checks them; given none, it fails and says why, where
# clang-format given no file would format standard input and pass.
unpacked=$scratch/unpacked
mkdir -p "$unpacked/scripts"
cp "$scripts/check-format.sh" "$unpacked/scripts/"
cp "$scripts/../.clang-format" "$unpacked/"
put "$unpacked/src/Unformatted.cpp" 'int  width=0 ;'
export GIT_CEILING_DIRECTORIES="$scratch"
expect "check-format.sh outside a checkout" found "$unformatted" sh "$unpacked/scripts/check-format.sh" \
  "$formatted" "$unformatted"
expect "check-format.sh outside a checkout" clean "" sh "$unpacked/scripts/check-format.sh" "$formatted"
expect "check-format.sh outside a checkout" found "checkout" \
  sh -c 'exec sh "$1" </dev/null' sh "$unpacked/scripts/check-format.sh"
unset GIT_CEILING_DIRECTORIES

# The brace rule: a body without braces in a folder's file and in a file
# given by name.
braces=$scratch/braces
put "$braces/found/a/Loop.cpp" 'void f(int n) { while (n > 0) --n; }'
put "$braces/found/b/Branch.h" 'inline int g(bool x) { if (x) return 1; return 0; }'
put "$braces/clean/a/Loop.cpp" 'void f(int n) { while (n > 0) { --n; } }'
expect brace_check found "found/a/Loop.cpp found/b/Branch.h" "$brace_check" "$braces" found
expect brace_check found found/b/Branch.h "$brace_check" "$braces" found/b/Branch.h
expect brace_check clean "" "$brace_check" "$braces" clean

# The include rule: two folders that include each other, two libraries that
# do through folders that are one way, two sub-folders of one folder that
# do, and the one-way tree.
cycle=$scratch/cycle
put "$cycle/src/lib/a/A.h" '#include "lib/b/B.h"'
put "$cycle/src/lib/b/B.h" '#include "lib/a/A.h"'
put "$cycle/src/lib/c/C.h" '#include "lib/a/A.h"'
expect include_cycle_check found "src/lib/a/A.h src/lib/b/B.h" "$include_cycle_check" "$cycle"
libraries=$scratch/libraries
put "$libraries/src/one/x/X.h" '#include "two/y/Y.h"'
put "$libraries/src/two/y/Y.h" '#include "one/z/Z.h"'
put "$libraries/src/one/z/Z.h" ''
expect include_cycle_check found "src/one/x/X.h src/two/y/Y.h" "$include_cycle_check" "$libraries"
subFolders=$scratch/sub-folders
put "$subFolders/src/lib/a/x/X.h" '#include "lib/a/y/Y.h"'
put "$subFolders/src/lib/a/y/Y.h" '#include "lib/a/x/X.h"'
put "$subFolders/src/lib/a/A.h" ''
expect include_cycle_check found "src/lib/a/x/X.h src/lib/a/y/Y.h" "$include_cycle_check" "$subFolders"
oneWay=$scratch/one-way
put "$oneWay/src/lib/a/A.h" '#include "lib/b/B.h"'
put "$oneWay/src/lib/b/B.h" ''
put "$oneWay/src/lib/a/x/X.h" '#include "lib/a/A.h"'
put "$oneWay/src/lib/a/y/Y.h" '#include "lib/a/x/X.h"'
expect include_cycle_check clean "" "$include_cycle_check" "$oneWay"
# A unit's folders may know each other.
expect include_cycle_check clean "" "$include_cycle_check" "$cycle" --unit src/lib

if [ "$failures" -ne 0 ]; then
  echo "$failures wrong result(s)"
  exit 1
fi
