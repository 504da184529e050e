#!/bin/sh
# run.sh without a display: it names the command it was given, with each
# argument quoted so that the shell reads the same words back, and nothing in
# them runs. The script runs from a copy whose install step and cmake do
# nothing, so no build is made.
#   run_hint_test.sh RUN_SH
set -eu
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/scripts" "$scratch/bin"
cp "$1" "$scratch/tree/run.sh"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' >"$scratch/bin/cmake"
chmod +x "$scratch/tree/scripts/install-deps.sh" "$scratch/bin/cmake"
failures=0

# The hint's expected tail after "xvfb-run -a ", then the arguments given.
check() { # expected-tail argument...
  expected=$1
  shift
  want=$(printf '[%s]' "$@")
  status=0
  out=$(cd "$scratch" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$scratch/bin:$PATH" \
    sh ./tree/run.sh "$@" 2>&1) || status=$?
  hint=$(printf '%s\n' "$out" | sed -n 's/.*start it on a virtual X server with: xvfb-run -a //p')
  if [ "$status" -eq 0 ] || [ "$hint" != "$expected" ]; then
    echo "run.sh $*: exit $status, hint [$hint], expected [$expected]"
    failures=$((failures + 1))
    return
  fi
  eval "set -- $hint"
  shift # the script's own path
  got=$(printf '[%s]' "$@")
  if [ "$got" != "$want" ]; then
    echo "hint [$hint] reads back as $got, given $want"
    failures=$((failures + 1))
  fi
}

check './tree/run.sh'
check './tree/run.sh --local' --local
check "./tree/run.sh --local 'a b' 'it'\\''s'" --local 'a b' "it's"
check "./tree/run.sh --local ''" --local ''
check "./tree/run.sh --local '\$HOME; touch $scratch/ran'" --local "\$HOME; touch $scratch/ran"
if [ -e "$scratch/ran" ]; then
  echo "a word of the hint ran as a command"
  failures=$((failures + 1))
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "run.sh's hint names the command given"
