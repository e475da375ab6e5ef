#!/usr/bin/python3
"""Test WHIP endpoints of the Stage, over https with the test CA's
certificate: POST /main and POST /voice take an SDP offer with the bearer
token and answer it with aiortc; DELETE of a resource ends that session.
The received picture is decoded and the received sound's strongest tone is
reported.

JSON lines. Events: "listening" (port); "post" (leg, auth, ctype, n);
"delete" (path, auth); "frame" (leg, w, h, n: the first and every 30th);
"tone" (leg, hz, rms, tones: each second of sound, its strongest frequency,
its level and the amplitude of each tone asked for by "listen", the strongest
within 1 percent of it and 5 Hz at least, as a fraction of full scale);
"state" (leg, v).
Commands: {"t": "token", "v": text} the token expected (default "stage-key");
{"t": "script", "leg": "main"|"voice", "replies": [...]}, consumed one per
POST, each "201" (relative Location), "201-noloc", "201-abs" (Location on
another host), "200", "500", "bad" (201 with a body that is no SDP) or
"silent" (no answer for 11 s); without a script every POST gets "201";
{"t": "listen", "hz": [...]} the tones measured from the next second on."""
import argparse
import asyncio
import json
import math
import os
import ssl
import sys

import numpy
from aiohttp import web
from aiortc import RTCPeerConnection, RTCSessionDescription
from aiortc.mediastreams import MediaStreamError

# The aiortc peer's decoder, which takes the Link's 10 ms Opus packets.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "rtc"))
import aiortc_peer  # noqa: E402,F401


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Endpoints:
    def __init__(self):
        self.token = "stage-key"
        self.scripts = {"main": [], "voice": []}
        self.sessions = {}
        self.posts = 0
        self.listen = []

    async def read_video(self, leg, track):
        n = 0
        while True:
            try:
                frame = await track.recv()
            except MediaStreamError:
                return
            n += 1
            if n == 1 or n % 30 == 0:
                emit(t="frame", leg=leg, w=frame.width, h=frame.height, n=n)

    async def read_audio(self, leg, track):
        samples = []
        rate = 48000
        while True:
            try:
                frame = await track.recv()
            except MediaStreamError:
                return
            rate = frame.sample_rate
            data = frame.to_ndarray().astype(numpy.float32).reshape(-1) / 32768.0
            channels = len(frame.layout.channels)
            samples.append(data.reshape(-1, channels).mean(axis=1))
            if sum(len(s) for s in samples) >= rate:
                block = numpy.concatenate(samples)[:rate]
                samples = []
                window = numpy.hanning(len(block))
                spectrum = numpy.abs(numpy.fft.rfft(block * window))
                hz = float(numpy.argmax(spectrum[20:]) + 20) * rate / len(block)
                # The host's sound follows the game's clock through a
                # resampler within 0.3 percent of 1: a tone is looked for a
                # few hertz either side.
                scale = 2.0 / numpy.sum(window)
                bin_hz = rate / len(block)
                tones = {}
                for f in self.listen:
                    band = max(5.0, f * 0.01)
                    lo, hi = int(math.floor((f - band) / bin_hz)), int(math.ceil((f + band) / bin_hz))
                    tones[str(int(f))] = float(numpy.max(spectrum[lo:hi + 1]) * scale)
                emit(t="tone", leg=leg, hz=round(hz), rms=float(numpy.sqrt(numpy.mean(block * block))), tones=tones)

    async def post(self, request):
        leg = request.match_info["leg"]
        self.posts += 1
        n = self.posts
        auth = request.headers.get("Authorization", "")
        ctype = request.headers.get("Content-Type", "")
        emit(t="post", leg=leg, auth=auth, ctype=ctype, n=n)
        if auth != "Bearer " + self.token:
            return web.Response(status=401)
        if ctype != "application/sdp":
            return web.Response(status=415)
        offer = await request.text()
        script = self.scripts.get(leg, [])
        reply = script.pop(0) if script else "201"
        if reply == "silent":
            await asyncio.sleep(11)
            return web.Response(status=500)
        if reply in ("200", "500"):
            return web.Response(status=int(reply), text="refused")
        if reply == "bad":
            return web.Response(status=201, text="not an answer", content_type="application/sdp")
        pc = RTCPeerConnection()
        self.sessions[str(n)] = pc

        @pc.on("track")
        def on_track(track):
            if track.kind == "video":
                asyncio.ensure_future(self.read_video(leg, track))
            else:
                asyncio.ensure_future(self.read_audio(leg, track))

        @pc.on("connectionstatechange")
        def on_state():
            emit(t="state", leg=leg, v=pc.connectionState)

        await pc.setRemoteDescription(RTCSessionDescription(sdp=offer, type="offer"))
        await pc.setLocalDescription(await pc.createAnswer())
        headers = {}
        if reply == "201":
            headers["Location"] = "/resource/%d" % n
        elif reply == "201-abs":
            headers["Location"] = "https://elsewhere.invalid/resource/%d" % n
        return web.Response(status=201, text=pc.localDescription.sdp, content_type="application/sdp",
                            headers=headers)

    async def delete(self, request):
        emit(t="delete", path=request.path, auth=request.headers.get("Authorization", ""))
        pc = self.sessions.pop(request.match_info["n"], None)
        if pc is not None:
            await pc.close()
        return web.Response(status=200)

    def command(self, cmd):
        if cmd.get("t") == "token":
            self.token = cmd["v"]
        elif cmd.get("t") == "script":
            self.scripts[cmd["leg"]] = list(cmd["replies"])
        elif cmd.get("t") == "listen":
            self.listen = [float(hz) for hz in cmd["hz"]]
        emit(t="ok", v=cmd.get("t"))


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    endpoints = Endpoints()
    app = web.Application()
    app.router.add_post("/{leg}", endpoints.post)
    app.router.add_delete("/resource/{n}", endpoints.delete)
    runner = web.AppRunner(app)
    await runner.setup()
    site = web.TCPSite(runner, args.host, 0, ssl_context=context)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    emit(t="listening", port=port)
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        try:
            endpoints.command(json.loads(line))
        except (ValueError, KeyError) as error:
            emit(t="error", v=str(error))
    for pc in list(endpoints.sessions.values()):
        await pc.close()
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
