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
# after the other. A test that fails is run again (up to three times in all)
# so that a hiccup of the shared servers does not fail the run; one that keeps
# failing fails it.
"$ROOT/scripts/test-session.sh" ctest --test-dir "$BUILD" --output-on-failure --repeat until-pass:3 -j "${KORVEL_TEST_JOBS:-1}" || status=1

if [ -z "${KORVEL_SKIP_SANITIZERS:-}" ]; then
  # The controller and the platform layer under the address and
  # undefined-behaviour sanitizers, start-up to shutdown included.
  echo "== address and undefined-behaviour sanitizer build"
  ASAN_BUILD=${KORVEL_ASAN_BUILD_DIR:-$ROOT/build-asan}
  cmake -S "$ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=address,undefined
  cmake --build "$ASAN_BUILD" -j "$JOBS" --target korvel korvel_test_game korvel_app_tests korvel_app_process_tests \
    korvel_app_linux_tests korvel_platform_tests korvel_platform_linux_tests korvel_window_system_linux_tests \
    korvel_testgame korvel_test_tone korvel_fake_netsh
  echo "== sanitizer tests: controller and platform"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 \
    "$ROOT/scripts/test-session.sh" ctest --test-dir "$ASAN_BUILD" -L "^(app|linux|linux-winsys|platform)$" \
    -E _NOT_BUILT --output-on-failure --repeat until-pass:3 -j 1 || status=1

  # The recording engine under the thread sanitizer.
  echo "== thread sanitizer build"
  TSAN_BUILD=${KORVEL_TSAN_BUILD_DIR:-$ROOT/build-tsan}
  cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=thread
  cmake --build "$TSAN_BUILD" -j "$JOBS" --target korvel_capture_tests korvel_window_system_linux_tests korvel_testgame
  echo "== thread sanitizer tests: recording engine"
  "$ROOT/scripts/test-session.sh" ctest --test-dir "$TSAN_BUILD" -L capture -E _NOT_BUILT --output-on-failure --repeat until-pass:3 -j 1 \
    || status=1
  # The window system's tables are reached from the GUI thread and others.
  echo "== thread sanitizer tests: window system"
  "$ROOT/scripts/test-session.sh" ctest --test-dir "$TSAN_BUILD" -L "^linux-winsys$" -E _NOT_BUILT --output-on-failure \
    --repeat until-pass:3 -j 1 || status=1
fi

if [ -z "${KORVEL_SKIP_WINDOWS:-}" ]; then
  echo "== Windows build of the platform layer"
  cmake -S "$ROOT" -B "$WINBUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_PLATFORM_ONLY=ON \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake"
  cmake --build "$WINBUILD" -j "$JOBS"
  echo "== Windows tests under Wine"
  "$ROOT/scripts/test-session.sh" bash "$ROOT/scripts/wine-ctest.sh" "$WINBUILD" --repeat until-pass:3 || status=1
fi

exit $status
