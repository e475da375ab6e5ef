#!/usr/bin/python3
# A Link friend in headless Chromium, run inside the friends' network
# namespace: serves the friend page on the namespace's loopback (a secure
# context, so the fake microphone works), plays a generated tone as that
# microphone, and drives Chromium through Debian's chromedriver. JSON lines:
# commands on stdin, events on stdout.
# Arguments: the frequency of the microphone's tone in Hz; "--trust CERT":
# Chromium takes the server certificate CERT (PEM) as valid, so that an
# invitation of the test rendezvous opens as a secure page.
import argparse
import base64
import hashlib
import math
import os
import struct
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "rtc"))
from chromium_session import emit, run, serve, start_chromium  # noqa: E402

PAGE = os.path.join(HERE, "..", "friend-page")


def write_tone(path, hz):
    # Ten seconds; a whole number of hertz repeats every second, so one
    # second is worked out (in Python, some 1.5 s of processor for all ten)
    # and written ten times.
    whole = float(hz).is_integer()
    frames = bytearray()
    for i in range(48000 if whole else 48000 * 10):
        phase = (int(hz) * i) % 48000 if whole else hz * i
        v = int(math.sin(2 * math.pi * phase / 48000) * 12000)
        frames += struct.pack("<hh", v, v)
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(48000)
        out.writeframes(bytes(frames) * (10 if whole else 1))


def spki_hash(cert):
    """The base64 SHA-256 of the certificate's public key, as Chromium's
    --ignore-certificate-errors-spki-list takes it."""
    pem = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"],
                         check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pem,
                         check=True, capture_output=True).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def handle(driver, cmd):
    t = cmd.get("t")
    if t == "open":
        # Another page than the friend's own: an invitation, as a friend
        # opens the link they were sent.
        driver.get(cmd["url"])
        emit(t="opened", url=driver.current_url)
    elif t == "screenshot":
        # The page as Chromium draws it, its view of the given size, with
        # where the picture's element lies on it (CSS pixels, which are the
        # screenshot's at a ratio of 1).
        if cmd.get("w") and cmd.get("h"):
            w, h = int(cmd["w"]), int(cmd["h"])
            driver.set_window_size(w, h)
            inner = driver.execute_script("return [window.innerWidth, window.innerHeight];")
            driver.set_window_size(2 * w - inner[0], 2 * h - inner[1])
        rect = driver.execute_script(
            "const r = document.getElementById('video').getBoundingClientRect();"
            "return {x: r.x, y: r.y, w: r.width, h: r.height, ratio: window.devicePixelRatio};")
        ok = driver.save_screenshot(cmd["path"])
        emit(t="screenshot", ok=bool(ok), path=cmd["path"], video=rect)
    elif t == "frame":
        emit(t="frame", idx=driver.execute_script("return frameIndex();"))
    elif t == "pitch":
        emit(t="pitch", v=driver.execute_script("return pitches();"))
    elif t == "tones":
        emit(t="tones", v=driver.execute_script("return tones(arguments[0]);", cmd.get("hz", [])))
    elif t == "cells":
        emit(t="cells", v=driver.execute_script("return cells();"))
    elif t == "samples":
        emit(t="samples", v=driver.execute_async_script(
            "samples().then(arguments[0], e => arguments[0]({error: String(e)}));"))
    elif t == "send-text":
        driver.execute_script("sendText(arguments[0], arguments[1]);", cmd["label"], cmd["v"])
    elif t == "camera":
        driver.execute_script(
            "sendCamera(arguments[0]).catch((e) => events.push({t: 'error', v: 'camera: ' + e}));", int(cmd["n"]))
    elif t == "stats":
        emit(t="stats", v=driver.execute_async_script(
            "videoStats().then(arguments[0], e => arguments[0](null));"))
    else:
        return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("hz", nargs="?", type=float, default=660.0)
    parser.add_argument("--trust")
    args = parser.parse_args()
    hz = args.hz
    server = serve(PAGE)
    profile = tempfile.TemporaryDirectory(prefix="korvel-friend-")
    tone = os.path.join(profile.name, "microphone.wav")
    write_tone(tone, hz)
    extra = ["--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
             "--use-file-for-fake-audio-capture=" + tone]
    if args.trust:
        extra.append("--ignore-certificate-errors-spki-list=" + spki_hash(args.trust))
    driver = start_chromium(os.path.join(profile.name, "profile"), extra)
    try:
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        run(driver, handle)
    finally:
        driver.quit()
        server.shutdown()
        profile.cleanup()


if __name__ == "__main__":
    main()
