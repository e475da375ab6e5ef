#!/usr/bin/python3
# Headless Chromium as a test peer, run inside the peer's network namespace:
# serves chromium_page.html on the namespace's loopback, drives Chromium
# through Debian's chromedriver, and speaks the same JSON lines as
# aiortc_peer.py (commands on stdin, events on stdout).
import os
import tempfile

from chromium_session import emit, run, serve, start_chromium

HERE = os.path.dirname(os.path.abspath(__file__))


def handle(driver, cmd):
    t = cmd.get("t")
    if t == "cand":
        driver.execute_async_script(
            "addCandidate(arguments[0], arguments[1]).then(() => arguments[2](), "
            "e => arguments[2]()) ;", cmd["c"], cmd.get("mid"))
    elif t == "stats":
        emit(t="stats", v=driver.execute_async_script("videoStats().then(arguments[0]);"))
    else:
        return False
    return True


def main():
    server = serve(HERE)
    profile = tempfile.TemporaryDirectory(prefix="korvel-chromium-")
    # Its fake camera when it is asked to send video.
    driver = start_chromium(profile.name, ("--use-fake-ui-for-media-stream", "--use-fake-device-for-media-stream"))
    try:
        driver.get("http://127.0.0.1:%d/chromium_page.html" % server.server_address[1])
        run(driver, handle)
    finally:
        driver.quit()
        server.shutdown()
        profile.cleanup()


if __name__ == "__main__":
    main()
