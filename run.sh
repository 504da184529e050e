#!/bin/sh
# Installs what is missing, makes a Release build into build/ and starts the
# client. The client needs a display (an X server or Wayland).
#   ./run.sh            the client against the built-in service
#   ./run.sh --local    the client against a local fake service with a demo
#                       account (see below); every process started here ends
#                       with the client or on Ctrl-C
set -eu

# The words as a shell reads them back: each one that holds anything but
# plain characters in single quotes (a quote inside as '\'').
shell_words() {
  words=""
  for word do
    case $word in
      "" | *[!A-Za-z0-9_./=:,+@%-]*)
        word=$(printf '%s.' "$word" | sed "s/'/'\\\\''/g")
        word="'${word%.}'"
        ;;
    esac
    words="$words${words:+ }$word"
  done
  printf '%s' "$words"
}

# The command as it was given, for the hint below: after the cd a name
# without a folder would be looked up on PATH.
case $0 in
  */*) given=$0 ;;
  *) given=./$0 ;;
esac
given=$(shell_words "$given" "$@")
cd "$(dirname "$0")"
local_stack=false
if [ "${1:-}" = "--local" ]; then
  local_stack=true
  shift
fi
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
# Only what is started here is built: the tests and benchmarks have their
# own commands (see README).
if $local_stack; then
  cmake --build build -j "$(nproc)" --target qevremotedesk fake_service_main local_stack_main
else
  cmake --build build -j "$(nproc)" --target qevremotedesk
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "no display to show the client on (DISPLAY is not set); start it on a virtual X server with: xvfb-run -a $given"
  exit 1
fi
if ! $local_stack; then
  exec build/qevremotedesk "$@"
fi

# The local stack: the fake service answers a sign-in with two remote
# desktops, K1001 and K1002; local_stack_main is the platform, host agent and
# cloud host behind both (it paints a desktop). Only the processes started
# here are ended, by their pids.
scratch=$(mktemp -d)
service_pid=""
stack_pid=""
stop_stack() {
  for pid in $stack_pid $service_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap stop_stack EXIT
trap 'exit 130' INT TERM

# Waits until the program's output has the line, or says why not.
wait_for_line() { # pid file pattern what
  tries=0
  until grep -q "$3" "$2" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$1" 2>/dev/null; then
      echo "the local $4 did not start:"; cat "$2" "$2.err" 2>/dev/null; exit 1
    fi
    sleep 0.1
  done
}

build/tests/peers/fake_service_main --scenario tests/peers/local_demo_scenario.json \
  >"$scratch/service.out" 2>"$scratch/service.out.err" &
service_pid=$!
# The stack reads commands from a pipe kept open here (its end of input
# would end it); anyone may write to the pipe to repaint the remote desktop.
mkfifo "$scratch/stack.in"
exec 3<>"$scratch/stack.in"
build/tests/peers/local_stack_main <&3 >"$scratch/stack.out" 2>"$scratch/stack.out.err" &
stack_pid=$!
wait_for_line "$service_pid" "$scratch/service.out" '^QEV_SERVICE_BASE_URL=' "fake service"
wait_for_line "$stack_pid" "$scratch/stack.out" '^LOCAL_STACK_READY$' "stack"
value_of() { sed -n "s/^$1=//p" "$2" | head -n 1; }
base=$(value_of QEV_SERVICE_BASE_URL "$scratch/service.out")
platform_addr=$(value_of QEV_ENGINE_PRIVATE_PLATFORM_ADDR "$scratch/stack.out")
platform_port=$(value_of QEV_ENGINE_PRIVATE_PLATFORM_PORT "$scratch/stack.out")
echo "local fake service: $base"
echo "local platform, host agent and remote desktop: $platform_addr:$platform_port"
echo "demo account: 86-13800000000, password demo1234 (the local service accepts any password)"
echo "sign in, pick K1001(财务) or K1002(人事) and press 登录: the remote desktop opens in a window of its own"
echo "drive it:     echo 'paint FF8000' > $scratch/stack.in   (one command a line)"
echo "  the host:   paint RRGGBB, desktop, drop, host-up, reactivate W H, reactivate-stall W H,"
echo "              pressed X Y, play-sound, send NAME (NAME one of the host's messages)"
echo "  the logons: refuse-logon STATUS, logon-ok, refuse-connect offline|failed, connect-ok,"
echo "              desk ID UID CODE KEY, passphrase ID PASSPHRASE [UID]; quit ends the stack"
echo "  answers ('ok play-sound', 'error ...: why') go to $scratch/stack.out"
echo "closing the client or Ctrl-C ends the local stack"
status=0
QEV_SERVICE_BASE_URL="$base" QEV_DOMAIN_LIST_URL="$base/qev/qevcloud/qevcloud_domain.txt" \
  QEV_LOG_UPLOAD_URL="$base/log/upload" \
  QEV_ENGINE_PRIVATE_PLATFORM_ADDR="$platform_addr" QEV_ENGINE_PRIVATE_PLATFORM_PORT="$platform_port" \
  build/qevremotedesk "$@" 3<&- || status=$?
exit "$status"
