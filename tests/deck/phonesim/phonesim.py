#!/usr/bin/python3
"""The test phone: a Deck client driven over its standard input.

Each input line is one JSON command; each output line one JSON event. The
protocol's values (direction marks, labels) come from the file the build
generates from deck/deckprotocol.h, named by the first argument. The phone
seals and opens frames with its own counters and its own HMAC code, so a
test that passes proves the PC's arithmetic rather than repeating it.

Commands ("op"):
  connect  name, url, [local] (source address), [deaf] (never read again)
  send     name, text                 a raw text frame
  binary   name, size                 a binary frame of that many bytes
  key      name, key (base64url)      session key; both counters from 0
  cmd      name, a, [id], [args]      a sealed "cmd" of action "a" with the
                                      members of "args" (and "id" when given)
  seal     name, inner, [how]         a sealed frame, forged when "how" is
           one of: replay, p_changed, q_skipped, q_string, m_short,
           m_plus, m_slash, pc_mark, extra
  pingevery name, ms                  a ping every ms milliseconds, as a
                                      phone keeping its line alive does
  pair     name, device, [uri] (the pairing URI: its code and key; [nocode]
           leaves the code out) or [code] with [typedkey] (base64url; a
           typed code), [deviceName],
           [kind], [app], [extra] (members added to the message as they are)
  auth     name, device, [token] (base64url; else the one kept from this
           device's pairing), [how] ("mac_short", "mac_wrong"), [kind],
           [app], [extra]
  close    name, [code]
  preview  name, [start] (members added to the "rtc-start" sent, which has
           no "kind" otherwise), [pictures] (a folder)
           asks for the PC's preview on the connection and plays the phone's
           WebRTC end with aiortc: the "rtc-offer" that comes is answered with
           a sealed "rtc-answer", every "rtc-cand" is applied in the order it
           came, and each decoded picture is reported; the first one, and
           the next one after each "snap", is written into the folder as
           PNG (RGB from BT.709 limited range)
  snap     name                       the next decoded picture as PNG
  quit
Events ("ev"): open, failed, frame (text, at, and for a sealed frame q,
inner and ok), closed (code, reason, at), paired (device, token, smac_ok)
and authed (device, smac_ok) once the answer was checked and the session key
set, both counters from 0; for the preview: answered, rtc_state (s),
picture (n, w, h, key, at, and png when it was written) and rtc_error
(error).

"pair" and "auth" use the nonce of the connection's hello. The phone unmasks
"tokenx" and checks "smac" with its own code and keeps the token per device
for later "auth" commands.
"""

import asyncio
import base64
import hashlib
import hmac
import json
import sys
import os
import time
import urllib.parse

import websockets

