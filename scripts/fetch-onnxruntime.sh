#!/usr/bin/env bash
# Fetches ONNX Runtime 1.30 (MIT licence) into a cache folder outside the
# source tree and prints the folder. The facecam's segmenter and face tracker
# load the runtime library at run time; the build copies it beside the
# program and beside the facecam tests, and compiles against the C API header.
#
#   scripts/fetch-onnxruntime.sh [cache folder]
# Default cache folder: $KORVEL_DEPS_CACHE, else ~/.cache/korvel-deps.
#
# The folder onnxruntime-<version> holds:
#   linux-x64/libonnxruntime.so.1  win-x64/onnxruntime.dll
#     from the npm package onnxruntime-node, checked against its known digest;
#   include/onnxruntime_c_api.h (and the rest of the C and C++ API headers)
#     from Debian's onnxruntime source package of the next release ("trixie",
#     through a private apt configuration: scripts/trixie-sources.sh, which
#     checks the download against the release's signed index). That header is
#     of an older API version than the library; the program asks the library
#     for the version it needs and uses only the part of the function table
#     that every version lays out alike.
# When a finished folder is in the cache nothing is fetched.
set -euo pipefail
VERSION=1.30.0
SHA256=6e3390d6b783e7be946fad629292799da28d0b42f84856e50d2c1b0383291e75
CACHE=${1:-${KORVEL_DEPS_CACHE:-$HOME/.cache/korvel-deps}}
DEST="$CACHE/onnxruntime-$VERSION"

complete() {
  [ -f "$DEST/.complete" ] && [ -f "$DEST/linux-x64/libonnxruntime.so.1" ] && [ -f "$DEST/win-x64/onnxruntime.dll" ] \
    && [ -f "$DEST/include/onnxruntime_c_api.h" ]
}
if complete; then
  echo "$DEST"
  exit 0
fi

mkdir -p "$CACHE"
# One fetch at a time per cache folder (parallel checkouts share it).
exec 9> "$CACHE/.onnxruntime.lock"
flock 9
if complete; then
  echo "$DEST"
  exit 0
fi

for tool in npm apt-get apt-cache tar xz sha256sum; do
  command -v "$tool" > /dev/null || { echo "fetch-onnxruntime: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d "$CACHE/.onnxruntime.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out/linux-x64" "$work/out/win-x64" "$work/out/include" "$work/npm" "$work/src"

# The libraries.
echo "fetch-onnxruntime: fetching onnxruntime-node $VERSION" >&2
(cd "$work/npm" && npm pack --silent --ignore-scripts "onnxruntime-node@$VERSION" > /dev/null)
tarball="$work/npm/onnxruntime-node-$VERSION.tgz"
if ! echo "$SHA256  $tarball" | sha256sum -c --status -; then
  echo "fetch-onnxruntime: onnxruntime-node-$VERSION.tgz does not have the expected digest" >&2
  exit 1
fi
tar -xzf "$tarball" -C "$work/npm" package/bin/napi-v6/linux/x64/libonnxruntime.so.1 \
  package/bin/napi-v6/win32/x64/onnxruntime.dll
mv "$work/npm/package/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$work/out/linux-x64/"
mv "$work/npm/package/bin/napi-v6/win32/x64/onnxruntime.dll" "$work/out/win-x64/"
rm -rf "$work/npm"

# The C API header.
. "$(dirname "$0")/trixie-sources.sh"
trixie_sources "$work" fetch-onnxruntime
source_version=$(apt-cache "${APT_OPTS[@]}" showsrc onnxruntime | awk '/^Version:/ { print $2; exit }')
if [ -z "$source_version" ]; then
  echo "fetch-onnxruntime: trixie has no source package onnxruntime" >&2
  exit 1
fi
echo "fetch-onnxruntime: taking the C API header of onnxruntime $source_version" >&2
(cd "$work/src" && apt-get "${APT_OPTS[@]}" -qq source --download-only --tar-only "onnxruntime=$source_version" >&2)
orig=$(ls "$work"/src/onnxruntime_*.orig.tar.*)
upstream=${source_version#*:}
upstream=${upstream%%+*}
upstream=${upstream%%-*}
tar -xf "$orig" -C "$work/src" "onnxruntime-$upstream/include/onnxruntime/core/session" "onnxruntime-$upstream/LICENSE"
cp "$work/src/onnxruntime-$upstream/include/onnxruntime/core/session/"*.h "$work/out/include/"
cp "$work/src/onnxruntime-$upstream/LICENSE" "$work/out/LICENSE"
echo "$VERSION library, header of $source_version" > "$work/out/.complete"

rm -rf "$DEST"
mv "$work/out" "$DEST"
echo "$DEST"
