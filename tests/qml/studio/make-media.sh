#!/bin/bash
# The media of the studio tests, made once per build with the ffmpeg
# program into the folder $1 (the build's tests/qml/studio/media):
#   "KORVEL 2026-12-01 10-00-00.mp4"   20 s, 1920x1080, 60 fps; a colour for
#       each second (the hue turns by 18 degrees a second) above eight grey
#       bands across the bottom third (band k at 32*k); tracks "Game + Mic"
#       (440 Hz + 660 Hz left, 660 Hz right), "Game" (stereo, 440 Hz left
#       only) and "Mic" (mono, 660 Hz); chapters "Start" 0, 5000 and 12000
#   "KORVEL 2026-12-01 09-00-00.mp4"   60 s, 320x180, 30 fps, the same colour
#       for each second, a 550 Hz tone
#   "KORVEL 9x16 2026-12-01 08-00-00.mp4"  3 s, 1080x1920, 30 fps, a tone
#   "KORVEL 2026-12-01 07-00-00.mp4"   10 s, 320x180, 30 fps, no sound
#   "KORVEL 2026-12-01 06-00-00.mp4"   5150 ms (309 frames), 320x180, 60 fps,
#       no sound
#   small/"KORVEL 2026-12-01 10-00-00.mp4": the first clip at 320x180 (its
#       picture scaled; the same length, rate, sound tracks and chapters),
#       for the tests that do not look at its picture's size: its contact
#       sheet and scrub frames cost a thirtieth of the full size's
#   picture.png (1280x720), truncated.png (cut inside its header)
#   tone5s.wav (880 Hz), tone120s.wav (330 Hz), tone50ms.wav (880 Hz),
#   steps.wav (5 s, second k at 330*(k+1) Hz: 330, 660, 990, 1320, 1650),
#   cut.wav (a 5 s WAV cut after its 44-byte header: no samples)
#   raw.h264 (4 s, no container), piped.flac (8 s, written to a pipe: no
#   length in its header)
#   extra/: the timeline's clips (see below), outside a test's folder
# A stamp file is written last, so that a failed run is made again.
set -euo pipefail
out=$1
ffmpeg=${FFMPEG:-ffmpeg}
mkdir -p "$out"
cd "$out"
rm -f media.stamp
run() { "$ffmpeg" -nostdin -loglevel error -y "$@"; }

# The colour of second s: the hue of #ff4040 turned by 18*s degrees.
colour() { # size rate seconds
  echo "color=c=#ff4040:s=$1:r=$2:d=$3,hue=h=18*floor(t)"
}

bands=""
for k in 0 1 2 3 4 5 6 7; do
  g=$(printf '%02x' $((32 * k)))
  bands="$bands,drawbox=x=$((240 * k)):y=720:w=240:h=360:color=0x$g$g$g:t=fill"
done

cat > chapters.txt <<'META'
;FFMETADATA1
[CHAPTER]
TIMEBASE=1/1000
START=0
END=5000
title=Start
[CHAPTER]
TIMEBASE=1/1000
START=5000
END=12000
title=Moment 1
[CHAPTER]
TIMEBASE=1/1000
START=12000
END=20000
title=Moment 2
META

sine() { echo "0.3*sin(2*PI*$1*t)"; }
run -f lavfi -i "color=c=#ff4040:s=1920x1080:r=60:d=20${bands},hue=h=18*floor(t)" \
  -f lavfi -i "aevalsrc=$(sine 440)+$(sine 660)|$(sine 660):s=48000:d=20" \
  -f lavfi -i "aevalsrc=$(sine 440)|0:s=48000:d=20" \
  -f lavfi -i "aevalsrc=$(sine 660):s=48000:d=20" \
  -f ffmetadata -i chapters.txt \
  -map 0:v -map 1:a -map 2:a -map 3:a -map_chapters 4 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 -c:a aac -b:a 96k \
  -metadata:s:a:0 title="Game + Mic" -metadata:s:a:0 handler_name="Game + Mic" \
  -metadata:s:a:1 title="Game" -metadata:s:a:1 handler_name="Game" \
  -metadata:s:a:2 title="Mic" -metadata:s:a:2 handler_name="Mic" \
  -movflags +faststart "KORVEL 2026-12-01 10-00-00.mp4"
mkdir -p small
small_bands=""
for k in 0 1 2 3 4 5 6 7; do
  g=$(printf '%02x' $((32 * k)))
  small_bands="$small_bands,drawbox=x=$((40 * k)):y=120:w=40:h=60:color=0x$g$g$g:t=fill"
