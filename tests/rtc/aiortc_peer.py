#!/usr/bin/python3
# The aiortc side of the rtc tests: answers an offer, decodes the video,
# talks on data channels and sends PLIs; as a sender it answers a
# receive-only offer with a numbered H.264 test pattern and an Opus tone. Commands arrive as JSON lines on
# stdin, events leave as JSON lines on stdout.
#
#   aiortc_peer.py [frame folder [yuv]]
#
# With a folder each decoded picture is written there (its luma, or with
# "yuv" the whole yuv420p picture).
import asyncio
import fractions
import hashlib
import json
import math
import os
import sys
import threading
import time

import av
import numpy
from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc import rtcdtlstransport as aiortc_dtls
from aiortc import rtcrtpsender as aiortc_rtp_sender
from aiortc import rtcsctptransport as aiortc_sctp
from aiortc import rtp as aiortc_rtcp
from aiortc.codecs import h264 as aiortc_h264
from aiortc.codecs import opus as aiortc_opus
from aiortc.mediastreams import MediaStreamTrack
from aiortc.sdp import candidate_from_sdp
from aioice import ice as aioice_ice
from aioice import turn as aioice_turn

# Key frames only on request (and at the start), so that a requested one can
# be told from a scheduled one.
_make_encoder = aiortc_h264.create_encoder_context


def _encoder_without_schedule(*args, **kwargs):
    codec, hardware = _make_encoder(*args, **kwargs)
    codec.gop_size = 100000
    return codec, hardware


aiortc_h264.create_encoder_context = _encoder_without_schedule

# aiortc's H.264 encoder takes note of a PLI but does not act on it; opening
# the encoder afresh starts it with a key frame.
_encode_frame = aiortc_h264.H264Encoder._encode_frame


def _encode_frame_on_request(self, frame, force_keyframe):
    if force_keyframe:
        # A PLI (or several since the last frame) reached the encoder.
        emit(t="keyframe-forced", at=time.monotonic())
        self.codec = None
    return _encode_frame(self, frame, force_keyframe)


aiortc_h264.H264Encoder._encode_frame = _encode_frame_on_request

# Each picture-loss report as it reaches the sender, before the encoder's
# wait for its next picture.
_handle_rtcp = aiortc_rtp_sender.RTCRtpSender._handle_rtcp_packet


async def _handle_rtcp_reporting_pli(self, packet):
    if isinstance(packet, aiortc_rtcp.RtcpPsfbPacket) and packet.fmt == aiortc_rtcp.RTCP_PSFB_PLI:
        emit(t="pli-received", at=time.monotonic())
    return await _handle_rtcp(self, packet)


aiortc_rtp_sender.RTCRtpSender._handle_rtcp_packet = _handle_rtcp_reporting_pli

# aiortc decodes only 20 ms Opus packets; a browser takes every length (the
# Link sends 10 ms ones).
def _decode_any_length(self, encoded_frame):
    pcm = aiortc_opus.ffi.new("int16_t []", 5760 * 2)
    length = aiortc_opus.lib.opus_decode(self.decoder, encoded_frame.data, len(encoded_frame.data), pcm, 5760, 0)
    if length <= 0:
        return []
    frame = av.AudioFrame(format="s16", layout="stereo", samples=length)
    frame.planes[0].update(bytes(aiortc_opus.ffi.buffer(pcm, length * 4)))
    frame.pts = encoded_frame.timestamp
    frame.sample_rate = 48000
    frame.time_base = fractions.Fraction(1, 48000)
    return [frame]


aiortc_opus.OpusDecoder.decode = _decode_any_length

# aiortc's SCTP receiver hands on one message of an ordered stream for each
# chunk that reaches it once that stream's chunks no longer have consecutive
# TSNs (the chunks of another stream between them, as the Link's input and
# control channels send them): after a loss, the messages that came on
# meanwhile wait in the stream's reassembly, one going on with each later
# chunk, and a FORWARD TSN past them (for the input channel's abandoned
# messages) drops them unsent. A browser hands on every message that is in
# order at once.
_pop_messages = aiortc_sctp.InboundStream.pop_messages


def _pop_every_message(self):
    while True:
        messages = list(_pop_messages(self))
        if not messages:
            return
        yield from messages


