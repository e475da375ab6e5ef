#!/usr/bin/python3
# A Link friend in headless Chromium, run inside the friends' network
# namespace: serves the friend page on the namespace's loopback (a secure
# context, so the fake microphone works), plays a generated tone as that
# microphone, and drives Chromium through Debian's chromedriver. JSON lines:
# commands on stdin, events on stdout.
# Argument: the frequency of the microphone's tone in Hz.
import functools
import http.server
import json
import math
import os
import queue
import struct
import sys
import tempfile
import threading
import wave

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "friend-page")


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def write_tone(path, hz):
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(48000)
        frames = bytearray()
        for i in range(48000 * 10):
            v = int(math.sin(2 * math.pi * hz * i / 48000) * 12000)
            frames += struct.pack("<hh", v, v)
        out.writeframes(bytes(frames))


def main():
    hz = float(sys.argv[1]) if len(sys.argv) > 1 else 660.0
    handler = functools.partial(QuietHandler, directory=PAGE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    profile = tempfile.TemporaryDirectory(prefix="korvel-friend-")
    tone = os.path.join(profile.name, "microphone.wav")
    write_tone(tone, hz)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--autoplay-policy=no-user-gesture-required",
                "--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
                "--use-file-for-fake-audio-capture=" + tone,
                # Host candidates with their addresses, not mDNS names.
                "--disable-features=WebRtcHideLocalIpsWithMdns",
                "--user-data-dir=" + os.path.join(profile.name, "profile")):
        options.add_argument(arg)
    # Debian's driver, named by its path: Selenium looks for none online.
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    try:
        driver.set_script_timeout(30)
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        commands = queue.Queue()

        def read_stdin():
            for line in sys.stdin:
                line = line.strip()
                if line:
                    commands.put(json.loads(line))
            commands.put(None)

        threading.Thread(target=read_stdin, daemon=True).start()
        emit(t="ready")
        while True:
            try:
                cmd = commands.get(timeout=0.05)
            except queue.Empty:
                cmd = {}
            if cmd is None:
                break
            t = cmd.get("t")
            try:
                if t == "offer":
                    sdp = driver.execute_async_script(
                        "answer(arguments[0]).then(arguments[1], e => arguments[1]('ERROR ' + e));", cmd["sdp"])
                    if sdp.startswith("ERROR "):
                        emit(t="error", v=sdp)
                    else:
                        emit(t="answer", sdp=sdp)
                elif t == "frame":
                    emit(t="frame", idx=driver.execute_script("return frameIndex();"))
                elif t == "pitch":
                    emit(t="pitch", v=driver.execute_script("return pitches();"))
                elif t:
                    emit(t="error", v="unknown command " + str(t))
                for event in driver.execute_script("return takeEvents();"):
                    emit(**event)
            except Exception as error:  # reported to the test, which fails on it
                emit(t="error", v="%s: %s" % (type(error).__name__, error))
    finally:
        driver.quit()
        server.shutdown()
        profile.cleanup()


if __name__ == "__main__":
    main()
