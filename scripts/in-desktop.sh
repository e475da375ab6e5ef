#!/usr/bin/env bash
# Launcher of every native test (and of Wine for the Windows build's tests).
# Inside a run of test-desktops.sh, ctest hands each test that asked for a
# desktop one of the private desktops (resource "desktops"); the launcher
# points the test at it. A test that asked for none gets no display, no sound
# server, no session bus and a HOME of its own. Outside such a run the test
# runs in the environment it was given.
#
#   in-desktop.sh <program> [args...]
# With KORVEL_TEST_CPU_LOG set, the test's wall and processor time is added
# to that file, a line a test: its own and its children's (user and system),
# then its desktop's processes' over its run (0 without a desktop):
#   <wall s> <user s> <system s> <desktop s> <program> [args...]
# The sanitizer phases preload the software GL and Vulkan drivers into the
# tests (scripts/test.sh). This launcher's own commands, and the parts of the
# desktop it starts again, run without them: each program start with them
# loaded took about 35 ms of processor time, and the launcher's commands
# before a test a quarter of a short sanitizer test's time.
test_preload=${LD_PRELOAD-}
preload_given=${LD_PRELOAD+1}
unset LD_PRELOAD
if [ -n "${KORVEL_DESKTOPS:-}" ]; then
  # GStreamer's plugin list is kept for the whole run, in one file that
  # every test shares, as a user's cache keeps it between starts: a program
  # started in a fresh home (every test outside a desktop, the program's
  # start-up tests and the Deck's, which give it a home of its own) would
  # scan all of GStreamer's plugins again, about 1.5 s. GStreamer writes the
  # file whole and renames it into place, so tests running at once are safe.
  export GST_REGISTRY=${GST_REGISTRY:-$KORVEL_DESKTOPS/scratch/gstreamer-registry.bin}
  # Once made, that list is taken as it is. Checked again at each start, one
  # plugin (libvisual, whose plugin folders lie under $HOME) changed with
  # every test's home: each start ran GStreamer's plugin scanner for it and
  # wrote the whole list again. A list that is not there yet (a test's own,
  # in a folder of its own) is still made.
  export GST_REGISTRY_UPDATE=${GST_REGISTRY_UPDATE:-no}
  # The same for the software GL driver's compiled shaders: a program in a
  # home of its own compiled every shader of its windows again (the program's
  # start-up and Deck tests took a fifth more processor time without it). The
  # driver's cache is made for programs that share it at once.
  export MESA_SHADER_CACHE_DIR=${MESA_SHADER_CACHE_DIR:-$KORVEL_DESKTOPS/scratch/mesa-shader-cache}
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
    desktop_pids=$KORVEL_DESKTOPS/$id/pids
  else
    scratch=$(mktemp -d "$KORVEL_DESKTOPS/scratch/test.XXXXXX") || exit 1
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS PULSE_SERVER KORVEL_TEST_SESSION SESSION_MANAGER
    export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
  fi
fi
# KORVEL_WHOLE_NICE (a packed run, scripts/test.sh): a test that asked for
# two processors whole runs at that priority, above the lighter tests packed
# beside it, which take what it leaves.
if [ -n "${KORVEL_WHOLE_NICE:-}" ] && [ -n "${CTEST_RESOURCE_GROUP_0_WHOLE:-}" ]; then
  renice -n "$KORVEL_WHOLE_NICE" -p $$ > /dev/null 2>&1 || true
fi
[ -z "$preload_given" ] || export LD_PRELOAD="$test_preload"
if [ -z "${KORVEL_TEST_CPU_LOG:-}" ]; then
  exec "$@"
fi
# desktop_ticks: the user and system time of the desktop's processes, in
# clock ticks (a process's name may hold spaces: the fields after its ")").
# No program is started for it, nor for the clock, before the test's times are
# read: their own time would be counted as the test's (with a preloaded driver
# each start costs tens of milliseconds).
desktop_ticks() {
  total_ticks=0
  [ -n "${desktop_pids:-}" ] && [ -f "$desktop_pids" ] || return 0
  local pid rest
  while read -r pid; do
    read -r rest 2> /dev/null < "/proc/$pid/stat" || continue
    rest=${rest##*) }
    read -r -a f <<< "$rest"
    total_ticks=$((total_ticks + f[11] + f[12]))
  done < "$desktop_pids"
}
desktop_ticks
desktop_before=$total_ticks
started=$EPOCHREALTIME
"$@"
rc=$?
ended=$EPOCHREALTIME
unset LD_PRELOAD
desktop_ticks
desktop_after=$total_ticks
# This shell's children's user and system time, in clock ticks.
read -r -a stat < /proc/$$/stat
awk -v from="$started" -v to="$ended" -v user="${stat[15]}" -v sys="${stat[16]}" -v hz="$(getconf CLK_TCK)" \
  -v desktop=$((desktop_after - desktop_before)) -v what="$*" \
  'BEGIN { printf "%.2f %.2f %.2f %.2f %s\n", to - from, user / hz, sys / hz, desktop / hz, what }' \
  >> "$KORVEL_TEST_CPU_LOG"
exit $rc
