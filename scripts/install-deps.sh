#!/usr/bin/env bash
# Installs every Debian package KORVEL needs to build, run and test (Debian 12).
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  exec sudo -E bash "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=1200 -y)
PKGS=(
  cmake g++ ninja-build ccache lld pkg-config libgtest-dev libgmock-dev
  qt6-base-dev qt6-declarative-dev qt6-multimedia-dev qt6-websockets-dev qt6-quick3d-dev qt6-quick3d-dev-tools qt6-svg-dev
  qt6-shadertools-dev qt6-shader-baker qt6-5compat-dev qt6-tools-dev-tools qml6-module-qtqml
  qml6-module-qtqml-workerscript qml6-module-qtqml-models qml6-module-qtquick qml6-module-qtquick-window
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel qml6-module-qt5compat-graphicaleffects
  qml6-module-qtmultimedia
  qml6-module-qtwebsockets qml6-module-quick3d qml6-module-qttest qml6-module-qt-labs-settings qml6-module-qtcore
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev libavdevice-dev ffmpeg
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav libqrcodegencpp-dev libssl-dev
  pipewire wireplumber pipewire-v4l2 gstreamer1.0-pipewire gstreamer1.0-tools
  libopus-dev libpulse-dev libx11-dev libxtst-dev libxcomposite-dev libxfixes-dev libxrandr-dev libxext-dev
  libxdamage-dev libxi-dev libxrender-dev libxres-dev libx11-xcb-dev libglib2.0-dev
  xvfb xauth libgl1-mesa-dri x11-utils x11-xserver-utils xdg-utils xdotool imagemagick trayer openbox xcompmgr fonts-dejavu-core
  fonts-noto-color-emoji fonts-droid-fallback
  pulseaudio pulseaudio-utils sox dbus dbus-x11 libsecret-1-dev gnome-keyring libsecret-tools openssl
  g++-mingw-w64-x86-64-posix wine wine64
  dpkg-dev xz-utils libudev-dev curl
  python3-onnx python3-flatbuffers python3-skimage python3-pil
  mesa-vulkan-drivers libvulkan1 libvulkan-dev
  libegl-dev libgles-dev libegl-mesa0
  qt6-image-formats-plugins
  gstreamer1.0-plugins-bad gstreamer1.0-nice libgstreamer1.0-dev libgstreamer-plugins-bad1.0-dev nftables
  python3-aiortc python3-av chromium chromium-driver python3-selenium
  coturn python3-gst-1.0 gir1.2-gst-plugins-bad-1.0 python3-numpy
  woff2 xclip zbar-tools gdb
  python3-websockets python3-aiohttp
  nginx libnginx-mod-rtmp stunnel4
)
# lld links the programs several times faster than the default linker.
# dpkg-dev unpacks the SDL3 source package that scripts/fetch-sdl3.sh builds
# (Debian 12 has no SDL3); with libudev's header SDL follows controllers
# being plugged through udev. curl is the HTTP client of the gallery file
# server's tests. The chat card shows YouTube's emoji shortcodes that have
# no picture as Unicode emoji, which need a colour emoji font.
# The file dialog of Qt Quick Dialogs, where the desktop offers none of its
# own, is drawn in QML and lists folders with Qt.labs.folderlistmodel.
# python3-onnx (with Debian's /usr/bin/python3) writes the facecam tests'
# stand-in models at build time, and with python3-flatbuffers (and
# python3-numpy) converts the published facecam models to ONNX; their tests
# read scikit-image's sample photos (python3-skimage) with python3-pil. The frame generator opens the Vulkan loader
# at run time (its headers at build time); Mesa's software device stands in
# for a GPU here. The capture-to-file conversion draws with OpenGL ES through
# EGL on Mesa's surfaceless platform. Qt's image-format plugins read the
# WebP pictures that the facecam card can show in place of the camera.
# WebRTC runs on GStreamer's webrtcbin with libnice (rtc/); its tests put
# the peers in network namespaces, drop packets with nftables, and talk to
# aiortc (with PyAV) and to headless Chromium driven through chromedriver;
# the receive tests send H.265 from GStreamer's webrtcbin driven from Python
# (python3-gst-1.0, with the WebRTC and SDP typelibs of the "bad" set) and
# relay through coturn in a namespace of its own. The aiortc peer reads
# pixels and finds the pitch of what it hears with NumPy. The sign-in tests
# open addresses in headless Chromium through xdg-open and read the X
# clipboard back with xclip; zbarimg reads the device sign-in's QR code as a
# phone would. A Link test whose main thread's event loop stands still
# writes every thread's stack with gdb before it aborts. woff2 turns the cover fonts' web files into TrueType
# (scripts/fetch-cover-fonts.sh).
# The Deck's test phone is a WebSocket client on Debian's python3
# (python3-websockets).
# The Go Live tests stream to real ingests on loopback: nginx with its RTMP
# module, stunnel4 as the RTMPS front, with certificates made by openssl.
# Their services never start on install (the tests run them in the
# foreground on ports of their own; nginx would otherwise keep port 80).
# npm fetches ViGEmClient for the Windows build (scripts/fetch-vigemclient.sh),
# ONNX Runtime (scripts/fetch-onnxruntime.sh) and the cover fonts;
# a Node.js installation that brings its own npm is kept as it is.
command -v npm > /dev/null || PKGS+=(npm)
if [ "${KORVEL_SKIP_APT_UPDATE:-}" = "" ]; then
  "${APT[@]}" update
fi
# No service of the packages starts while they install: a policy-rc.d that
# answers 101 (action forbidden) for the time of the install, unless the
# system already has one of its own.
POLICY=/usr/sbin/policy-rc.d
if [ ! -e "$POLICY" ]; then
  printf '#!/bin/sh\nexit 101\n' > "$POLICY"
  chmod 755 "$POLICY"
  trap 'rm -f "$POLICY"' EXIT
fi
"${APT[@]}" install --no-install-recommends "${PKGS[@]}"
