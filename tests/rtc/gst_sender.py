#!/usr/bin/python3
# A sender on GStreamer's webrtcbin for the rtc receive tests and the
# receive benchmark: answers a receive-only offer with H.265 or H.264 from
# x265enc or openh264enc and an Opus tone. Commands arrive as JSON lines on
# stdin, events leave as JSON lines on stdout (as with aiortc_peer.py). The
# video may also come from an H.264 file ("file"), sent as it is.
import json
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def offered_types(sdp, media, encoding):
    """The payload types the offer gives `encoding` in its `media` section."""
    types = []
    section = None
    for line in sdp.splitlines():
        if line.startswith("m="):
            section = line[2:].split(" ")[0]
        elif section == media and line.startswith("a=rtpmap:"):
            pt, name = line[len("a=rtpmap:"):].split(" ", 1)
            if name.upper().startswith(encoding + "/"):
                types.append(int(pt))
    return types


class Sender:
    def __init__(self):
        self.pipe = None
        self.webrtc = None
        self.sent_pt = 0
        self.rtp_caps = ""

    def build(self, offer, send):
        parts = []
        video = send.get("video")
        audio = send.get("audio")
        if video:
            codec = video.get("codec", "H265")
            types = offered_types(offer, "video", codec)
            if not types:
                raise RuntimeError("the offer has no " + codec)
            pt = int(video.get("pt", types[0]))
            w, h, fps = int(video.get("w", 640)), int(video.get("h", 360)), int(video.get("fps", 30))
            kbps = int(video.get("kbps", 2000))
            pattern = video.get("pattern", "ball")
            if codec == "H265":
                enc = ("x265enc tune=zerolatency speed-preset=ultrafast bitrate=%d key-int-max=100000 "
                       "! video/x-h265,profile=main ! rtph265pay config-interval=-1 aggregate-mode=zero-latency" % kbps)
            else:
                enc = ("openh264enc bitrate=%d max-bitrate=%d rate-control=bitrate complexity=low gop-size=100000 "
                       "! video/x-h264,profile=constrained-baseline ! h264parse ! rtph264pay config-interval=-1 "
                       "aggregate-mode=zero-latency" % (kbps * 1000, kbps * 1000))
            if video.get("file"):
                # An H.264 file made beforehand (Matroska), sent at its own
                # pace: what a phone's hardware encoder would send, without
                # encoding here.
                parts.append("filesrc location=%s ! matroskademux ! h264parse ! clocksync ! rtph264pay "
                             "config-interval=-1 aggregate-mode=zero-latency pt=%d mtu=1200 ! application/x-rtp,"
                             "media=video,encoding-name=H264,payload=%d,clock-rate=90000 ! wrtc."
                             % (video["file"], pt, pt))
            else:
                # With "sent-pt" the packets leave with that payload type instead:
                # negotiated as `pt`, held back until connected, then changed.
                self.sent_pt = int(video.get("sent-pt", 0))
                self.rtp_caps = "application/x-rtp,media=video,encoding-name=%s,clock-rate=90000" % codec
                parts.append("videotestsrc is-live=true pattern=%s ! video/x-raw,format=I420,width=%d,height=%d,"
                             "framerate=%d/1 ! %s name=vpay pt=%d mtu=1200 ! capsfilter name=vcaps caps=%s,"
                             "payload=%d ! valve name=vgate drop=%s ! wrtc."
                             % (pattern, w, h, fps, enc, pt, self.rtp_caps, pt,
                                "true" if self.sent_pt else "false"))
        if audio:
            types = offered_types(offer, "audio", "OPUS")
            if not types:
                raise RuntimeError("the offer has no Opus")
            channels = int(audio.get("channels", 2))
            parts.append("audiotestsrc is-live=true wave=sine freq=%f volume=0.4 ! audio/x-raw,rate=48000,channels=%d "
                         "! opusenc frame-size=20 ! rtpopuspay pt=%d ! application/x-rtp,media=audio,"
                         "encoding-name=OPUS,payload=%d,clock-rate=48000 ! wrtc."
                         % (float(audio.get("hz", 1000)), channels, types[0], types[0]))
        desc = "webrtcbin name=wrtc bundle-policy=max-bundle " + " ".join(parts)
        self.pipe = Gst.parse_launch(desc)
        self.webrtc = self.pipe.get_by_name("wrtc")
        self.webrtc.connect("on-ice-candidate", self.on_candidate)
        self.webrtc.connect("notify::connection-state", self.on_state)
        self.webrtc.connect("notify::ice-gathering-state", self.on_gathering)
        self.pipe.set_state(Gst.State.PLAYING)

    def on_candidate(self, _element, mline, candidate):
        emit(t="cand", c=candidate, mline=mline)

    def on_gathering(self, element, _spec):
        if element.get_property("ice-gathering-state") == GstWebRTC.WebRTCICEGatheringState.COMPLETE:
            emit(t="gathered")

    def on_state(self, element, _spec):
        state = element.get_property("connection-state")
        emit(t="state", s=state.value_nick)
        if state == GstWebRTC.WebRTCPeerConnectionState.CONNECTED and self.sent_pt:
            GLib.idle_add(self.send_other_pt)

    def send_other_pt(self):
        pt, self.sent_pt = self.sent_pt, 0
        self.pipe.get_by_name("vcaps").set_property(
            "caps", Gst.Caps.from_string("%s,payload=%d" % (self.rtp_caps, pt)))
        self.pipe.get_by_name("vpay").set_property("pt", pt)
        self.pipe.get_by_name("vgate").set_property("drop", False)
        emit(t="sent-pt", v=pt)
        return False

    def offer(self, cmd):
        self.build(cmd["sdp"], cmd.get("send", {}))
        _, message = GstSdp.SDPMessage.new_from_text(cmd["sdp"])
        offer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.OFFER, message)
        promise = Gst.Promise.new()
        self.webrtc.emit("set-remote-description", offer, promise)
        promise.wait()
        promise = Gst.Promise.new()
        self.webrtc.emit("create-answer", None, promise)
        promise.wait()
        reply = promise.get_reply()
        answer = reply.get_value("answer") if reply else None
        if answer is None:
            raise RuntimeError("webrtcbin made no answer: %s" % (reply.to_string() if reply else "no reply"))
        promise = Gst.Promise.new()
        self.webrtc.emit("set-local-description", answer, promise)
        promise.wait()
        emit(t="answer", sdp=answer.sdp.as_text())

    def command(self, cmd):
        t = cmd.get("t")
        if t == "offer":
            self.offer(cmd)
        elif t == "cand":
            line = cmd["c"]
            if line.startswith("a="):
                line = line[2:]
            # One bundled transport: every candidate belongs to the first section.
            self.webrtc.emit("add-ice-candidate", 0, line)
        elif t == "close":
            if self.pipe:
                self.pipe.set_state(Gst.State.NULL)
            emit(t="closed")
        else:
            emit(t="error", v="unknown command " + str(t))


def main():
    Gst.init(None)
    loop = GLib.MainLoop()
    sender = Sender()

    def run(cmd):
        try:
            sender.command(cmd)
        except Exception as error:  # reported to the test, which fails on it
            emit(t="error", v="%s: %s" % (type(error).__name__, error))
        return False

    def read_stdin():
        for line in sys.stdin:
            line = line.strip()
            if line:
                GLib.idle_add(run, json.loads(line))
        GLib.idle_add(loop.quit)

    threading.Thread(target=read_stdin, daemon=True).start()
    emit(t="ready")
    loop.run()
    if sender.pipe:
        sender.pipe.set_state(Gst.State.NULL)


if __name__ == "__main__":
    main()
