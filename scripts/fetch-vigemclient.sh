#!/usr/bin/env bash
# Fetches ViGEmClient (the client library of the ViGEmBus virtual gamepad
# driver, MIT licence) from the npm package vigemclient into a cache folder
# outside the source tree, checks the package against its known digest, and
# prints the folder. The Windows build takes include/ViGEm/*.h from there and
# puts native/x64/ViGEmClient.dll beside the programs.
#
#   scripts/fetch-vigemclient.sh [cache folder]
# Default cache folder: $KORVEL_DEPS_CACHE, else ~/.cache/korvel-deps.
set -euo pipefail
VERSION=1.5.3
SHA256=ba88943520c490690aeed785a0f5754c35248aa2e6e52bcca312c60e168decc9
CACHE=${1:-${KORVEL_DEPS_CACHE:-$HOME/.cache/korvel-deps}}
DEST="$CACHE/vigemclient-$VERSION"
if [ -f "$DEST/include/ViGEm/Client.h" ] && [ -f "$DEST/native/x64/ViGEmClient.dll" ]; then
  echo "$DEST"
  exit 0
fi
mkdir -p "$CACHE"
work=$(mktemp -d "$CACHE/.vigemclient.XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent --ignore-scripts "vigemclient@$VERSION" > /dev/null)
tarball="$work/vigemclient-$VERSION.tgz"
if ! echo "$SHA256  $tarball" | sha256sum -c --status -; then
  echo "fetch-vigemclient: vigemclient-$VERSION.tgz does not have the expected digest" >&2
  exit 1
fi
mkdir -p "$work/x"
tar -xzf "$tarball" -C "$work/x" package/LICENSE package/include package/native/x64/ViGEmClient.dll
mkdir -p "$work/out/native/x64"
cp -r "$work/x/package/include" "$work/x/package/LICENSE" "$work/out/"
cp "$work/x/package/native/x64/ViGEmClient.dll" "$work/out/native/x64/"
rm -rf "$DEST"
mv "$work/out" "$DEST"
echo "$DEST"
