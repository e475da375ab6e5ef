#!/usr/bin/env bash
# Fetches the cover maker's four fonts (Anton, Bebas Neue, Bangers, Archivo
# Black; SIL Open Font License) from their npm packages into a cache folder
# outside the source tree, checks each package against its known digest,
# turns the Latin web font into TrueType with woff2_decompress and keeps the
# licence text beside it. Prints the folder, which holds
# <Name>-Regular.ttf and <Name>-OFL.txt for each.
#
#   scripts/fetch-cover-fonts.sh [cache folder]
# Default cache folder: $KORVEL_DEPS_CACHE, else ~/.cache/korvel-deps.
set -euo pipefail
VERSION=5.3.0
# package  file name  digest of the package
FONTS=(
  "anton Anton 796d0b1b7a503636458c0869ef9993659411c86443a4e4e7555ead4b29293db4"
  "bebas-neue BebasNeue 57928e0ee30b9e8a99033cdd5dc74ad06761007b4ad8fc32173e5d9072ba91fa"
  "bangers Bangers 7200b288ad26e3da1dd0a47dfb6f1712c4c327f038d84afe69a682c63a2c102c"
  "archivo-black ArchivoBlack f035e17cec2b7c7145faed8d002eb7800b8b5b407605a45ad56fe1ca09c25372"
)
CACHE=${1:-${KORVEL_DEPS_CACHE:-$HOME/.cache/korvel-deps}}
DEST="$CACHE/cover-fonts-$VERSION"
complete=1
for f in "${FONTS[@]}"; do
  read -r _ name _ <<< "$f"
  [ -f "$DEST/$name-Regular.ttf" ] && [ -f "$DEST/$name-OFL.txt" ] || complete=0
done
if [ "$complete" = 1 ]; then
  echo "$DEST"
  exit 0
fi
for tool in npm woff2_decompress; do
  command -v "$tool" > /dev/null || { echo "fetch-cover-fonts: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$CACHE"
work=$(mktemp -d "$CACHE/.cover-fonts.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"
for f in "${FONTS[@]}"; do
  read -r package name digest <<< "$f"
  (cd "$work" && npm pack --silent --ignore-scripts "@fontsource/$package@$VERSION" > /dev/null)
  tarball="$work/fontsource-$package-$VERSION.tgz"
  if ! echo "$digest  $tarball" | sha256sum -c --status -; then
    echo "fetch-cover-fonts: fontsource-$package-$VERSION.tgz does not have the expected digest" >&2
    exit 1
  fi
  mkdir -p "$work/$package"
  tar -xzf "$tarball" -C "$work/$package" package/LICENSE "package/files/$package-latin-400-normal.woff2"
  woff2_decompress "$work/$package/package/files/$package-latin-400-normal.woff2" > /dev/null
  mv "$work/$package/package/files/$package-latin-400-normal.ttf" "$work/out/$name-Regular.ttf"
  cp "$work/$package/package/LICENSE" "$work/out/$name-OFL.txt"
done
rm -rf "$DEST"
mv "$work/out" "$DEST"
echo "$DEST"