done
run -f lavfi -i "color=c=#ff4040:s=320x180:r=60:d=20${small_bands},hue=h=18*floor(t)" \
  -i "KORVEL 2026-12-01 10-00-00.mp4" -map 0:v -map 1:a -map_chapters 1 \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 60 -keyint_min 60 -sc_threshold 0 -c:a copy \
  -movflags +faststart "small/KORVEL 2026-12-01 10-00-00.mp4"
rm -f chapters.txt

run -f lavfi -i "$(colour 320x180 30 60)" -f lavfi -i "sine=frequency=550:sample_rate=48000:duration=60" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 -c:a aac -b:a 64k -shortest \
  "KORVEL 2026-12-01 09-00-00.mp4"
run -f lavfi -i "$(colour 1080x1920 30 3)" -f lavfi -i "sine=frequency=550:sample_rate=48000:duration=3" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 -c:a aac -b:a 64k -shortest \
  "KORVEL 9x16 2026-12-01 08-00-00.mp4"
run -f lavfi -i "$(colour 320x180 30 10)" -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 30 \
  "KORVEL 2026-12-01 07-00-00.mp4"

run -f lavfi -i "$(colour 320x180 60 5.15)" -frames:v 309 -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -g 60 "KORVEL 2026-12-01 06-00-00.mp4"

run -f lavfi -i "color=c=#40a0ff:s=1280x720" -frames:v 1 picture.png
head -c 24 picture.png > truncated.png

run -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=5" tone5s.wav
run -f lavfi -i "sine=frequency=330:sample_rate=48000:duration=120" tone120s.wav
run -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=0.05" tone50ms.wav
run -f lavfi -i "aevalsrc=0.3*sin(2*PI*330*(floor(t)+1)*t):s=48000:d=5" steps.wav
run -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=5" -bitexact -map_metadata -1 -fflags +bitexact \
  bare.wav
head -c 44 bare.wav > cut.wav
rm -f bare.wav
run -f lavfi -i "$(colour 320x180 30 4)" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264 raw.h264
"$ffmpeg" -nostdin -loglevel error -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=8" -f flac pipe:1 \
  > piped.flac

# The timeline's clips, in extra/ (a test links the ones it needs into its
# folder): 0.8 s, 95 s and 10 minutes (320x180, few frames a second), one at
# 59.94 fps tagged SMPTE ST 2084, one with two stereo tracks, and the
# waveform clip below.
mkdir -p extra
small() { # seconds rate name
  run -f lavfi -i "$(colour 320x180 "$2" "$1")" -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 "extra/$3"
}
small 0.8 30 "KORVEL 2026-11-01 10-00-00.mp4"
small 95 5 "KORVEL 2026-11-01 11-00-00.mp4"
small 600 2 "KORVEL 2026-11-01 12-00-00.mp4"
run -f lavfi -i "$(colour 320x180 60000/1001 2)" -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -color_trc smpte2084 -color_primaries bt2020 -colorspace bt2020nc "extra/KORVEL 2026-11-01 13-00-00.mp4"
run -f lavfi -i "$(colour 320x180 30 3)" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=3" -map 0:v -map 1:a -map 2:a \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -ac 2 -b:a 64k -shortest \
  "extra/KORVEL 2026-11-01 14-00-00.mp4"
# The waveform clip: tracks "Game + Mic", "Game" (stereo: a full-scale
# 1 kHz burst on the left alone from 2 to 3 s, silence otherwise) and "Mic"
# (mono: a half-scale burst from 5 to 6 s), 8 s.
burst() { # amplitude from to
  echo "$1*sin(2*PI*1000*t)*between(t\\,$2\\,$3-0.0001)"
}
run -f lavfi -i "$(colour 320x180 5 8)" \
  -f lavfi -i "aevalsrc=$(burst 0.99 2 3)+$(burst 0.5 5 6)|0:s=48000:d=8" \
  -f lavfi -i "aevalsrc=$(burst 0.99 2 3)|0:s=48000:d=8" \
  -f lavfi -i "aevalsrc=$(burst 0.5 5 6):s=48000:d=8" \
  -map 0:v -map 1:a -map 2:a -map 3:a -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 192k \
  -metadata:s:a:0 title="Game + Mic" -metadata:s:a:0 handler_name="Game + Mic" \
  -metadata:s:a:1 title="Game" -metadata:s:a:1 handler_name="Game" \
  -metadata:s:a:2 title="Mic" -metadata:s:a:2 handler_name="Mic" \
  "extra/KORVEL 2026-11-01 15-00-00.mp4"
# The contact sheet's clips: 12 340 ms (124 tiles) and 45 s (300 tiles).
small 12.34 50 "KORVEL 2026-11-02 10-00-00.mp4"
small 45 5 "KORVEL 2026-11-02 11-00-00.mp4"

touch media.stamp
