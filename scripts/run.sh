#!/usr/bin/env bash
# Installs what KORVEL needs, builds it and starts it. Arguments are passed to
# the program (see README.md).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${KORVEL_BUILD_DIR:-$ROOT/build}
if [ -z "${KORVEL_SKIP_DEPS:-}" ]; then
  bash "$ROOT/scripts/install-deps.sh"
fi
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/korvel-ccache}
export CCACHE_BASEDIR="$ROOT"
# The build folder is left out of the cache key, so a clone in another folder
# reuses what an earlier one compiled (its debug information then names that
# folder).
export CCACHE_NOHASHDIR=1
SDL3_PREFIX=$(bash "$ROOT/scripts/fetch-sdl3.sh")
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SDL3_PREFIX="$SDL3_PREFIX"
cmake --build "$BUILD" -j "$(nproc)"
exec "$BUILD/app/korvel" "$@"
