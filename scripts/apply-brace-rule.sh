#!/bin/sh
# Puts braces around every body of if, else, for, while and do in the C and
# C++ sources of src/, tests/ and bench/ that lacks them (the house rule, which
# the brace_check program checks): clang-tidy's
# readability-braces-around-statements over every file the sanitizer tree
# (build-test/, configured as ./test.sh does) and the fuzzer tree (build-fuzz/)
# compile, then clang-format-14 over the files it changed. Ends with the
# brace_check count, which must be 0. The few bodies clang-tidy leaves (a
# lambda's body in the argument of a test macro such as ASSERT_TRUE, code of
# an #if branch this build leaves out) are listed for a hand edit.
# BRACE_JOBS sets the clang-tidy processes run side by side (default 4).
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=${BRACE_JOBS:-4}
for tool in run-clang-tidy-14 clang-tidy-14 clang-apply-replacements-14 clang-format-14; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: apt-get install clang-tidy-14 clang-format-14" >&2
    exit 1
  fi
done

# The trees as ./test.sh configures them, with a compilation database.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=ON \
  -DCMAKE_C_COMPILER=/usr/bin/clang-14 -DCMAKE_CXX_COMPILER=/usr/bin/clang++-14 \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake -S tests/engine/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
# The sources include the files Qt's moc writes: moc runs for each target
# here, not through its _autogen target, which first builds every library
# the target links.
find build-test -name AutogenInfo.json | while read -r info; do
  (cd "$(dirname "$(dirname "$(dirname "$info")")")" && cmake -E cmake_autogen "$root/$info" Debug)
done
ninja -C build-test brace_check >/dev/null

# clang-tidy reads each file as the build compiles it, but with the text of
# its precompiled header instead of the header's binary, which exists only
# after a full build.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for tree in build-test build-fuzz; do
  mkdir -p "$work/$tree"
  perl -pe 's/-Xclang -include-pch -Xclang \S+ //g' "$tree/compile_commands.json" >"$work/$tree/compile_commands.json"
done

ours="^$root/(src|tests|bench)/"
run-clang-tidy-14 -p "$work/build-test" -j "$jobs" -quiet -fix -checks='-*,readability-braces-around-statements' \
  -header-filter="$ours" "$ours" >"$work/tidy.log" 2>&1 || true
run-clang-tidy-14 -p "$work/build-fuzz" -j "$jobs" -quiet -fix -checks='-*,readability-braces-around-statements' \
  -header-filter="$ours" "^$root/tests/engine/fuzz/" >>"$work/tidy.log" 2>&1 || true
if grep -q 'error:' "$work/tidy.log"; then
  echo "clang-tidy could not read some files:"
  grep 'error:' "$work/tidy.log" | sort -u
fi

# clang-tidy puts the braces in; clang-format lays the lines out.
git ls-files -m -- src tests bench | grep -E '\.(c|cc|cpp|h|hpp)$' | xargs -r clang-format-14 -i
if ! ./build-test/tests/style/brace_check . src tests bench; then
  echo "clang-tidy left these: put their braces in by hand"
  exit 1
fi
echo "every body has its braces"
