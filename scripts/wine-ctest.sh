#!/usr/bin/env bash
# Runs the Windows build's tests under Wine with a private prefix. Called
# inside test-session.sh (it needs the X display).
#   scripts/wine-ctest.sh <build dir> [ctest arguments...]
set -uo pipefail
BUILD=$1
shift
export WINEPREFIX="$HOME/.wine-korvel"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
export WINEARCH=win64
# Start the server and let the prefix come up once, so the tests don't wait
# on Wine's first-run services.
mkdir -p "$WINEPREFIX"
wineserver -p
wine cmd /c exit 0 > /dev/null 2>&1
ctest --test-dir "$BUILD" --output-on-failure "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
