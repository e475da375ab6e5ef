#!/usr/bin/env bash
# Runs a command (ctest) beside N private headless desktops (see desktop.sh),
# one folder each, and a ctest resource specification that lists them as the
# resource "desktops" with one slot each (and the processors as the resource
# "cpu", below): ctest then gives every test that
# asks for a desktop (RESOURCE_GROUPS "desktops:1") one of them for its whole
# run, never to two tests at once, and in-desktop.sh points the test at it.
# Everything started is stopped when the command ends.
#
#   scripts/test-desktops.sh [--wine] <N> <command> [args...]
# The command finds the specification in $KORVEL_RESOURCE_SPEC
# (ctest --resource-spec-file "$KORVEL_RESOURCE_SPEC").
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
WINE=()
if [ "${1:-}" = --wine ]; then
  WINE=(--wine)
  shift
fi
N=${1:-}
shift || true
if ! [[ "$N" =~ ^[1-9][0-9]*$ ]] || [ $# -eq 0 ]; then
  echo "usage: test-desktops.sh [--wine] <N> <command> [args...]" >&2
  exit 2
fi

ROOTDIR=$(mktemp -d /tmp/korvel-desktops.XXXXXX)
cleanup() {
  # What the desktops had to start again, and after which test.
  cat "$ROOTDIR"/*/revived.log 2> /dev/null
  for i in $(seq 0 $((N - 1))); do
    bash "$HERE/desktop.sh" stop "$ROOTDIR/$i" &
  done
  wait
  if [ -n "${KORVEL_KEEP_SESSION:-}" ]; then echo "desktops kept in $ROOTDIR"; else rm -rf "$ROOTDIR"; fi
}
trap cleanup EXIT
mkdir -p "$ROOTDIR/scratch"

pids=()
for i in $(seq 0 $((N - 1))); do
  bash "$HERE/desktop.sh" start "$ROOTDIR/$i" "${WINE[@]}" > "$ROOTDIR/start-$i.log" 2>&1 &
  pids+=($!)
done
ok=1
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "test-desktops: desktop $i did not start:" >&2
    cat "$ROOTDIR/start-$i.log" >&2
    ok=0
  fi
done
[ $ok = 1 ] || exit 1

# And the resource "cpu": hundredths of a processor, KORVEL_CPU_SLOTS of them
# (tests ask for their share of one, tests/processor-shares.txt); by default
# more than any run would ask for at once.
CPU_SLOTS=${KORVEL_CPU_SLOTS:-1000000}
# And the resource "whole": how many tests that ask for two processors whole
# run at once (KORVEL_WHOLE_SLOTS; by default as many as ask).
WHOLE_SLOTS=${KORVEL_WHOLE_SLOTS:-1000000}
{
  echo '{"version": {"major": 1, "minor": 0}, "local": [{"desktops": ['
  for i in $(seq 0 $((N - 1))); do
    sep=,
    [ "$i" = $((N - 1)) ] && sep=
    echo "  {\"id\": \"$i\", \"slots\": 1}$sep"
  done
  echo '], "cpu": ['
  echo "  {\"id\": \"0\", \"slots\": $CPU_SLOTS}"
  echo '], "whole": ['
  echo "  {\"id\": \"0\", \"slots\": $WHOLE_SLOTS}"
  echo ']}]}'
} > "$ROOTDIR/resources.json"

# What runs outside a desktop sees none.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER KORVEL_TEST_SESSION
export KORVEL_DESKTOPS="$ROOTDIR"
export KORVEL_RESOURCE_SPEC="$ROOTDIR/resources.json"
"$@"