aiortc_sctp.InboundStream.pop_messages = _pop_every_message

# A browser that cannot decode what it receives before its first picture
# (the key frame or its parameter sets were lost, say while its DTLS
# handshake was still ending) asks the sender for a key frame, and again while
# it waits; aiortc asks only when its jitter buffer overflows. The peer sets
# `ask_keyframe` once it has a video receiver (the decoder runs in a thread
# of its own).
ask_keyframe = None
KEYFRAME_ASK_SPACING = 0.25


def _decode_asking_for_keyframe(self, encoded_frame):
    try:
        packet = av.Packet(encoded_frame.data)
        packet.pts = encoded_frame.timestamp
        packet.time_base = aiortc_h264.VIDEO_TIME_BASE
        frames = self.codec.decode(packet)
    except av.AVError:
        frames = None
    if frames:
        self.pictures = True
    elif frames is None and not getattr(self, "pictures", False) and ask_keyframe is not None:
        now = time.monotonic()
        if now - getattr(self, "asked_at", -1.0) >= KEYFRAME_ASK_SPACING:
            self.asked_at = now
            ask_keyframe()
    return frames or []


aiortc_h264.H264Decoder.decode = _decode_asking_for_keyframe

# The encoder's target, set from a peer's REMB, is reported to the test.
_target = aiortc_h264.H264Encoder.target_bitrate


def _set_target(self, bitrate):
    _target.fset(self, bitrate)
    emit(t="target-bitrate", v=bitrate)


aiortc_h264.H264Encoder.target_bitrate = property(_target.fget, _set_target)


# Every RTP packet that arrives, before aiortc parses it: which carry the
# playout-delay extension (one-byte form, id 6) and with what bounds.
extension_counts = {}


# When the first packet of each RTP timestamp of the connection's video
# arrived (the last few hundred; one video stream), so that a decoded
# picture can tell how long it took from the wire to the decoder's output.
first_arrival = {}


def note_extensions(data):
    if len(data) < 12:
        return
    pt = data[1] & 0x7F
    if 96 <= pt <= 127:
        stamp = int.from_bytes(data[4:8], "big")
        if stamp not in first_arrival:
            first_arrival[stamp] = time.monotonic()
            if len(first_arrival) > 512:
                first_arrival.pop(next(iter(first_arrival)))
    counts = extension_counts.setdefault(pt, {"with": 0, "without": 0, "bounds": []})
    found = None
    if data[0] & 0x10:
        pos = 12 + 4 * (data[0] & 0x0F)
        profile = data[pos:pos + 2]
        length = int.from_bytes(data[pos + 2:pos + 4], "big") * 4
        ext = data[pos + 4:pos + 4 + length]
        i = 0
        while profile == b"\xbe\xde" and i < len(ext):
            if ext[i] == 0:
                i += 1
                continue
            ident, size = ext[i] >> 4, (ext[i] & 0x0F) + 1
            if ident == 15:
                break
            value = ext[i + 1:i + 1 + size]
            if ident == 6 and size == 3:
                found = [(value[0] << 4) | (value[1] >> 4), ((value[1] & 0x0F) << 8) | value[2]]
            i += 1 + size
    if found is None:
        counts["without"] += 1
    else:
        counts["with"] += 1
        if found not in counts["bounds"]:
            counts["bounds"].append(found)


# Every ICE socket takes up to 8 MB (aioice sets each one's receive buffer
# from this size, 256 kB by default): on a busy machine this Python peer
# falls behind the network for a second or more, and the default (about
# 0.5 s of a 720p stream) would drop what came meanwhile before aiortc read
# it.
aioice_turn.UDP_SOCKET_BUFFER_SIZE = 4 << 20

_handle_rtp_data = aiortc_dtls.RTCDtlsTransport._handle_rtp_data


async def _handle_rtp_data_noting(self, data, arrival_time_ms):
    note_extensions(data)
    await _handle_rtp_data(self, data, arrival_time_ms)


aiortc_dtls.RTCDtlsTransport._handle_rtp_data = _handle_rtp_data_noting


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def pattern_index(data, width, height):
    """The frame index the test picture carries in its first row of blocks."""
    if width < 12 * 16 or height < 16:
        return -1
    index = 0
    for bit in range(12):
        v = data[8 * width + bit * 16 + 8]
        if v > 160:
            index |= 1 << bit
        elif v > 90:
            return -1
    return index


