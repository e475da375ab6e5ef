#!/usr/bin/python3
# A Link friend in headless Chromium, run inside the friends' network
# namespace: serves the friend page on the namespace's loopback (a secure
# context, so the fake microphone works), plays a generated tone as that
# microphone, and drives Chromium through Debian's chromedriver. JSON lines:
# commands on stdin, events on stdout.
# Argument: the frequency of the microphone's tone in Hz.
import math
import os
import struct
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "rtc"))
from chromium_session import emit, run, serve, start_chromium  # noqa: E402

PAGE = os.path.join(HERE, "..", "friend-page")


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


def handle(driver, cmd):
    t = cmd.get("t")
    if t == "frame":
        emit(t="frame", idx=driver.execute_script("return frameIndex();"))
    elif t == "pitch":
        emit(t="pitch", v=driver.execute_script("return pitches();"))
    elif t == "tones":
        emit(t="tones", v=driver.execute_script("return tones(arguments[0]);", cmd.get("hz", [])))
    elif t == "cells":
        emit(t="cells", v=driver.execute_script("return cells();"))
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
    hz = float(sys.argv[1]) if len(sys.argv) > 1 else 660.0
    server = serve(PAGE)
    profile = tempfile.TemporaryDirectory(prefix="korvel-friend-")
    tone = os.path.join(profile.name, "microphone.wav")
    write_tone(tone, hz)
    driver = start_chromium(os.path.join(profile.name, "profile"),
                            ("--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream",
                             "--use-file-for-fake-audio-capture=" + tone))
    try:
        driver.get("http://127.0.0.1:%d/index.html" % server.server_address[1])
        run(driver, handle)
    finally:
        driver.quit()
        server.shutdown()
        profile.cleanup()


if __name__ == "__main__":
    main()
