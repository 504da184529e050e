#!/bin/sh
# Installs what is missing, makes a Release build into build/ and starts the
# client. The client needs a display (an X server or Wayland).
#   ./run.sh            the client against the built-in service
#   ./run.sh --local    the client against a local fake service with a demo
#                       account (see below); every process started here ends
#                       with the client or on Ctrl-C
set -eu
cd "$(dirname "$0")"
local_stack=false
if [ "${1:-}" = "--local" ]; then
  local_stack=true
  shift
fi
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
if $local_stack; then
  cmake --build build -j "$(nproc)" --target qevremotedesk fake_service_main
else
  cmake --build build -j "$(nproc)"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display to show the client on (DISPLAY is not set); start it on a virtual X server with: xvfb-run -a ./run.sh"
  exit 1
fi
if ! $local_stack; then
  exec build/qevremotedesk "$@"
fi

# The local stack: the fake service answers a sign-in with two remote desktops.
scratch=$(mktemp -d)
service_pid=""
stop_stack() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop_stack EXIT
trap 'exit 130' INT TERM
build/tests/peers/fake_service_main --scenario tests/peers/local_demo_scenario.json >"$scratch/service.out" 2>&1 &
service_pid=$!
tries=0
until grep -q '^QEV_SERVICE_BASE_URL=' "$scratch/service.out" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$service_pid" 2>/dev/null; then
    echo "the local fake service did not start:"; cat "$scratch/service.out"; exit 1
  fi
  sleep 0.1
done
base=$(sed -n 's/^QEV_SERVICE_BASE_URL=//p' "$scratch/service.out" | head -n 1)
echo "local fake service: $base"
echo "demo account: 86-13800000000, password demo1234 (the local service accepts any password)"
echo "signing in lists two remote desktops, K1001(财务) and K1002(人事)"
QEV_SERVICE_BASE_URL="$base" QEV_DOMAIN_LIST_URL="$base/qev/qevcloud/qevcloud_domain.txt" \
  QEV_LOG_UPLOAD_URL="$base/log/upload" build/qevremotedesk "$@"
