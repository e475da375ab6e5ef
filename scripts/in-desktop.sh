#!/usr/bin/env bash
# Launcher of every native test (and of Wine for the Windows build's tests).
# Inside a run of test-desktops.sh, ctest hands each test that asked for a
# desktop one of the private desktops (resource "desktops"); the launcher
# points the test at it. A test that asked for none gets no display, no sound
# server, no session bus and a HOME of its own. Outside such a run the test
# runs in the environment it was given.
#
#   in-desktop.sh <program> [args...]
if [ -n "${KORVEL_DESKTOPS:-}" ]; then
  if [ "${CTEST_RESOURCE_GROUP_COUNT:-0}" -ge 1 ] && [ -n "${CTEST_RESOURCE_GROUP_0_DESKTOPS:-}" ]; then
    # "id:3,slots:1"
    id=${CTEST_RESOURCE_GROUP_0_DESKTOPS#id:}
    id=${id%%,*}
    if [ ! -f "$KORVEL_DESKTOPS/$id/env" ]; then
      echo "in-desktop: desktop $id has no environment in $KORVEL_DESKTOPS" >&2
      exit 1
    fi
    # A part of the desktop that an earlier test ended is started again first.
    bash "$(dirname "$0")/desktop.sh" revive "$KORVEL_DESKTOPS/$id" "$*"
    . "$KORVEL_DESKTOPS/$id/env"
  else
    scratch=$(mktemp -d "$KORVEL_DESKTOPS/scratch/test.XXXXXX") || exit 1
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER KORVEL_TEST_SESSION SESSION_MANAGER
    export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
  fi
fi
exec "$@"
