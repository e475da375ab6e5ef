#!/usr/bin/python3
# Headless Chromium as a test peer, run inside the peer's network namespace:
# serves chromium_page.html on the namespace's loopback, drives Chromium
# through Debian's chromedriver, and speaks the same JSON lines as
# aiortc_peer.py (commands on stdin, events on stdout).
import functools
import http.server
import json
import os
import queue
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

HERE = os.path.dirname(os.path.abspath(__file__))


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve():
    handler = functools.partial(QuietHandler, directory=HERE)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    server = serve()
    profile = tempfile.TemporaryDirectory(prefix="korvel-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--autoplay-policy=no-user-gesture-required",
                # Host candidates with their addresses, not mDNS names.
                "--disable-features=WebRtcHideLocalIpsWithMdns",
                "--user-data-dir=" + profile.name):
        options.add_argument(arg)
    # Debian's driver, named by its path: Selenium looks for none online.
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    try:
        driver.set_script_timeout(30)
        driver.get("http://127.0.0.1:%d/chromium_page.html" % server.server_address[1])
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
                elif t == "cand":
                    driver.execute_async_script(
                        "addCandidate(arguments[0], arguments[1]).then(() => arguments[2](), "
                        "e => arguments[2]()) ;", cmd["c"], cmd.get("mid"))
                elif t == "stats":
                    stats = driver.execute_async_script("videoStats().then(arguments[0]);")
                    emit(t="stats", v=stats)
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
