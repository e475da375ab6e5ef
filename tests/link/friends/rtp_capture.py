#!/usr/bin/python3
"""The RTP packets a friend's namespace receives from the host, with the
kernel's receive time of each (a packet socket with SO_TIMESTAMPNS, so the
friend program's own scheduling does not bunch them).

Argument: the host's IPv4 address. JSON lines: "ready" once capturing;
command {"t": "report"} hands over {"t": "packets", "v": [[ns, bytes, pt,
marker, timestamp], ...]} for the RTP packets since the previous report
(bytes: the UDP payload; pt without the marker bit), then starts again."""
import json
import select
import socket
import struct
import sys
import threading

ETH_P_IP = 0x0800
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def main():
    source = socket.inet_aton(sys.argv[1])
    sock = socket.socket(socket.AF_PACKET, socket.SOCK_DGRAM, socket.htons(ETH_P_IP))
    sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    lock = threading.Lock()
    packets = []
    stop = threading.Event()

    def capture():
        while not stop.is_set():
            ready, _, _ = select.select([sock], [], [], 0.2)
            if not ready:
                continue
            data, ancillary, _, address = sock.recvmsg(65536, socket.CMSG_SPACE(16))
            # Incoming only (not what this namespace sends).
            if address[2] == socket.PACKET_OUTGOING:
                continue
            ns = None
            for level, kind, value in ancillary:
                if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
                    seconds, nanos = struct.unpack("qq", value[:16])
                    ns = seconds * 1000000000 + nanos
            if ns is None or len(data) < 20 or data[9] != 17 or data[12:16] != source:
                continue
            header = (data[0] & 0x0F) * 4
            payload = data[header + 8:]
            # RTP version 2, not RTCP (payload types 72 to 76 with the marker).
            if len(payload) < 12 or payload[0] >> 6 != 2 or 72 <= (payload[1] & 0x7F) <= 76:
                continue
            pt = payload[1] & 0x7F
            marker = bool(payload[1] & 0x80)
            timestamp = struct.unpack("!I", payload[4:8])[0]
            with lock:
                packets.append([ns, len(payload), pt, marker, timestamp])

    thread = threading.Thread(target=capture, daemon=True)
    thread.start()
    emit(t="ready")
    for line in sys.stdin:
        try:
            cmd = json.loads(line)
        except ValueError:
            continue
        if cmd.get("t") == "report":
            with lock:
                taken = packets[:]
                packets.clear()
            emit(t="packets", v=taken)
    stop.set()
    thread.join()


if __name__ == "__main__":
    main()
