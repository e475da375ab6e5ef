#!/usr/bin/env bash
# Starts or stops one private headless desktop in a folder of its own: an X
# server (Xvfb), a window manager (openbox), a compositing manager (xcompmgr,
# so that transparent windows blend as they do on Windows), a tray host (trayer), a session
# bus with a secret store, PipeWire with its session manager (for test
# cameras) and a PulseAudio server with a null sink, with a
# private HOME and runtime folder.
#
#   scripts/desktop.sh start <folder> [--wine]
#   scripts/desktop.sh revive <folder> <what runs next>
#   scripts/desktop.sh stop <folder>
#
# start leaves everything running and writes <folder>/env, a shell fragment
# that points a program at this desktop (DISPLAY, HOME, the XDG folders, the
# session bus; the sound server is found through XDG_RUNTIME_DIR). --wine also
# brings up a Wine prefix and server of this desktop's own, so that Wine's
# first-run services do not start under a test. revive, run before each test,
# starts again a window manager, compositing manager, tray host or sound server that has ended
# since the last test, and notes it with the test that ran before in
# <folder>/revived.log; stop ends what start began.
set -uo pipefail

cmd=${1:-}
DIR=${2:-}
if [ -z "$cmd" ] || [ -z "$DIR" ]; then
  echo "usage: desktop.sh start|revive|stop <folder> [--wine | <what runs next>]" >&2
  exit 2
fi

stop_desktop() {
  local pids=()
  if [ -f "$DIR/pids" ]; then
    mapfile -t pids < "$DIR/pids"
  fi
  if [ -f "$DIR/env" ] && [ -f "$DIR/wine" ]; then
    (. "$DIR/env"; wineserver -k > /dev/null 2>&1)
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null; done
  for _ in $(seq 1 20); do
    local alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2> /dev/null && alive=1; done
    [ $alive = 0 ] && break
    sleep 0.05
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2> /dev/null; done
  rm -f "$DIR/pids"
}

started() { echo "$1" >> "$DIR/pids"; }

# raised <command...>: runs it at the raised priority the timing tests take
# for themselves (nice -10, where that is allowed; as it is otherwise). The X
# server and the compositing manager draw what the captures read, and the
# sound server raises itself: at the normal priority they waited behind a
# test that draws on every processor it has, and the stand-in game's
# pictures reached the screen up to 40 ms after the game drew them.
raised() {
  if nice -n -10 true 2> /dev/null; then exec nice -n -10 "$@"; else exec "$@"; fi
}

# The parts that a test can end (by accident or by crashing them), each
# started with its pid kept in <folder>/<name>.pid.
start_wm() {
  openbox --sm-disable >> "$DIR/openbox.log" 2>&1 &
  started $!
  echo $! > "$DIR/openbox.pid"
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
    sleep 0.05
  done
}
# The compositing manager, once the window manager runs. Its window (named
# "xcompmgr") owns the screen's _NET_WM_CM_S0 selection.
start_compositor() {
  command -v xcompmgr > /dev/null || return 0
  raised xcompmgr >> "$DIR/xcompmgr.log" 2>&1 &
  started $!
  echo $! > "$DIR/xcompmgr.pid"
  for _ in $(seq 1 200); do
    xwininfo -name xcompmgr > /dev/null 2>&1 && break
    sleep 0.05
  done
}
start_sound() {
  command -v pulseaudio > /dev/null || return 0
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit --use-pid-file=no \
    --load="module-null-sink sink_name=null channel_map=front-left,front-right" \
    --load=module-native-protocol-unix >> "$DIR/pulse.log" 2>&1 &
  started $!
  echo $! > "$DIR/pulseaudio.pid"
}
wait_sound() {
  command -v pulseaudio > /dev/null || return 0
  for _ in $(seq 1 200); do
    pactl info > /dev/null 2>&1 && return 0
    sleep 0.05
  done
  return 1
}
# PipeWire and its session manager on the session bus (without the manager
# no stream is linked): the cameras of the tests are PipeWire video sources,
# seen through PipeWire's V4L2 layer. PulseAudio stays the sound server.
start_pipewire() {
  command -v pipewire > /dev/null || return 0
  [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || return 0
  pipewire >> "$DIR/pipewire.log" 2>&1 &
  started $!
  echo $! > "$DIR/pipewire.pid"
  for _ in $(seq 1 200); do
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
    sleep 0.05
  done
  start_wireplumber
}
start_wireplumber() {
  command -v wireplumber > /dev/null || return 0
  wireplumber >> "$DIR/wireplumber.log" 2>&1 &
  started $!
  echo $! > "$DIR/wireplumber.pid"
}
start_tray() {
  command -v trayer > /dev/null || return 0
  trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 28 \
    >> "$DIR/trayer.log" 2>&1 &
  started $!
  echo $! > "$DIR/trayer.pid"
  # Wait for the tray host to take the system tray selection.
  for _ in $(seq 1 100); do
    xwininfo -root -tree 2> /dev/null | grep -qi trayer && break
    sleep 0.05
  done
}

if [ "$cmd" = stop ]; then
  stop_desktop
  exit 0
fi
if [ "$cmd" = revive ]; then
  . "$DIR/env" || exit 1
  next=${3:-}
  previous=$(cat "$DIR/last-test" 2> /dev/null || echo "nothing")
  for part in openbox xcompmgr pulseaudio pipewire wireplumber trayer; do
    [ -f "$DIR/$part.pid" ] || continue
    kill -0 "$(cat "$DIR/$part.pid")" 2> /dev/null && continue
    echo "desktop $(basename "$DIR"): $part had ended after: $previous; started again" >> "$DIR/revived.log"
    case $part in
      openbox) start_wm ;;
      xcompmgr) start_compositor ;;
      pulseaudio) start_sound; wait_sound ;;
      pipewire) kill "$(cat "$DIR/wireplumber.pid" 2> /dev/null)" 2> /dev/null; start_pipewire ;;
      wireplumber) start_wireplumber ;;
      trayer) start_tray ;;
    esac
  done
  # A test that left another virtual desktop shown: the next one starts on
  # the first, as every test expects.
  shown=$(xdotool get_desktop 2> /dev/null || echo 0)
  if [ "$shown" != 0 ]; then
    echo "desktop $(basename "$DIR"): virtual desktop $shown was left shown after: $previous; back to the first" \
      >> "$DIR/revived.log"
    xdotool set_desktop 0 2> /dev/null
    for _ in $(seq 20); do
      [ "$(xdotool get_desktop 2> /dev/null || echo 0)" = 0 ] && break
      sleep 0.05
    done
  fi
  printf '%s\n' "$next" > "$DIR/last-test"
  exit 0
