#!/usr/bin/env bash
# Builds SDL3 (game controllers, their motion sensors and rumble) into a cache
# folder outside the source tree and prints its prefix, which CMake is given
# as KORVEL_SDL3_PREFIX. Debian 12 has no SDL3, so the source package of the
# next Debian release ("trixie") is built here with Debian 12's compiler:
# static, as a console build without audio, video, GPU, rendering or camera.
# When a finished prefix is in the cache nothing is fetched or built.
#
#   scripts/fetch-sdl3.sh [cache folder]
# Default cache folder: $KORVEL_DEPS_CACHE, else ~/.cache/korvel-deps. The
# prefix is named after the source package's version (sdl3-<version>).
# KORVEL_JOBS: build jobs (the core count by default).
#
# The source comes through apt with a private configuration holding one
# deb-src line for trixie (scripts/trixie-sources.sh).
set -euo pipefail
CACHE=${1:-${KORVEL_DEPS_CACHE:-$HOME/.cache/korvel-deps}}
JOBS=${KORVEL_JOBS:-$(nproc)}

# The newest finished prefix in the cache, if any.
finished() {
  local best=""
  for dir in "$CACHE"/sdl3-*; do
    [ -f "$dir/.complete" ] && [ -f "$dir/lib/cmake/SDL3/SDL3Config.cmake" ] || continue
    if [ -z "$best" ] || dpkg --compare-versions "${dir##*/sdl3-}" gt "${best##*/sdl3-}"; then
      best=$dir
    fi
  done
  echo "$best"
}

mkdir -p "$CACHE"
# One build at a time per cache folder (parallel checkouts share it).
exec 9> "$CACHE/.sdl3.lock"
flock 9
have=$(finished)
if [ -n "$have" ]; then
  echo "$have"
  exit 0
fi

for tool in apt-get apt-cache dpkg-source cmake ninja; do
  command -v "$tool" > /dev/null || { echo "fetch-sdl3: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "$CACHE/.sdl3.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
. "$(dirname "$0")/trixie-sources.sh"
trixie_sources "$work" fetch-sdl3
version=$(apt-cache "${APT_OPTS[@]}" showsrc libsdl3 | awk '/^Version:/ { print $2; exit }')
if [ -z "$version" ]; then
  echo "fetch-sdl3: trixie has no source package libsdl3" >&2
  exit 1
fi
echo "fetch-sdl3: building libsdl3 $version (static, gamepads only)" >&2
(cd "$work/src" && apt-get "${APT_OPTS[@]}" -qq source --download-only "libsdl3=$version" >&2)
dpkg-source --no-check -x "$work/src/libsdl3_${version#*:}.dsc" "$work/src/sdl" > /dev/null

cmake -S "$work/src/sdl" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$work/prefix" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DSDL_STATIC=ON -DSDL_SHARED=OFF -DSDL_TEST_LIBRARY=OFF \
  -DSDL_UNIX_CONSOLE_BUILD=ON -DSDL_AUDIO=OFF -DSDL_VIDEO=OFF -DSDL_GPU=OFF -DSDL_RENDER=OFF -DSDL_CAMERA=OFF \
  -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$JOBS" > "$work/build.log" 2>&1 || { tail -50 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" > /dev/null
echo "$version" > "$work/prefix/.complete"

dest="$CACHE/sdl3-$version"
rm -rf "$dest"
mv "$work/prefix" "$dest"
echo "$dest"
