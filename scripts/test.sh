#!/usr/bin/env bash
# Installs what the build needs, builds KORVEL and runs every test headless:
# the native build's tests inside a private desktop session, then the Windows
# build of the platform layer under Wine.
#
#   scripts/test.sh            (as root, or with sudo available)
# Environment: KORVEL_SKIP_DEPS=1 skips the package step; KORVEL_BUILD_DIR
# and KORVEL_WIN_BUILD_DIR choose the build folders; KORVEL_JOBS the job count.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KORVEL_BUILD_DIR:-$ROOT/build}
WINBUILD=${KORVEL_WIN_BUILD_DIR:-$ROOT/build-windows}
JOBS=${KORVEL_JOBS:-$(nproc)}

if [ -z "${KORVEL_SKIP_DEPS:-}" ]; then
  bash "$ROOT/scripts/install-deps.sh"
fi

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/korvel-ccache}
export CCACHE_BASEDIR="$ROOT"
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
mkdir -p "$CCACHE_DIR"

status=0

echo "== native build"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$JOBS"

echo "== native tests"
# The tests share one X display, one window manager and one sound server, and
# many of them look at the whole screen or at every sound stream: they run one
# after the other.
"$ROOT/scripts/test-session.sh" ctest --test-dir "$BUILD" --output-on-failure -j "${KORVEL_TEST_JOBS:-1}" || status=1

if [ -z "${KORVEL_SKIP_WINDOWS:-}" ]; then
  echo "== Windows build of the platform layer"
  cmake -S "$ROOT" -B "$WINBUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_PLATFORM_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake"
  cmake --build "$WINBUILD" -j "$JOBS"
  echo "== Windows tests under Wine"
  "$ROOT/scripts/test-session.sh" bash "$ROOT/scripts/wine-ctest.sh" "$WINBUILD" || status=1
fi

exit $status
