#!/usr/bin/env python3
"""Page load to first frame of the web build in Chromium: the page's own
clock from the start of navigation to the first frame on the canvas, over
several fresh loads on the game's local server (tests/web drives the browser).

    python3 bench/web_first_frame.py SITE_FOLDER [LOADS]
"""
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
sys.dont_write_bytecode = True  # keep the source tree clean
import browsers  # noqa: E402


def main():
    site = sys.argv[1]
    loads = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    work = tempfile.mkdtemp(prefix="silo-web-bench-")
    server = browsers.Server(site)
    browser = browsers.Browser("chromium", work)
    times = []
    try:
        for _ in range(loads):
            browser.ask(goto="about:blank")
            browser.ask(goto=server.url + "?mute")
            t0 = time.monotonic()
            while time.monotonic() - t0 < 60:
                at = browser.ask(eval="window.silo && window.silo.firstFrameAt").get("value")
                if at:
                    times.append(at / 1000.0)
                    break
                time.sleep(0.05)
            else:
                sys.exit("no first frame within 60 s")
    finally:
        browser.close()
        server.stop()
    print("page load to first frame (Chromium, %d loads): median %.2f s, min %.2f s, max %.2f s"
          % (len(times), statistics.median(times), min(times), max(times)))


if __name__ == "__main__":
    main()
