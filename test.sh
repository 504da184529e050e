#!/bin/sh
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/ and runs every test.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=ON
cmake --build build-test -j "$(nproc)"
cd build-test
ctest --output-on-failure -j "$(nproc)" --timeout 300
# The platform frame decoder under libFuzzer: a small build of its own with
# clang, run for a bounded number of runs from the committed seeds (new
# inputs go to build-fuzz/corpus, never into the committed folder).
cd ..
cmake -S tests/engine/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-fuzz
mkdir -p build-fuzz/corpus
./build-fuzz/engine_frame_fuzz -runs=200000 -max_len=4096 -close_fd_mask=1 build-fuzz/corpus tests/engine/fuzz/corpus
# The custom channels' reassembly and host-report handlers, built by the
# same fuzz project, run the same way from their own committed seeds.
mkdir -p build-fuzz/channel_corpus
./build-fuzz/engine_channel_fuzz -runs=200000 -max_len=4096 -close_fd_mask=1 build-fuzz/channel_corpus tests/engine/fuzz/channel_corpus
