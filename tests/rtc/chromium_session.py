# What the headless Chromium peers of the tests share: the page served on
# the namespace's loopback, Chromium started through Debian's chromedriver,
# and the loop of JSON-line commands (stdin) and events (stdout).
import functools
import http.server
import json
import queue
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def emit(**event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(directory):
    """An HTTP server of `directory` on 127.0.0.1 (a secure context)."""
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_chromium(profile, extra_args=()):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-default-apps", "--autoplay-policy=no-user-gesture-required",
                # Host candidates with their addresses, not mDNS names.
                "--disable-features=WebRtcHideLocalIpsWithMdns",
                "--user-data-dir=" + profile) + tuple(extra_args):
        options.add_argument(arg)
    # Debian's driver, named by its path: Selenium looks for none online.
    driver = webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)
    driver.set_script_timeout(30)
    return driver


def run(driver, handle):
    """Emits "ready", then hands each command to `handle(driver, cmd)` and
    passes on the page's events (its takeEvents()) until stdin ends."""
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
            return
        try:
            if cmd.get("t") == "offer":
                sdp = driver.execute_async_script(
                    "answer(arguments[0], arguments[1]).then(arguments[2], e => arguments[2]('ERROR ' + e));",
                    cmd["sdp"], cmd.get("send"))
                if sdp.startswith("ERROR "):
                    emit(t="error", v=sdp)
                else:
                    emit(t="answer", sdp=sdp)
            elif cmd.get("t") and not handle(driver, cmd):
                emit(t="error", v="unknown command " + str(cmd.get("t")))
            for event in driver.execute_script("return takeEvents();"):
                emit(**event)
        except Exception as error:  # reported to the test, which fails on it
            emit(t="error", v="%s: %s" % (type(error).__name__, error))
