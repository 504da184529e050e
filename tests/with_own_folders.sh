#!/bin/sh
# Runs a test program with a temporary folder, a runtime folder and a home
# folder of its own (TMPDIR, XDG_RUNTIME_DIR, HOME), made fresh for the run
# and removed with all it holds when the program ends: what the program and
# its libraries make where these point (Qt's runtime folder, WinPR's log
# folder, the engine's relay sockets, the tests' scratch folders) stays
# neither in the machine's /tmp nor in the user's home, and tests running
# side by side never share them. The names are short and lie in the
# machine's temporary folder: a relay socket's whole path, below the
# runtime folder or below a home a test makes in the temporary folder, must
# fit a socket address.
#   with_own_folders.sh PROGRAM [ARGUMENT...]
set -u
own=$(mktemp -d "${TMPDIR:-/tmp}/qev-XXXXXX") || exit 125
trap 'rm -rf "$own"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
mkdir -m 0700 "$own/tmp" "$own/run" "$own/home" || exit 125
TMPDIR=$own/tmp XDG_RUNTIME_DIR=$own/run HOME=$own/home "$@"
