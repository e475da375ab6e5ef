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
  quit
Events ("ev"): open, failed, frame (text, at, and for a sealed frame q,
inner and ok), closed (code, reason, at), paired (device, token, smac_ok)
and authed (device, smac_ok) once the answer was checked and the session key
set, both counters from 0.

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
        except websockets.ConnectionClosed:
            pass
        except Exception as e:  # noqa: BLE001 - reported, not hidden
            emit(ev="reader_error", name=self.name, error=repr(e))
        emit(ev="closed", name=self.name, code=self.ws.close_code, reason=self.ws.close_reason,
             at=time.monotonic())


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
        except websockets.ConnectionClosed:
            emit(ev="send_failed", name=name)
    for phone in phones.values():
        if phone.ws is not None and not phone.ws.closed:
            phone.ws.transport.abort()


if __name__ == "__main__":
    asyncio.run(main())
