#!/usr/bin/python3
# The aiortc side of the rtc tests: answers an offer, decodes the video,
# talks on data channels and sends PLIs. Commands arrive as JSON lines on
# stdin, events leave as JSON lines on stdout.
import asyncio
import hashlib
import json
import os
import sys
import threading
import time

from aiortc import RTCConfiguration, RTCPeerConnection, RTCSessionDescription
from aiortc.sdp import candidate_from_sdp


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


class Peer:
    def __init__(self, frame_dir):
        self.frame_dir = frame_dir
        self.reset_connection()

    def reset_connection(self):
        # No ICE servers: nothing may leave the test's namespaces.
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.frames = 0
        self.channels = {}
        self.echo = False
        self.slow_ms = 0
        self.received = {}
        self.video_receiver = None
        self.pc.on("connectionstatechange", self.on_state)
        self.pc.on("track", self.on_track)
        self.pc.on("datachannel", self.on_channel)

    def on_state(self):
        emit(t="state", s=self.pc.connectionState)

    def on_track(self, track):
        emit(t="track", kind=track.kind)
        for transceiver in self.pc.getTransceivers():
            if transceiver.receiver.track is track:
                self.video_receiver = transceiver.receiver
        asyncio.ensure_future(self.read_video(track))

    async def read_video(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:
                return
            plane = frame.planes[0]
            data = bytes(plane)
            rows = [data[y * plane.line_size:y * plane.line_size + frame.width] for y in range(frame.height)]
            luma = b"".join(rows)
            if self.frame_dir:
                name = os.path.join(self.frame_dir, "f-%05d.y" % self.frames)
                with open(name + ".part", "wb") as out:
                    out.write(luma)
                os.replace(name + ".part", name)
            emit(t="frame", n=self.frames, w=frame.width, h=frame.height,
                 idx=pattern_index(luma, frame.width, frame.height))
            self.frames += 1

    def on_channel(self, channel):
        self.channels[channel.label] = channel
        digest = hashlib.sha256()
        self.received[channel.label] = [0, digest]

        def on_message(message):
            if self.slow_ms:
                time.sleep(self.slow_ms / 1000.0)
            if isinstance(message, str):
                emit(t="text", label=channel.label, v=message)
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
        emit(t="dc-open", label=channel.label)

    async def command(self, cmd):
        t = cmd.get("t")
        if t == "offer":
            await self.pc.setRemoteDescription(RTCSessionDescription(sdp=cmd["sdp"], type="offer"))
            answer = await self.pc.createAnswer()
            await self.pc.setLocalDescription(answer)
            emit(t="answer", sdp=self.pc.localDescription.sdp)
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
            await self.video_receiver._send_rtcp_pli(int(cmd["ssrc"]))
            emit(t="pli-sent", at=time.monotonic())
        elif t == "echo":
            self.echo = bool(cmd.get("on", True))
            emit(t="ok", v="echo")
        elif t == "slow":
            self.slow_ms = int(cmd.get("ms", 0))
            if "rwnd" in cmd and self.pc.sctp is not None:
                # A smaller receive window keeps what is on the wire small.
                self.pc.sctp._advertised_rwnd = int(cmd["rwnd"])
            emit(t="ok", v="slow")
        elif t == "send-text":
            self.channels[cmd["label"]].send(cmd["v"])
        elif t == "send-binary":
            self.channels[cmd["label"]].send(bytes.fromhex(cmd["hex"]))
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
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    peer = Peer(frame_dir)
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