def grid_cells(frame):
    """Y, U and V at the centres of an 8 x 4 grid of the picture, row by
    row (the Link tests' grid picture has one colour per cell)."""
    if frame.format.name not in ("yuv420p", "yuvj420p"):
        return []
    planes = [bytes(p) for p in frame.planes[:3]]
    sizes = [p.line_size for p in frame.planes[:3]]
    out = []
    for row in range(4):
        for column in range(8):
            x = (2 * column + 1) * frame.width // 16
            y = (2 * row + 1) * frame.height // 8
            out.append([planes[0][y * sizes[0] + x], planes[1][(y // 2) * sizes[1] + x // 2],
                        planes[2][(y // 2) * sizes[2] + x // 2]])
    return out


def pattern_luma(index, width, height):
    """The test picture of tests/rtc/test_pattern.cpp: frame `index`."""
    col = numpy.arange(width, dtype=numpy.int32)[None, :]
    row = numpy.arange(height, dtype=numpy.int32)[:, None]
    v = (40 + ((col + 2 * index) % width) * 120 // width + (row * 60 // height)
         + ((((col + index) // 32) + (row // 32)) % 2) * 20)
    y = v.astype(numpy.uint8)
    for bit in range(12):
        y[0:16, bit * 16:bit * 16 + 16] = 235 if (index >> bit) & 1 else 16
    return y


class PatternTrack(MediaStreamTrack):
    kind = "video"

    def __init__(self, width, height, fps):
        super().__init__()
        self.width, self.height, self.fps = width, height, fps
        self.index = 0
        self.start = None
        self.chroma = numpy.full((height // 2, width), 128, dtype=numpy.uint8)

    async def recv(self):
        if self.start is None:
            self.start = time.monotonic()
        due = self.start + self.index / self.fps
        delay = due - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        y = pattern_luma(self.index, self.width, self.height)
        frame = av.VideoFrame.from_ndarray(numpy.concatenate([y, self.chroma]), format="yuv420p")
        frame.pts = self.index * 90000 // self.fps
        frame.time_base = fractions.Fraction(1, 90000)
        self.index += 1
        return frame


class ToneTrack(MediaStreamTrack):
    kind = "audio"

    def __init__(self, hz, channels):
        super().__init__()
        self.hz, self.channels = hz, channels
        self.sent = 0
        self.start = None

    async def recv(self):
        samples = 960  # 20 ms at 48 kHz
        if self.start is None:
            self.start = time.monotonic()
        delay = self.start + self.sent / 48000 - time.monotonic()
        if delay > 0:
            await asyncio.sleep(delay)
        t = (numpy.arange(samples) + self.sent) / 48000.0
        wave = (numpy.sin(2 * math.pi * self.hz * t) * 12000).astype(numpy.int16)
        data = numpy.repeat(wave, self.channels).reshape(1, -1)
        frame = av.AudioFrame.from_ndarray(data, format="s16", layout="mono" if self.channels == 1 else "stereo")
        frame.sample_rate = 48000
        frame.pts = self.sent
        frame.time_base = fractions.Fraction(1, 48000)
        self.sent += samples
        return frame


class Peer:
    def __init__(self, frame_dir, whole=False):
        self.frame_dir = frame_dir
        # Whole pictures (yuv420p: luma, then both chroma planes) in place of
        # the luma alone.
        self.whole = whole
        self.reset_connection()

    def reset_connection(self):
        first_arrival.clear()
        # No ICE servers: nothing may leave the test's namespaces.
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.frames = 0
        self.channels = {}
        self.echo = False
        self.slow_ms = 0
        self.received = {}
        # A file fetched by ranges over a channel (the "fetch" command).
        self.fetching = None
        self.file_size = {}
        self.video_receiver = None
        self.bars = None
        self.listen = []
        self.pc.on("connectionstatechange", self.on_state)
        self.pc.on("track", self.on_track)
        self.pc.on("datachannel", self.on_channel)

    def on_state(self):
        emit(t="state", s=self.pc.connectionState)

    def on_track(self, track):
        emit(t="track", kind=track.kind)
        mid = None
        for transceiver in self.pc.getTransceivers():
            if transceiver.receiver.track is track:
                mid = transceiver.mid
                if track.kind == "video":
                    self.video_receiver = transceiver.receiver
                    self.arm_keyframe_ask()
        if track.kind == "audio":
            asyncio.ensure_future(self.read_audio(track, mid))
        else:
            asyncio.ensure_future(self.read_video(track))

    def arm_keyframe_ask(self):
        global ask_keyframe
        loop = asyncio.get_event_loop()
        receiver = self.video_receiver

        async def ask():
            streams = getattr(receiver, "_RTCRtpReceiver__remote_streams", {})
            for ssrc in list(streams):
                await receiver._send_rtcp_pli(ssrc)
                emit(t="keyframe-asked", at=time.monotonic())

        ask_keyframe = lambda: loop.call_soon_threadsafe(lambda: asyncio.ensure_future(ask()))

    async def read_audio(self, track, mid):
        """Reports the strongest frequency of each half second received."""
        pending = []
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            samples = frame.to_ndarray().reshape(-1, len(frame.layout.channels))[:, 0]
            pending.append(samples.astype(numpy.float64))
            if sum(len(p) for p in pending) * 2 < frame.sample_rate:
                continue
            block = numpy.concatenate(pending)
            pending = []
            window = numpy.hanning(len(block))
            spectrum = numpy.abs(numpy.fft.rfft(block * window))
            peak = int(numpy.argmax(spectrum[1:])) + 1
            level = float(numpy.sqrt(numpy.mean(block * block)))
            # The amplitude of each tone asked for by "listen", as a
            # fraction of full scale.
            t = numpy.arange(len(block)) / frame.sample_rate
            tones = {str(int(hz)): float(2 * abs(numpy.sum(block * window * numpy.exp(-2j * math.pi * hz * t)))
                                         / numpy.sum(window) / 32768.0) for hz in self.listen}
            emit(t="pitch", mid=mid, hz=peak * frame.sample_rate / len(block), level=level, tones=tones)

    def rtp_stamp(self, frame):
        """The RTP timestamp the picture came with: aiortc counts a
        picture's pts from the timestamp of the first whole frame its video
        receiver put together (audio has a mapper of its own), or -1."""
        mapper = getattr(self.video_receiver, "_RTCRtpReceiver__timestamp_mapper", None)
        origin = getattr(mapper, "_origin", None)
        if origin is None or frame.pts is None:
            return -1
        return (origin + frame.pts) & 0xFFFFFFFF

    async def read_video(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            # When the decoder gave the picture (this machine's monotonic
            # clock, as "pli-sent" has it).
            decoded_at = time.monotonic()
            plane = frame.planes[0]
            data = bytes(plane)
            if self.bars is not None:
                # Only the bars: a friend that keeps up with 1080p60.
                self.read_bars(data, plane.line_size, frame.width, frame.height)
                stamp = self.rtp_stamp(frame)
                arrived = first_arrival.get(stamp)
                emit(t="frame", n=self.frames, w=frame.width, h=frame.height, key=bool(frame.key_frame), at=decoded_at,
                     rtp=stamp, wire_ms=(decoded_at - arrived) * 1000.0 if arrived else -1)
                self.frames += 1
                continue
            rows = [data[y * plane.line_size:y * plane.line_size + frame.width] for y in range(frame.height)]
            luma = b"".join(rows)
            if self.frame_dir:
                name = os.path.join(self.frame_dir, "f-%05d.%s" % (self.frames, "yuv" if self.whole else "y"))
                with open(name + ".part", "wb") as out:
                    out.write(frame.to_ndarray(format="yuv420p").tobytes() if self.whole else luma)
                os.replace(name + ".part", name)
            emit(t="frame", n=self.frames, w=frame.width, h=frame.height,
                 idx=pattern_index(luma, frame.width, frame.height), key=bool(frame.key_frame),
                 cells=grid_cells(frame), at=decoded_at, rtp=self.rtp_stamp(frame))
            self.frames += 1

    def read_bars(self, luma, stride, width, height):
        """The time bars (32 cells of width / 32 pixels, white 1, most
        significant first: the low 32 bits of the milliseconds since 1970)
        at the top of the picture and at the fraction of its height given
        with "bars", each against this machine's clock on arrival."""
        now = int(time.time() * 1000) & 0xFFFFFFFF
        cell = width // 32
        for name, row in (("top", 24),
                          ("game", int(self.bars["game"] * height))):
            if row >= height:
                continue
            bits = 0
            for i in range(32):
                bits = (bits << 1) | (1 if luma[row * stride + i * cell + cell // 2] > 125 else 0)
            late = (now - bits) & 0xFFFFFFFF
            if late < 10000:
                self.bars[name + "_ms"].append(late)
        self.bars["frames"] += 1
        if self.bars["first_at"] is None:
            self.bars["first_at"] = time.monotonic()
        self.bars["last_at"] = time.monotonic()

    def on_channel(self, channel):
        self.channels[channel.label] = channel
        digest = hashlib.sha256()
        self.received[channel.label] = [0, digest]

        def on_message(message):
            if self.slow_ms:
                time.sleep(self.slow_ms / 1000.0)
            if isinstance(message, str):
                try:
                    opening = json.loads(message)
                except ValueError:
                    opening = None
                if isinstance(opening, dict) and "size" in opening and "err" not in opening:
                    self.file_size[channel.label] = int(opening["size"])
                emit(t="text", label=channel.label, v=message)
                if self.fetching is not None and self.fetching["label"] == channel.label \
                        and isinstance(opening, dict) and "err" in opening:
                    self.fetching["errors"].append(opening)
                    self.fetch_done_request(channel)
            elif self.fetching is not None and self.fetching["label"] == channel.label:
                self.fetch_chunk(channel, message)
            else:
                state = self.received[channel.label]
                state[0] += len(message)
                state[1].update(message)
                emit(t="binary", label=channel.label, len=len(message), total=state[0],
                     sha=state[1].hexdigest(), head=message[:16].hex())
            if self.echo:
                channel.send(message)

        channel.on("message", on_message)
        channel.on("close", lambda: emit(t="dc-close", label=channel.label))
        emit(t="dc-open", label=channel.label, ordered=channel.ordered,
             maxRetransmits=channel.maxRetransmits)

    def fetch_next(self, channel):
        """Asks for the next ranges while fewer than "depth" are on their
        way; reports once every range came."""
        f = self.fetching
        size = self.file_size.get(f["label"], 0)
        while len(f["inflight"]) < f["depth"] and f["todo"]:
            r, o, n = f["todo"].pop(0)
            channel.send(json.dumps({"r": r, "o": o, "n": n}, separators=(",", ":")))
            f["inflight"].append([r, o, min(o + n, size)])
        if not f["inflight"] and not f["todo"]:
            if f["out"] is not None:
                f["out"].close()
            emit(t="fetched", label=f["label"], bytes=f["bytes"], chunks=f["chunks"], max=f["max"],
                 bad=f["bad"], errors=f["errors"], sha=f["sha"].hexdigest(),
                 ms=(time.monotonic() - f["start"]) * 1000.0)
            self.fetching = None

    def fetch_done_request(self, channel):
        if self.fetching["inflight"]:
            self.fetching["inflight"].pop(0)
        self.fetch_next(channel)

    def fetch_chunk(self, channel, message):
        """One chunk: its header must name the range in flight, the next
        offset, two zero bytes and the length of the data behind it."""
        f = self.fetching
        data = message[16:]
        current = f["inflight"][0] if f["inflight"] else None
        if len(message) < 16 or current is None:
            f["bad"] += 1
            return
        rid = int.from_bytes(message[0:4], "big")
        offset = int.from_bytes(message[4:12], "big")
        length = int.from_bytes(message[14:16], "big")
        if rid != current[0] or offset != current[1] or message[12:14] != b"\0\0" or length != len(data) \
                or offset + length > current[2]:
            f["bad"] += 1
            emit(t="bad-chunk", r=rid, o=offset, n=length, want=current)
            return
        f["chunks"] += 1
        if f["chunks"] == 1:
            emit(t="fetch-first")
        f["max"] = max(f["max"], length)
        f["bytes"] += length
        f["sha"].update(data)
        if f["out"] is not None:
            f["out"].write(data)
        current[1] += length
        if current[1] >= current[2]:
            self.fetch_done_request(channel)

    async def command(self, cmd):
        t = cmd.get("t")
        if t == "offer":
            await self.pc.setRemoteDescription(RTCSessionDescription(sdp=cmd["sdp"], type="offer"))
            send = cmd.get("send", {})
            if "video" in send:
                v = send["video"]
                self.pc.addTrack(PatternTrack(int(v["w"]), int(v["h"]), int(v.get("fps", 30))))
            if "audio" in send:
                a = send["audio"]
                self.pc.addTrack(ToneTrack(float(a.get("hz", 1000)), int(a.get("channels", 2))))
            answer = await self.pc.createAnswer()
            await self.pc.setLocalDescription(answer)
            sdp = self.pc.localDescription.sdp
            if "max_message_size" in cmd:
                # What the offerer reads of this side's limit.
                lines = [line for line in sdp.split("\r\n") if not line.startswith("a=max-message-size:")]
                at = next(i for i, line in enumerate(lines) if line.startswith("a=sctp-port:"))
                lines.insert(at + 1, "a=max-message-size:%d" % int(cmd["max_message_size"]))
                sdp = "\r\n".join(lines)
            emit(t="answer", sdp=sdp)
        elif t == "cand":
            line = cmd["c"]
            if line.startswith("candidate:"):
                line = line[len("candidate:"):]
            candidate = candidate_from_sdp(line)
            candidate.sdpMid = cmd.get("mid")
            await self.pc.addIceCandidate(candidate)
        elif t == "pli":
            if self.video_receiver is None:
                emit(t="error", v="no video receiver")
                return
            # "count" PLIs "spacing_ms" apart: a friend that floods them.
            for i in range(int(cmd.get("count", 1))):
                if i:
                    await asyncio.sleep(float(cmd.get("spacing_ms", 0)) / 1000.0)
                await self.video_receiver._send_rtcp_pli(int(cmd["ssrc"]))
                emit(t="pli-sent", at=time.monotonic())
        elif t == "bars":
            # From now on the time bars of each picture are read ("game": the
            # game bar's row as a fraction of the height); "report" hands
            # over what was read and starts again.
            if cmd.get("report"):
                b = self.bars or {}
                span = (b.get("last_at") or 0) - (b.get("first_at") or 0)
                emit(t="bars", top=b.get("top_ms", []), game=b.get("game_ms", []),
                     fps=(b.get("frames", 1) - 1) / span if span > 0 else 0)
            self.bars = {"game": float(cmd.get("game", 0.5)), "top_ms": [], "game_ms": [], "frames": 0,
                         "first_at": None, "last_at": None}
            if not cmd.get("report"):
                emit(t="ok", v="bars")
        elif t == "listen":
            # From now on each pitch report also holds these tones' amplitudes.
            self.listen = [float(hz) for hz in cmd.get("hz", [])]
            emit(t="ok", v="listen")
        elif t == "consent":
            # The seconds between this side's consent checks (RFC 7675,
            # aioice's 5 by default): six unanswered in a row end the
            # connection, so the other side going silent shows that much
            # sooner. Taken from the next check on.
            aioice_ice.CONSENT_INTERVAL = float(cmd["interval"])
            emit(t="ok", v="consent")
        elif t == "echo":
            self.echo = bool(cmd.get("on", True))
            emit(t="ok", v="echo")
        elif t == "slow":
            self.slow_ms = int(cmd.get("ms", 0))
            if "rwnd" in cmd and self.pc.sctp is not None:
                # A smaller receive window keeps what is on the wire small.
                self.pc.sctp._advertised_rwnd = int(cmd["rwnd"])
            emit(t="ok", v="slow")
        elif t == "extensions":
            counts = extension_counts.get(int(cmd["pt"]), {"with": 0, "without": 0, "bounds": []})
            emit(t="extensions", pt=int(cmd["pt"]), **counts)
        elif t == "fetch":
            # Fetches ranges [id, offset, length] one after the other, with
            # "depth" of them asked for at a time, or with "whole" the file
            # the channel named in ranges of "n" bytes; "out" keeps a copy.
            label = cmd.get("label", "file")
            ranges = cmd.get("ranges")
            if cmd.get("whole"):
                n = int(cmd.get("n", 1048576))
                size = self.file_size.get(label, 0)
                ranges = [[i + 1, o, n] for i, o in enumerate(range(0, size, n))]
            self.fetching = {"label": label, "todo": [list(r) for r in ranges], "inflight": [],
                             "depth": int(cmd.get("depth", 1)), "chunks": 0, "max": 0, "bytes": 0, "bad": 0,
                             "errors": [], "sha": hashlib.sha256(), "start": time.monotonic(),
                             "out": open(cmd["out"], "wb") if cmd.get("out") else None}
            self.fetch_next(self.channels[label])
        elif t == "send-text":
            self.channels[cmd["label"]].send(cmd["v"])
        elif t == "send-binary":
            self.channels[cmd["label"]].send(bytes.fromhex(cmd["hex"]))
        elif t == "pads":
            # A pad held in a browser: "n" pad messages at "hz" on the
            # "input" channel, on this side's own clock (late ones go at
            # once, so the rate holds over the whole stream). Message i
            # has buttons "b" and the left stick x at "a0" + i * "step";
            # "t" is this side's clock in milliseconds.
            channel = self.channels[cmd.get("label", "input")]
            n, hz = int(cmd["n"]), float(cmd.get("hz", 60))
            a0, step = float(cmd.get("a0", 0.2)), float(cmd.get("step", 0.0))
            start = time.monotonic()
            sent_at = []
            for i in range(n):
                wait = start + i / hz - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                now = time.monotonic()
                channel.send(json.dumps({"type": "pad", "b": int(cmd.get("b", 1)), "a": [a0 + i * step, 0, 0, 0],
                                         "t": now * 1000.0}, separators=(",", ":")))
                sent_at.append(now)
            gaps = [b - a for a, b in zip(sent_at, sent_at[1:])]
            emit(t="pads-sent", n=n, span_ms=(sent_at[-1] - sent_at[0]) * 1000.0 if n else 0,
                 max_gap_ms=max(gaps) * 1000.0 if gaps else 0)
        elif t == "close-channel":
            self.channels[cmd["label"]].close()
            emit(t="ok", v="close-channel")
        elif t == "wait-sender-report":
            # The receiver's remote-outbound statistics come from the
            # sender reports it has had.
            deadline = time.monotonic() + float(cmd.get("timeout", 15))
            while time.monotonic() < deadline:
                if self.video_receiver is not None:
                    stats = await self.video_receiver.getStats()
                    for s in stats.values():
                        if s.type == "remote-outbound-rtp":
                            emit(t="sender-report", packets=s.packetsSent, bytes=s.bytesSent)
                            return
                await asyncio.sleep(0.1)
            emit(t="sender-report", packets=-1, bytes=-1)
        elif t == "close":
            await self.pc.close()
            emit(t="closed")
        elif t == "new":
            await self.pc.close()
            self.reset_connection()
            emit(t="ok", v="new")
        else:
            emit(t="error", v="unknown command " + str(t))


def main():
    frame_dir = sys.argv[1] if len(sys.argv) > 1 else ""
    whole = len(sys.argv) > 2 and sys.argv[2] == "yuv"
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    peer = Peer(frame_dir, whole)
    done = loop.create_future()

    commands = asyncio.Queue()

    def read_stdin():
        for line in sys.stdin:
            line = line.strip()
            if line:
                loop.call_soon_threadsafe(commands.put_nowait, json.loads(line))
        loop.call_soon_threadsafe(commands.put_nowait, None)

    async def run():
        # One command after the other, in the order they came.
        while True:
            cmd = await commands.get()
            if cmd is None:
                done.set_result(True)
                return
            try:
                await peer.command(cmd)
            except Exception as error:  # reported to the test, which fails on it
                emit(t="error", v="%s: %s" % (type(error).__name__, error))

    threading.Thread(target=read_stdin, daemon=True).start()
    asyncio.ensure_future(run())
    emit(t="ready")
    loop.run_until_complete(done)
    loop.run_until_complete(peer.pc.close())


if __name__ == "__main__":
    main()
