#!/usr/bin/python3
# The Link's rendezvous service as the tests need it, over TLS with a
# certificate the test made: the host side on "/ws/host", a friend side on
# "/ws/friend?room=...&name=...&h=..." (the room of the host's newest
# invitation only), the friend page on "/" and "/r/<room>", and a control
# socket on "/control" through which the test sends the host any
# message, reads every frame the host sent and drops the host's connection.
#
# On the host's "host-hello" it answers with a room (or with what the
# control's "config" asked for); "reset-invite" gives a new room.
# Standard output: one JSON line {"t": "listening", "port": N} once ready.
import argparse
import asyncio
import http
import json
import os
import ssl
import sys
from urllib.parse import parse_qs, urlparse

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE = os.path.join(HERE, "..", "friend-page", "index.html")


class Service:
    def __init__(self, address, port_holder):
        self.address = address
        self.port_holder = port_holder
        self.host = None
        self.controls = set()
        self.history = []
        self.friends = {}
        self.rooms = 0
        # The room of the host's newest invitation; friends join only that one.
        self.room = None
        self.next_friend = 0
        # What the host gets after its hello: "room", "none" or an error code.
        self.config = {"hello": "room", "turn": None, "stage": None, "mode": None}

    def event(self, **fields):
        self.history.append(fields)
        text = json.dumps(fields)
        for control in list(self.controls):
            asyncio.ensure_future(self._send(control, text))

    @staticmethod
    async def _send(ws, text):
        try:
            await ws.send(text)
        except websockets.ConnectionClosed:
            pass

    def room_message(self, mode):
        self.rooms += 1
        room = "room-%d" % self.rooms
        self.room = room
        message = {
            "type": "room",
            "room": room,
            "invite": "https://%s:%d/r/%s" % (self.address, self.port_holder[0], room),
            "mode": self.config.get("mode") or mode,
        }
        if self.config.get("turn") is not None:
            message["turn"] = self.config["turn"]
        if self.config.get("stage") is not None:
            message["stage"] = self.config["stage"]
        return message

    async def on_host(self, ws):
        if self.host is not None:
            await self.host.close(1001, "replaced")
        self.host = ws
        self.event(t="host-open")
        mode = "direct"
        try:
            async for text in ws:
                if not isinstance(text, str):
                    continue
                self.event(t="host", text=text)
                try:
                    message = json.loads(text)
                except ValueError:
                    continue
                kind = message.get("type")
                if kind == "host-hello":
                    mode = message.get("mode", mode)
                    reply = self.config.get("hello", "room")
                    if reply == "room":
                        await ws.send(json.dumps(self.room_message(mode)))
                    elif reply != "none":
                        await ws.send(json.dumps({"type": "error", "error": reply}))
                elif kind == "reset-invite":
                    await ws.send(json.dumps(self.room_message(mode)))
                elif kind == "mode":
                    mode = message.get("mode", mode)
                elif kind in ("signal", "relay", "kick") and message.get("peer") in self.friends:
                    friend = self.friends[message["peer"]]
                    if kind == "kick":
                        await friend.close(1000, "kicked")
                    else:
                        await self._send(friend, json.dumps({"type": kind, "data": message.get("data")}))
        except websockets.ConnectionClosed:
            pass
        finally:
            if self.host is ws:
                self.host = None
            self.event(t="host-closed", code=ws.close_code)

    async def on_friend(self, ws, query):
        room = query.get("room", [""])[0]
        if self.host is None or not room or room != self.room:
            self.event(t="friend-refused", room=room)
            await ws.close(4404, "no such room")
            return
        self.next_friend += 1
        peer = "friend-%d" % self.next_friend
        self.friends[peer] = ws
        name = query.get("name", [""])[0]
        self.event(t="friend-open", peer=peer, room=room, name=name)
        join = {"type": "join", "peer": peer, "name": name}
        if query.get("h", [""])[0].isdigit():
            join["h"] = int(query["h"][0])
        await self._send(self.host, json.dumps(join))
        try:
            async for text in ws:
                try:
                    message = json.loads(text)
                except ValueError:
                    continue
                if self.host is None:
                    continue
                if message.get("type") == "signal":
                    out = {"type": "signal", "peer": peer, "data": message.get("data")}
                else:
                    out = {"type": "relay", "peer": peer, "data": message}
                await self._send(self.host, json.dumps(out))
        except websockets.ConnectionClosed:
            pass
        finally:
            self.friends.pop(peer, None)
            if self.host is not None:
                await self._send(self.host, json.dumps({"type": "leave", "peer": peer}))

    async def on_control(self, ws):
        for fields in self.history:
            await ws.send(json.dumps(fields))
        self.controls.add(ws)
        try:
            async for text in ws:
                command = json.loads(text)
                cmd = command.get("cmd")
                if cmd == "send" and self.host is not None:
                    raw = command.get("raw")
                    await self._send(self.host, raw if raw is not None else json.dumps(command.get("msg")))
                elif cmd == "drop" and self.host is not None:
                    await self.host.close(1001, "dropped by the test")
                elif cmd == "config":
                    for key in ("hello", "turn", "stage", "mode"):
                        if key in command:
                            self.config[key] = command[key]
                await ws.send(json.dumps({"t": "done", "cmd": cmd}))
        finally:
            self.controls.discard(ws)

    async def handler(self, ws, path=None):
        url = urlparse(path or ws.path)
        if url.path == "/ws/host":
            await self.on_host(ws)
        elif url.path == "/ws/friend":
            await self.on_friend(ws, parse_qs(url.query))
        elif url.path == "/control":
            await self.on_control(ws)
        else:
            await ws.close(1008, "unknown path")

    def page(self, path, headers):
        if headers.get("Upgrade", "").lower() == "websocket":
            return None
        url = urlparse(path)
        if url.path == "/" or url.path.startswith("/r/"):
            with open(PAGE, "rb") as f:
                body = f.read()
            return http.HTTPStatus.OK, [("Content-Type", "text/html; charset=utf-8")], body
        return http.HTTPStatus.NOT_FOUND, [], b"not found\n"


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    port_holder = [0]
    service = Service(args.host, port_holder)
    server = await websockets.serve(service.handler, args.host, args.port, ssl=context,
                                    process_request=service.page)
    port_holder[0] = server.sockets[0].getsockname()[1]
    print(json.dumps({"t": "listening", "port": port_holder[0]}), flush=True)
    # Ends with the test: its standard input closing.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()


if __name__ == "__main__":
    asyncio.run(main())
