#!/usr/bin/env bash
# Runs a command inside a private headless desktop session: an X server
# (Xvfb), a window manager (openbox), a tray host (trayer), a session bus with
# a secret store, and a PulseAudio server with a null sink. Everything it
# starts is stopped when the command ends. Settings and data go to a private
# HOME, so tests never touch the user's own.
#
#   scripts/test-session.sh <command> [args...]
set -uo pipefail

SESSION_DIR=$(mktemp -d /tmp/korvel-session.XXXXXX)
chmod 700 "$SESSION_DIR"
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null; done
  sleep 0.2
  for pid in "${PIDS[@]}"; do kill -9 "$pid" 2>/dev/null; done
  if [ -n "${KORVEL_KEEP_SESSION:-}" ]; then echo "session kept in $SESSION_DIR"; else rm -rf "$SESSION_DIR"; fi
}
trap cleanup EXIT

export HOME="$SESSION_DIR/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_RUNTIME_DIR="$SESSION_DIR/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY SESSION_MANAGER

# X server: Xvfb picks a free display number and writes it to fd 3.
exec 3> "$SESSION_DIR/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp +extension Composite +extension RANDR \
  > "$SESSION_DIR/xvfb.log" 2>&1 &
PIDS+=($!)
exec 3>&-
for _ in $(seq 1 100); do
  [ -s "$SESSION_DIR/display" ] && break
  sleep 0.05
done
if [ ! -s "$SESSION_DIR/display" ]; then
  echo "test-session: Xvfb did not start" >&2
  cat "$SESSION_DIR/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$SESSION_DIR/display")"
unset QT_QPA_PLATFORM

# Window manager.
openbox --sm-disable > "$SESSION_DIR/openbox.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done

# Session bus and secret store.
if command -v dbus-daemon > /dev/null; then
  eval "$(dbus-launch --sh-syntax)"
  PIDS+=("$DBUS_SESSION_BUS_PID")
  if command -v gnome-keyring-daemon > /dev/null; then
    # The keyring daemon leaves when its session bus goes away.
    echo -n "" | gnome-keyring-daemon --unlock --components=secrets > "$SESSION_DIR/keyring.env" 2> /dev/null || true
  fi
fi

# Tray host.
if command -v trayer > /dev/null; then
  trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel --height 28 \
    > "$SESSION_DIR/trayer.log" 2>&1 &
  PIDS+=($!)
fi

# Sound server with a null sink.
if command -v pulseaudio > /dev/null; then
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --disallow-exit --use-pid-file=no \
    --load="module-null-sink sink_name=null channel_map=front-left,front-right" \
    --load=module-native-protocol-unix > "$SESSION_DIR/pulse.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 100); do
    pactl info > /dev/null 2>&1 && break
    sleep 0.05
  done
fi

# Give the tray host a moment to take the system tray selection.
for _ in $(seq 1 40); do
  xprop -root 2>/dev/null | grep -q _NET_SYSTEM_TRAY || true
  xwininfo -root -tree 2>/dev/null | grep -qi trayer && break
  sleep 0.05
done

export KORVEL_TEST_SESSION="$SESSION_DIR"
"$@"