PROTO = {}
TOKENS = {}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def mac(key, mark, seq, payload):
    return hmac.new(key, mark.encode() + str(seq).encode() + payload.encode(), hashlib.sha256).digest()


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Phone:
    def __init__(self, name):
        self.name = name
        self.ws = None
        self.key = None
        self.send_seq = 0
        self.recv_seq = 0
        self.last_sealed = None
        self.nonce = None
        self.pending = None
        self.preview = None

    def labelled(self, label, key, cnonce):
        return hmac.new(key, PROTO[label].encode() + self.nonce + cnonce, hashlib.sha256).digest()

    def answered(self, obj):
        """Checks a plain "paired" or "authed" against the request sent."""
        pending, self.pending = self.pending, None
        cnonce = pending["cnonce"]
        if obj.get("t") == "paired":
            mask = self.labelled("kPairMaskLabel", pending["maskkey"], cnonce)
            tokenx = b64url_decode(obj.get("tokenx", ""))
            token = bytes(a ^ b for a, b in zip(tokenx, mask)) if len(tokenx) == 32 else b""
        else:
            token = pending["token"]
        smac_ok = (len(token) == 32 and hmac.compare_digest(
            b64url_decode(obj.get("smac", "")), self.labelled("kServerProofLabel", token, cnonce)))
        if smac_ok:
            self.key = self.labelled("kSessionLabel", token, cnonce)
            self.send_seq = 0
            self.recv_seq = 0
            if obj.get("t") == "paired":
                TOKENS[pending["device"]] = token
        event = {"ev": obj["t"], "name": self.name, "device": pending["device"], "smac_ok": smac_ok}
        if obj.get("t") == "paired":
            event["token"] = b64url(token)
        emit(**event)

    def pair_message(self, cmd):
        cnonce = os.urandom(16)
        msg = {"t": "pair", "device": cmd["device"], "cnonce": b64url(cnonce)}
        if cmd.get("uri"):
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(cmd["uri"]).query)
            msg["code"] = query["c"][0]
            maskkey = b64url_decode(query["k"][0])
        else:
            msg["manual"] = True
            if "code" in cmd:
                msg["code"] = cmd["code"]
            maskkey = b64url_decode(cmd.get("typedkey", ""))
        for key, member in (("deviceName", "deviceName"), ("kind", "kind"), ("app", "app")):
            if key in cmd:
                msg[member] = cmd[key]
        if cmd.get("nocode"):
            msg.pop("code", None)
        msg.update(cmd.get("extra", {}))
        self.pending = {"device": cmd["device"], "cnonce": cnonce, "maskkey": maskkey}
        return json.dumps(msg, separators=(",", ":"))

    def auth_message(self, cmd):
        cnonce = os.urandom(16)
        token = b64url_decode(cmd["token"]) if "token" in cmd else TOKENS.get(cmd["device"], b"")
        mac_bytes = self.labelled("kAuthLabel", token, cnonce)
        if cmd.get("how") == "mac_short":
            mac_bytes = mac_bytes[:31]
        elif cmd.get("how") == "mac_wrong":
            mac_bytes = bytes([mac_bytes[0] ^ 1]) + mac_bytes[1:]
        msg = {"t": "auth", "device": cmd["device"], "cnonce": b64url(cnonce), "mac": b64url(mac_bytes)}
        for key in ("kind", "app"):
            if key in cmd:
                msg[key] = cmd[key]
        msg.update(cmd.get("extra", {}))
        self.pending = {"device": cmd["device"], "cnonce": cnonce, "token": token}
        return json.dumps(msg, separators=(",", ":"))

    def seal(self, inner, how=None):
        seq = self.send_seq
        mark = PROTO["kPhoneMark"]
        if how == "q_skipped":
            seq += 1
        if how == "pc_mark":
            mark = PROTO["kPcMark"]
        m = b64url(mac(self.key, mark, seq, inner))
        frame = {"t": "s", "q": seq, "p": inner, "m": m}
        if how == "replay" and self.last_sealed is not None:
            return self.last_sealed
        if how == "p_changed":
            frame["p"] = inner[:-2] + ("x" if inner[-2] != "x" else "y") + inner[-1]
        if how == "q_string":
            frame["q"] = str(seq)
        if how == "m_short":
            frame["m"] = b64url(mac(self.key, mark, seq, inner)[:31])
        if how == "m_plus":
            frame["m"] = "+" + m[1:]
        if how == "m_slash":
            frame["m"] = m[:-1] + "/"
        if how == "extra":
            frame["x"] = 1
            frame["z"] = {"k": [1, 2]}
        text = json.dumps(frame, separators=(",", ":"))
        if how in (None, "extra"):
            self.send_seq += 1
            self.last_sealed = text
        return text

    async def reader(self):
        try:
            async for message in self.ws:
                event = {"ev": "frame", "name": self.name, "at": time.monotonic()}
                if isinstance(message, bytes):
                    event["binary"] = len(message)
                    emit(**event)
                    continue
                event["text"] = message
                try:
                    obj = json.loads(message)
                except ValueError:
                    obj = None
                if isinstance(obj, dict) and obj.get("t") == "hello" and self.nonce is None:
                    self.nonce = b64url_decode(obj.get("nonce", ""))
                if (isinstance(obj, dict) and obj.get("t") in ("paired", "authed")
                        and self.pending is not None and self.key is None):
                    emit(**event)
                    self.answered(obj)
                    continue
                if isinstance(obj, dict) and obj.get("t") == "s" and self.key is not None:
                    ok = (obj.get("q") == self.recv_seq and isinstance(obj.get("p"), str)
                          and isinstance(obj.get("m"), str)
                          and hmac.compare_digest(b64url_decode(obj["m"]),
                                                  mac(self.key, PROTO["kPcMark"], self.recv_seq, obj["p"])))
                    event["q"] = obj.get("q")
                    event["ok"] = ok
                    if ok:
                        self.recv_seq += 1
                        event["inner"] = obj["p"]
                emit(**event)
                if self.preview is not None and event.get("ok"):
                    self.preview.take(json.loads(event["inner"]))
        except websockets.ConnectionClosed:
            pass
        except Exception as e:  # noqa: BLE001 - reported, not hidden
            emit(ev="reader_error", name=self.name, error=repr(e))
        emit(ev="closed", name=self.name, code=self.ws.close_code, reason=self.ws.close_reason,
             at=time.monotonic())