fi
if [ "$cmd" != start ]; then
  echo "desktop.sh: unknown command $cmd" >&2
  exit 2
fi
WINE=0
[ "${3:-}" = --wine ] && WINE=1

mkdir -p "$DIR"
chmod 700 "$DIR"
: > "$DIR/pids"
fail() {
  echo "desktop.sh: $1" >&2
  stop_desktop
  exit 1
}

export HOME="$DIR/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$DIR/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS PULSE_SERVER QT_QPA_PLATFORM

# X server: Xvfb picks a free display number and writes it to fd 3. It keeps
# running as it is when its last client leaves (-noreset): a server that
# resets then refuses the clients that come meanwhile, such as the window
# manager right after the first probe of the screen. Raised, as the
# compositing manager is (see raised).
rm -f "$DIR/display"
exec 3> "$DIR/display"
raised Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension Composite +extension RANDR \
  > "$DIR/xvfb.log" 2>&1 &
started $!
exec 3>&-
for _ in $(seq 1 200); do
  [ -s "$DIR/display" ] && break
  sleep 0.05
done
[ -s "$DIR/display" ] || { cat "$DIR/xvfb.log" >&2; fail "Xvfb did not start"; }
export DISPLAY=":$(head -n1 "$DIR/display")"

start_wm
start_compositor

# Session bus and secret store (the keyring daemon leaves with its bus).
if command -v dbus-launch > /dev/null; then
  eval "$(dbus-launch --sh-syntax)"
  started "$DBUS_SESSION_BUS_PID"
  if command -v gnome-keyring-daemon > /dev/null; then
    printf '\n' | gnome-keyring-daemon --unlock --components=secrets > "$DIR/keyring.env" 2> /dev/null || true
  fi
fi

start_pipewire

# Sound server with a null sink; the tray host once the window manager runs.
start_sound
start_tray
wait_sound || fail "PulseAudio did not start"

{
  echo "export HOME='$HOME'"
  echo "export XDG_CONFIG_HOME='$XDG_CONFIG_HOME'"
  echo "export XDG_DATA_HOME='$XDG_DATA_HOME'"
  echo "export XDG_CACHE_HOME='$XDG_CACHE_HOME'"
  echo "export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'"
  echo "export DISPLAY='$DISPLAY'"
  echo "export DBUS_SESSION_BUS_ADDRESS='${DBUS_SESSION_BUS_ADDRESS:-}'"
  echo "export KORVEL_TEST_SESSION='$DIR'"
  echo "export WINEPREFIX='$HOME/.wine-korvel'"
  echo "unset WAYLAND_DISPLAY SESSION_MANAGER PULSE_SERVER QT_QPA_PLATFORM"
} > "$DIR/env.tmp"
mv "$DIR/env.tmp" "$DIR/env"

if [ $WINE = 1 ]; then
  # A prefix and a server of this desktop's own, brought up once.
  (
    . "$(dirname "$0")/wine-prefix.sh"
    wine_prefix_up
  ) > "$DIR/wine.log" 2>&1 || fail "Wine did not start (see $DIR/wine.log)"
  touch "$DIR/wine"
fi
exit 0
