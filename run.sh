#!/bin/sh
# Installs what is missing, makes a Release build into build/ and starts the
# client.
set -eu
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)"
client=build/QevRemoteDesk
if [ -x "$client" ]; then
  exec "$client" "$@"
fi
echo "built everything; the client's main window does not exist yet, so there is nothing to start (it will be $client)"
