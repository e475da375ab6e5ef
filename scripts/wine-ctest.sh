#!/usr/bin/env bash
# Runs the Windows build's tests under Wine with a private prefix. Called
# inside test-session.sh (it needs the X display).
#   scripts/wine-ctest.sh <build dir> [ctest arguments...]
set -uo pipefail
BUILD=$1
shift
. "$(dirname "$0")/wine-prefix.sh"
wine_prefix_up > /dev/null 2>&1
ctest --test-dir "$BUILD" --output-on-failure "$@"
rc=$?
wineserver -k 2>/dev/null
exit $rc
