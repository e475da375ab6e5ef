#!/usr/bin/env bash
# Redraws the program icons from the same geometry as korvel.svg (a dark
# rounded square, an open ring in a red-to-violet gradient from the lower
# left to the upper right, a light play triangle) with ImageMagick:
#   korvel.ico          the program and tray icon (16 to 256 pixels)
#   korvel-notify.png   the notification icon (256 pixels)
set -euo pipefail
cd "$(dirname "$0")"
IM=/usr/bin/convert
[ -x "$IM" ] || IM=convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The ring: radius 76 about the centre, 18 wide with round ends; 380 of its
# 477.5 drawn, starting 60 degrees above the right-hand side, clockwise.
ring=$(python3 -c "
import math
n = 160
print(' '.join('%.2f,%.2f' % (128 + 76 * math.cos(math.radians(-60 + i * math.degrees(380 / 76) / n)),
                              128 + 76 * math.sin(math.radians(-60 + i * math.degrees(380 / 76) / n)))
               for i in range(n + 1)))")
"$IM" -size 256x256 xc:black -fill none -stroke white -strokewidth 18 \
  -draw "stroke-linecap round stroke-linejoin round polyline $ring" "$tmp/mask.png"
# #ff3b3b at the lower left through #ff3d8b to #d36bff at the upper right.
"$IM" -size 362x181 gradient:'#d36bff-#ff3d8b' -size 362x181 gradient:'#ff3d8b-#ff3b3b' -append \
  -background '#ff3b3b' -rotate 45 -gravity center -crop 256x256+0+0 +repage "$tmp/gradient.png"
"$IM" "$tmp/gradient.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/ring.png"
"$IM" -size 256x256 xc:none -fill '#0b0f14' -stroke '#2a3441' -strokewidth 4 \
  -draw "roundrectangle 8,8 248,248 56,56" "$tmp/ring.png" -compose over -composite \
  -fill '#e8edf2' -stroke none -draw "polygon 108,88 108,168 176,128" -depth 8 "$tmp/256.png"
for s in 16 24 32 48 64 128; do
  "$IM" "$tmp/256.png" -filter Lanczos -resize ${s}x${s} -depth 8 "$tmp/$s.png"
done
"$IM" "$tmp/16.png" "$tmp/24.png" "$tmp/32.png" "$tmp/48.png" "$tmp/64.png" "$tmp/128.png" "$tmp/256.png" korvel.ico
cp "$tmp/256.png" korvel-notify.png
