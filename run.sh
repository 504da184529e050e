#!/bin/sh
# Installs what is missing, makes a Release build into build/ and starts the
# client. The client needs a display (an X server or Wayland).
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display to show the client on (DISPLAY is not set); start it on a virtual X server with: xvfb-run -a ./run.sh"
  exit 1
fi
exec build/qevremotedesk "$@"
