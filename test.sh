#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/ and runs every test.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh
./scripts/check-format.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=ON
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)" --timeout 300
# The application's unit tests once more under ThreadSanitizer: a build of
# their own with only those tests (label app, fake engine), Qt's
# uninstrumented libraries suppressed.
cd ..
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_TSAN=ON -DQEV_APP_UNIT_TESTS_ONLY=ON -DQEV_BUILD_BENCH=OFF
cmake --build build-tsan -j "$(nproc)" --target app_unit_tests
(cd build-tsan && TSAN_OPTIONS="suppressions=$(pwd)/../tests/app/tsan.supp halt_on_error=1" \
  ctest -L '^app$' --output-on-failure -j "$(nproc)" --timeout 600)
cd build-test
# The engine's byte parsers under libFuzzer: a small build of its own with
# clang, each target run for a bounded number of runs from its committed
# seeds (new inputs go to build-fuzz/, never into the committed folders).
cd ..
cmake -S tests/engine/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz
for target in frame:corpus:200000 channel:channel_corpus:200000 agent_frame:agent_corpus:100000; do
  name=${target%%:*}; rest=${target#*:}; seeds=${rest%%:*}; runs=${rest#*:}
  mkdir -p "build-fuzz/$seeds"
  "./build-fuzz/engine_${name}_fuzz" -runs="$runs" -max_len=4096 -close_fd_mask=1 "build-fuzz/$seeds" "tests/engine/fuzz/$seeds"
done
