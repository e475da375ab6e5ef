#!/usr/bin/env bash
# Runs a command inside one private headless desktop (see desktop.sh): an X
# server, a window manager, a tray host, a session bus with a secret store and
# a PulseAudio server with a null sink. Everything it starts is stopped when
# the command ends. Settings and data go to a private HOME, so tests never
# touch the user's own.
#
#   scripts/test-session.sh <command> [args...]
# KORVEL_KEEP_SESSION=1 keeps the desktop's folder (logs, HOME) afterwards.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

SESSION_DIR=$(mktemp -d /tmp/korvel-session.XXXXXX)
cleanup() {
  bash "$HERE/desktop.sh" stop "$SESSION_DIR"
  if [ -n "${KORVEL_KEEP_SESSION:-}" ]; then echo "session kept in $SESSION_DIR"; else rm -rf "$SESSION_DIR"; fi
}
trap cleanup EXIT

bash "$HERE/desktop.sh" start "$SESSION_DIR" || exit 1
. "$SESSION_DIR/env"
"$@"
