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
  seal     name, inner, [how]         a sealed frame, forged when "how" is
           one of: replay, p_changed, q_skipped, q_string, m_short,
           m_plus, m_slash, pc_mark, extra
  pingevery name, ms                  a ping every ms milliseconds, as a
                                      phone keeping its line alive does
  close    name, [code]
  quit
Events ("ev"): open, failed, frame (text, at, and for a sealed frame q,
inner and ok), closed (code, reason, at).
"""

import asyncio
import base64
import hashlib
import hmac
import json
import sys
import time

import websockets

PROTO = {}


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
