#!/usr/bin/python3
"""The test relay service: the PC's end over TLS, the phones' end in plain
WebSocket, both on loopback, driven over standard input.

Arguments: the server certificate and its key (PEM). The PC logs in at
"/ws/deck-host" of the TLS port; each phone that connects to the phone port
becomes a numbered channel of the PC's connection, as the real service
carries them.

Commands (one JSON object a line, "op"):
  set        [ready] (bool: answer deck-hello with deck-ready, default
             true), [turn] (object or null: the deck-ready's "turn"),
             [refuse] (an error code sent instead of deck-ready, then the
             connection is closed), [first] (the next channel number)
  send       text                 raw text to the PC's connection
  big        size                 a text message of that many bytes
  close      [code]               closes the PC's connection
  silence    [on] (default true)  pings go unanswered and nothing is sent
  sync       n                    answered by the event sync (n) once every
                                  earlier event is out
  quit
Events ("ev"): ready (port, phone_port), connected (n: connections so far),
hello (key, rs), text (text: anything else the PC sent), ping, closed (code),
phone_open (c), phone_closed (c), sync (n).
"""

import asyncio
import json
import ssl
import sys

import websockets
import websockets.legacy.server

CONFIG = {"ready": True, "turn": None, "refuse": None, "first": 1}
STATE = {"host": None, "connections": 0, "next": 1, "phones": {}}


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def compact(obj):
    return json.dumps(obj, separators=(",", ":"))


class HostProtocol(websockets.legacy.server.WebSocketServerProtocol):
    silent = False

    async def pong(self, data=b""):
        if self is STATE["host"]:
            emit(ev="ping")
        if self.silent:
            return
        await super().pong(data)


async def close_phones():
    phones = list(STATE["phones"].values())
    STATE["phones"].clear()
    for ws in phones:
        await ws.close(1001, "relay lost the PC")


async def host_handler(ws, path):
    if path != "/ws/deck-host":
        await ws.close(1008, "wrong path")
        return
    if STATE["host"] is not None:
        await STATE["host"].close(1000, "another connection")
    STATE["host"] = ws
    STATE["connections"] += 1
    emit(ev="connected", n=STATE["connections"])
    try:
        async for message in ws:
            try:
                obj = json.loads(message)
            except ValueError:
                obj = None
            if isinstance(obj, dict) and obj.get("type") == "deck-hello":
                emit(ev="hello", key=obj.get("key"), rs=obj.get("rs"))
                if CONFIG["refuse"]:
                    await ws.send(compact({"type": "error", "error": CONFIG["refuse"]}))
                    await ws.close(1008, "refused")
                elif CONFIG["ready"]:
                    ready = {"type": "deck-ready"}
                    if CONFIG["turn"] is not None:
                        ready["turn"] = CONFIG["turn"]
                    await ws.send(compact(ready))
                continue
            emit(ev="text", text=message)
            if not isinstance(obj, dict):
                continue
            c = obj.get("c")
            phone = STATE["phones"].get(c)
            if obj.get("type") == "msg" and phone is not None:
                await phone.send(obj.get("d", ""))
            elif obj.get("type") == "close" and phone is not None:
                STATE["phones"].pop(c, None)
                await phone.close(1000, "closed by the PC")
                await ws.send(compact({"type": "close", "c": c}))
    except websockets.ConnectionClosed:
        pass
    finally:
        if STATE["host"] is ws:
            STATE["host"] = None
            emit(ev="closed", code=ws.close_code)
            await close_phones()


async def phone_handler(ws, path):
    host = STATE["host"]
    if host is None:
        await ws.close(1013, "the PC is not connected")
        return
    c = STATE["next"]
    STATE["next"] += 1
    STATE["phones"][c] = ws
    emit(ev="phone_open", c=c)
    try:
        await host.send(compact({"type": "open", "c": c}))
        async for message in ws:
            if STATE["host"] is host and isinstance(message, str):
                await host.send(compact({"type": "msg", "c": c, "d": message}))
    except websockets.ConnectionClosed:
        pass
    finally:
        emit(ev="phone_closed", c=c)
        if STATE["phones"].pop(c, None) is not None and STATE["host"] is host:
            try:
                await host.send(compact({"type": "close", "c": c}))
            except websockets.ConnectionClosed:
                pass


async def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    host_server = await websockets.serve(host_handler, "127.0.0.1", 0, ssl=context, create_protocol=HostProtocol,
                                         ping_interval=None, max_size=None)
    phone_server = await websockets.serve(phone_handler, "127.0.0.1", 0, ping_interval=None, max_size=None)
    emit(ev="ready", port=host_server.sockets[0].getsockname()[1],
         phone_port=phone_server.sockets[0].getsockname()[1])

    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            break
        cmd = json.loads(line)
        op = cmd["op"]
        if op == "quit":
            break
        host = STATE["host"]
        try:
            if op == "set":
                for key in ("ready", "turn", "refuse"):
                    if key in cmd:
                        CONFIG[key] = cmd[key]
                if "first" in cmd:
                    STATE["next"] = cmd["first"]
            elif op == "send" and host is not None:
                await host.send(cmd["text"])
            elif op == "big" and host is not None:
                await host.send("x" * cmd["size"])
            elif op == "close" and host is not None:
                await host.close(cmd.get("code", 1000), "closed by the relay")
            elif op == "sync":
                emit(ev="sync", n=cmd["n"])
            elif op == "silence" and host is not None:
                host.silent = cmd.get("on", True)
        except websockets.ConnectionClosed:
            pass
    host_server.close()
    phone_server.close()


if __name__ == "__main__":
    asyncio.run(main())
