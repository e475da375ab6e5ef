#!/usr/bin/env bash
# A test camera: a PipeWire video source called NAME (its V4L2 card name)
# sending SMPTE colour bars, YUYV 640x480 at 30 frames per second, until it is
# ended. The process is the producer itself, so that stopping (SIGSTOP),
# continuing (SIGCONT) or killing it acts on the camera. One run serves one
# opening of the camera; start a fresh one for each.
#
#   test_camera.sh NAME   (a name without spaces)
set -euo pipefail
name=${1:?usage: test_camera.sh NAME}
exec gst-launch-1.0 -q videotestsrc is-live=true pattern=smpte \
  ! video/x-raw,format=YUY2,width=640,height=480,framerate=30/1 \
  ! pipewiresink mode=provide "stream-properties=props,media.class=Video/Source,node.description=$name"
