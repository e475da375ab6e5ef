#!/usr/bin/env bash
# Redraws the program icons from the same geometry as korvel.svg (a K in the
# accent colour on a dark rounded square) with ImageMagick:
#   korvel.ico          the program and tray icon (16 to 256 pixels)
#   korvel-notify.png   the notification icon (256 pixels)
set -euo pipefail
cd "$(dirname "$0")"
IM=/usr/bin/convert
[ -x "$IM" ] || IM=convert
DRAW='fill #141a22 stroke #2a3441 stroke-width 3 roundrectangle 8,8 247,247 52,52
fill #e954b5 stroke none roundrectangle 70,54 109,201 6,6
polygon 110,120 164,54 212,54 136,150 110,150
polygon 128,140 154,110 214,202 166,202'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$IM" -size 256x256 xc:none -draw "$DRAW" -depth 8 "$tmp/256.png"
for s in 16 24 32 48 64 128; do
  "$IM" "$tmp/256.png" -filter Lanczos -resize ${s}x${s} -depth 8 "$tmp/$s.png"
done
"$IM" "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" "$tmp/256.png" korvel.ico
cp "$tmp/256.png" korvel-notify.png
