#!/usr/bin/env bash
# Runs a command in a session bus of its own with a gnome-keyring of its own
# whose login keyring has the empty password, on the given home (so a second
# run on the same home finds what the first stored).
#
#   keyring_session.sh <home> [--lock] -- <command> [args...]
# --lock locks the login collection before the command runs (an unlock
# prompt then waits for an answer that never comes).
set -euo pipefail
home=$1
shift
lock=
if [ "${1:-}" = "--lock" ]; then lock=1; shift; fi
[ "${1:-}" = "--" ] && shift
mkdir -p "$home/runtime" "$home/data" "$home/config"
chmod 700 "$home/runtime"
export HOME=$home XDG_RUNTIME_DIR=$home/runtime XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
export KORVEL_KEYRING_LOCK=$lock
exec dbus-run-session -- bash -c '
  set -euo pipefail
  eval "$(printf "\n" | gnome-keyring-daemon --unlock --components=secrets)"
  export GNOME_KEYRING_CONTROL
  if [ -n "$KORVEL_KEYRING_LOCK" ]; then
    # Creates the login collection first (an item stored and cleared), then
    # locks it.
    printf x | secret-tool store --label=korvel-lock-probe korvel-probe lock
    secret-tool clear korvel-probe lock
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.Lock "[\"/org/freedesktop/secrets/collection/login\"]" > /dev/null
  fi
  exec "$@"
' keyring-session "$@"