def bt709_rgb(frame):
    """A decoded picture as 8-bit RGB from BT.709 limited range (PyAV's own
    conversion takes BT.601 whatever it is told)."""
    import numpy
    w, h = frame.width, frame.height
    yuv = frame.reformat(format="yuv420p").to_ndarray().astype(numpy.float32)
    y = yuv[:h] - 16.0
    u = yuv[h:h + h // 4].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1) - 128.0
    v = yuv[h + h // 4:].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1) - 128.0
    r = 1.16438 * y + 1.79274 * v
    g = 1.16438 * y - 0.21325 * u - 0.53291 * v
    b = 1.16438 * y + 2.11240 * u
    return numpy.clip(numpy.stack([r, g, b], axis=2) + 0.5, 0, 255).astype(numpy.uint8)


class Preview:
    """The phone's end of the PC's preview: an aiortc peer fed the PC's
    offer and candidates in the order they came."""

    def __init__(self, phone, pictures):
        # aiortc only when a test asks for a preview.
        from aiortc import RTCConfiguration, RTCPeerConnection
        self.phone = phone
        self.pictures = pictures
        self.inbox = asyncio.Queue()
        self.frames = 0
        self.snaps = 1 if pictures else 0
        # No ICE servers: nothing may leave the test's namespaces.
        self.pc = RTCPeerConnection(RTCConfiguration(iceServers=[]))
        self.pc.on("connectionstatechange",
                   lambda: emit(ev="rtc_state", name=phone.name, s=self.pc.connectionState))
        self.pc.on("track", self.on_track)
        self.task = asyncio.ensure_future(self.run())

    def take(self, inner):
        if isinstance(inner, dict) and inner.get("kind") in (None, "preview"):
            self.inbox.put_nowait(inner)

    async def run(self):
        from aiortc import RTCSessionDescription
        from aiortc.sdp import candidate_from_sdp
        while True:
            inner = await self.inbox.get()
            try:
                t = inner.get("t")
                if t == "rtc-offer":
                    await self.pc.setRemoteDescription(RTCSessionDescription(sdp=inner["sdp"], type="offer"))
                    await self.pc.setLocalDescription(await self.pc.createAnswer())
                    answer = {"t": "rtc-answer", "sdp": self.pc.localDescription.sdp}
                    await self.phone.ws.send(self.phone.seal(json.dumps(answer, separators=(",", ":"))))
                    emit(ev="answered", name=self.phone.name)
                elif t == "rtc-cand":
                    line = inner["c"]
                    if line.startswith("candidate:"):
                        line = line[len("candidate:"):]
                    candidate = candidate_from_sdp(line)
                    candidate.sdpMid = inner.get("mid")
                    await self.pc.addIceCandidate(candidate)
            except Exception as e:  # noqa: BLE001 - reported to the test
                emit(ev="rtc_error", name=self.phone.name, error=repr(e))

    def on_track(self, track):
        if track.kind == "video":
            asyncio.ensure_future(self.read_video(track))

    async def read_video(self, track):
        while True:
            try:
                frame = await track.recv()
            except Exception:  # noqa: BLE001 - the track ended
                return
            event = {"ev": "picture", "name": self.phone.name, "n": self.frames, "w": frame.width,
                     "h": frame.height, "key": bool(frame.key_frame), "at": time.monotonic()}
            if self.snaps > 0:
                self.snaps -= 1
                from PIL import Image
                rgb = bt709_rgb(frame)
                path = os.path.join(self.pictures, "p-%05d.png" % self.frames)
                Image.fromarray(rgb).save(path + ".part", format="PNG")
                os.replace(path + ".part", path)
                event["png"] = path
            emit(**event)
            self.frames += 1

    async def close(self):
        self.task.cancel()
        await self.pc.close()


async def pinger(phone, interval):
    try:
        while True:
            await phone.ws.send('{"t":"ping"}')
            await asyncio.sleep(interval)
    except websockets.ConnectionClosed:
        pass


async def main():
    with open(sys.argv[1]) as f:
        PROTO.update(json.load(f))
    phones = {}
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    tasks = set()
    emit(ev="ready")
    while True:
        line = await reader.readline()
        if not line:
            break
        cmd = json.loads(line)
        op = cmd["op"]
        name = cmd.get("name", "")
        if op == "quit":
            break
        if op == "connect":
            phone = Phone(name)
            phones[name] = phone
            kwargs = {}
            if cmd.get("local"):
                kwargs["local_addr"] = (cmd["local"], 0)
            try:
                phone.ws = await websockets.connect(cmd["url"], ping_interval=None, max_size=None,
                                                    open_timeout=20, close_timeout=20, **kwargs)
            except Exception as e:  # noqa: BLE001 - reported to the test
                emit(ev="failed", name=name, error=repr(e))
                continue
            emit(ev="open", name=name)
            if cmd.get("deaf"):
                phone.ws.transport.pause_reading()
            task = asyncio.ensure_future(phone.reader())
            tasks.add(task)
            continue
        phone = phones[name]
        try:
            if op == "send":
                await phone.ws.send(cmd["text"])
            elif op == "binary":
                await phone.ws.send(b"\0" * cmd.get("size", 4))
            elif op == "key":
                phone.key = b64url_decode(cmd["key"])
                phone.send_seq = 0
                phone.recv_seq = 0
            elif op == "seal":
                await phone.ws.send(phone.seal(cmd["inner"], cmd.get("how")))
            elif op == "cmd":
                inner = {"t": "cmd", "a": cmd["a"]}
                if "id" in cmd:
                    inner["id"] = cmd["id"]
                inner.update(cmd.get("args", {}))
                await phone.ws.send(phone.seal(json.dumps(inner, separators=(",", ":"))))
            elif op == "pair":
                await phone.ws.send(phone.pair_message(cmd))
            elif op == "auth":
                await phone.ws.send(phone.auth_message(cmd))
            elif op == "pingevery":
                tasks.add(asyncio.ensure_future(pinger(phone, cmd["ms"] / 1000.0)))
            elif op == "close":
                await phone.ws.close(cmd.get("code", 1000))
            elif op == "preview":
                if phone.preview is not None:
                    await phone.preview.close()
                phone.preview = Preview(phone, cmd.get("pictures", ""))
                start = {"t": "rtc-start"}
                start.update(cmd.get("start", {}))
                await phone.ws.send(phone.seal(json.dumps(start, separators=(",", ":"))))
            elif op == "snap":
                if phone.preview is not None:
                    phone.preview.snaps += 1
        except websockets.ConnectionClosed:
            emit(ev="send_failed", name=name)
    for phone in phones.values():
        if phone.preview is not None:
            await phone.preview.close()
        if phone.ws is not None and not phone.ws.closed:
            phone.ws.transport.abort()


if __name__ == "__main__":
    asyncio.run(main())
