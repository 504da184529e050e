#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/ and runs every test.
# Each stage prints its wall and CPU time when it ends; the last lines of a
# failed run name the stage that failed and, for a test stage, its failed
# tests. The closing table lists every stage's times.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
jobs=$(nproc)
# The end-to-end tests spend most of their time waiting on their peers (the
# servers, Xvfb, the program's own timers), so on a small machine twice as
# many tests as cores keep the cores busy; from four cores up, one a core.
test_jobs=$((jobs < 4 ? jobs * 2 : jobs))

stage_name=""
stage_log=""     # ctest's build folder of the running stage, for its failures
stage_table=""
script_started=$(date +%s.%N)

# Sets cpu_seconds to the CPU seconds (user and system) of every finished
# child of this shell. `times` must run in this shell, not in a command
# substitution's subshell, so its output goes through a file.
times_file=$(mktemp)
cpu_seconds=0
read_children_cpu() {
  times >"$times_file"
  cpu_seconds=$(awk 'NR == 2 {
    total = 0
    for (i = 1; i <= 2; ++i) { split($i, part, "m"); total += part[1] * 60 + part[2] }
    printf "%.1f", total }' "$times_file")
}

# stage <name> <command...>: runs one stage and prints its times.
stage() {
  stage_name=$1
  shift
  echo "=== stage $stage_name"
  local started cpu_before line
  started=$(date +%s.%N)
  read_children_cpu
  cpu_before=$cpu_seconds
  "$@"
  read_children_cpu
  line=$(awk -v name="$stage_name" -v t0="$started" -v t1="$(date +%s.%N)" -v c0="$cpu_before" -v c1="$cpu_seconds" \
    'BEGIN { printf "%-14s %8.1f s wall %8.1f s cpu", name, t1 - t0, c1 - c0 }')
  echo "=== stage done: $line"
  stage_table+="$line"$'\n'
  stage_name=""
  stage_log=""
}

report() {
  local status=$?
  echo
  echo "=== stage times"
  printf '%s' "$stage_table"
  read_children_cpu
  awk -v t0="$script_started" -v t1="$(date +%s.%N)" -v c="$cpu_seconds" \
    'BEGIN { printf "%-14s %8.1f s wall %8.1f s cpu\n", "total", t1 - t0, c }'
  rm -f "$times_file"
  if [ "$status" -ne 0 ] && [ -n "$stage_name" ]; then
    echo "=== FAILED in stage $stage_name (exit $status)"
    local failed="$stage_log/Testing/Temporary/LastTestsFailed.log"
    if [ -n "$stage_log" ] && [ -s "$failed" ]; then
      echo "failed tests of $stage_name:"
      sed 's/^[0-9]*:/  /' "$failed"
    fi
  elif [ "$status" -eq 0 ]; then
    echo "=== all stages passed"
  fi
}
trap report EXIT

# run_ctest <build folder> <ctest arguments...>: failures are re-printed at the end.
run_ctest() {
  local folder=$1
  shift
  stage_log=$root/$folder
  rm -f "$stage_log/Testing/Temporary/LastTestsFailed.log"
  (cd "$folder" && ctest "$@")
}

stage install ./scripts/install-deps.sh
stage format ./scripts/check-format.sh
# A tree configured before with another compiler starts afresh: on noticing
# the change CMake would drop every other setting of the command line, the
# sanitizer among them.
fresh_tree_for() { # <folder> <compiler the cache must name>
  if [ -f "$1/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=$2\$" "$1/CMakeCache.txt"; then
    rm -rf "$1/CMakeCache.txt" "$1/CMakeFiles"
  fi
}
# clang compiles this tree in about half of GCC's time, more with the
# precompiled headers it gets, and its sanitizer reports need only line
# tables, not full debug information.
fresh_tree_for build-test /usr/bin/clang++-14
stage configure cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_SANITIZE=ON \
  -DCMAKE_C_COMPILER=/usr/bin/clang-14 -DCMAKE_CXX_COMPILER=/usr/bin/clang++-14 \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only
stage build cmake --build build-test -j "$jobs"
stage ctest run_ctest build-test --output-on-failure -j "$test_jobs" --timeout 300

# The tests that run under ThreadSanitizer, in a tree of their own built with
# clang: the application's unit tests (label app, fake engine) and the
# engine's frame-reader test (label engine_tsan), each with its suppressions.
fresh_tree_for build-tsan /usr/bin/clang++-14
stage tsan-configure cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEV_TSAN=ON \
  -DCMAKE_C_COMPILER=/usr/bin/clang-14 -DCMAKE_CXX_COMPILER=/usr/bin/clang++-14 -DQEV_BUILD_BENCH=OFF
stage tsan-build cmake --build build-tsan -j "$jobs" --target tsan_tests
stage tsan-ctest run_ctest build-tsan --output-on-failure -j "$test_jobs" --timeout 600

# The engine's byte parsers under libFuzzer: a small build of its own with
# clang, each target run for a bounded number of runs from its committed
# seeds (new inputs go to build-fuzz/, never into the committed folders).
# The targets run side by side, each into a log of its own that is printed
# when it ends: the whole of it when the target failed, else its last lines.
fuzz() {
  cmake -S tests/engine/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz
  local target name rest seeds runs failed=0
  local -a names=() pids=()
  for target in frame:corpus:200000 channel:channel_corpus:200000 agent_frame:agent_corpus:100000 \
    nsc:nsc_corpus:100000 bitmap:bitmap_corpus:200000; do
    name=${target%%:*}
    rest=${target#*:}
    seeds=${rest%%:*}
    runs=${rest#*:}
    mkdir -p "build-fuzz/$seeds"
    "./build-fuzz/engine_${name}_fuzz" -runs="$runs" -max_len=4096 -close_fd_mask=1 "build-fuzz/$seeds" \
      "tests/engine/fuzz/$seeds" >"build-fuzz/$name.log" 2>&1 &
    names+=("$name")
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    echo "--- fuzzer ${names[$i]}"
    if wait "${pids[$i]}"; then
      tail -n 3 "build-fuzz/${names[$i]}.log"
    else
      cat "build-fuzz/${names[$i]}.log"
      echo "fuzzer ${names[$i]} failed"
      failed=1
    fi
  done
  return "$failed"
}
stage fuzzers fuzz
