"""The page around the game, as a player meets it: the loading line on a
slow site (gzipped and plain), the canvas fitted to windows of many sizes
and zooms, full screen, and Play again keeping the address's options.
"""
import os
import re
import time

import pytest

from page_session import note
from rig import rows
from session_core import Budget, Failure, check
from sites import Site, serve_module
from steps import start_on_title

# What the page fetches and counts on its loading line (FILE_BYTES in page.js).
LOADED = ("silo-buster.wasm", "graphics.dat", "sounds.dat")
# The slow site's pace for what the loading line counts: about 300 KB/s on
# the wire, each file on its own connection.
PIECE, PAUSE = 12000, 0.04
# The page's default size in browser.mjs (puppeteer's), put back after a
# scenario has changed it.
DEFAULT_VIEWPORT = {"width": 800, "height": 600, "scale": 1}
# CSS image-rendering values that scale by nearest neighbour.
NEAREST = ("pixelated", "crisp-edges", "-moz-crisp-edges", "optimizespeed")


class PacedWriter:
    """An answer's bytes in small pieces with pauses."""

    def __init__(self, raw):
        self.raw = raw

    def write(self, data):
        for at in range(0, len(data), PIECE):
            self.raw.write(data[at:at + PIECE])
            self.raw.flush()
            time.sleep(PAUSE)
        return len(data)

    def flush(self):
        self.raw.flush()


def slow_handler(site, gzipped, sent):
    """serve.py's Handler sending what the loading line counts slowly,
    gzipped to a browser that accepts it or always plain; `sent` records
    the Content-Encoding each file went with."""
    class Slow(serve_module(site).Handler):
        def do_GET(self):
            name = self.path.split("?")[0].lstrip("/") or "index.html"
            if not gzipped:
                del self.headers["Accept-Encoding"]
            self.encoding = None
            raw = self.wfile
            if name in LOADED:
                self.wfile = PacedWriter(raw)
            try:
                super().do_GET()
            finally:
                self.wfile = raw
            sent[name] = self.encoding

        def send_header(self, keyword, value):
            if keyword == "Content-Encoding":
                self.encoding = value
            super().send_header(keyword, value)
    return Slow


# The loading line as the player sees it, with the count of frames drawn.
STATUS = """(() => {
  const status = document.getElementById('status'), r = status.getBoundingClientRect();
  const c = document.getElementById('canvas').getBoundingClientRect(), css = getComputedStyle(status);
  return { frames: window.silo ? window.silo.frames : 0, text: status.textContent,
           shown: !status.hidden && css.display !== 'none' && css.visibility === 'visible' && r.width > 0 &&
                  r.left <= c.left && r.top <= c.top && r.right >= c.right && r.bottom >= c.bottom };
})()"""


@pytest.mark.parametrize("gzipped", rows({"loading-gzip": (True, 3), "loading-plain": (False, 10)}, seconds_at=1))
def test_loading_line(page, site, browser, sc, gzipped):
    """Until the first frame the page says it is loading and how much of the
    game has arrived, the count growing as the pieces come in and its whole
    the files' sizes; with the first frame the line is gone."""
    total = sum(os.path.getsize(os.path.join(site, name)) for name in LOADED)
    sent = {}
    with Site(site, slow_handler(site, gzipped, sent)) as slow:
        s = page("loading", slow.url)
        s.start_game()
        counts = []
        budget = Budget(s, 90)
        while True:
            st = browser.ask(eval=STATUS)["value"]
            if st["frames"]:
                break
            check(not budget.spent(), "no frame within %s; the counts were %r" % (budget, counts))
            check(st["shown"], "before the first frame the loading line does not cover the canvas: %r" % st)
            m = re.fullmatch(r"Loading Silo Buster\u2026 (\d+\.\d) of (\d+\.\d) MB", st["text"])
            check(m, "before the first frame the page says %r" % st["text"])
            got, whole = float(m[1]), float(m[2])
            check(whole == round(total / 1e6, 1), "the loading line counts to %s MB, the files are %d bytes"
                  % (m[2], total))
            check(got <= whole and (not counts or got >= counts[-1]),
                  "the loading line said %s MB after %r" % (m[1], counts))
            if not counts or got != counts[-1]:
                counts.append(got)
            time.sleep(0.1)
        s.log("the loading line counted %r MB" % counts)
        check(len([c for c in counts if c < whole]) >= 3,
              "the loading line's count did not grow as the files arrived: %r" % counts)
        check(not st["shown"], "the loading line still shows with the first frame: %r" % st)
        encodings = {name: sent.get(name) for name in LOADED}
        check(set(encodings.values()) == {"gzip" if gzipped else None},
              "the slow site sent the files as %r" % encodings)
        s.wait_until(sc.title_at(0), "the title after the slow load", timeout=15)


# Where the canvas stands, in CSS pixels, and what the page has around it.
LAYOUT = """(() => {
  const c = document.getElementById('canvas'), r = c.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height, ratio: devicePixelRatio,
           view: [document.documentElement.clientWidth, document.documentElement.clientHeight],
           scroll: [scrollX, scrollY], below: document.getElementById('below').getBoundingClientRect().height,
           rendering: getComputedStyle(c).imageRendering, pixels: [c.width, c.height],
           full: document.fullscreenElement ? document.fullscreenElement.id : null };
})()"""


def fitted_layout(s, what, ready, room):
    """The layout once it is `ready` and passes check_fit in `room(layout)`:
    the page fits the canvas on the browser's events for a change, which
    come a frame or more after it. The last look's fault when it never does."""
    budget = Budget(s, 5)
    while True:
        m = s.browser.ask(eval=LAYOUT)["value"]
        try:
            check(ready(m), "%s: the page is not there yet: %r" % (what, m))
            check_fit(s, m, room(m), what)
            return m
        except Failure:
            if budget.spent():
                raise
        time.sleep(0.1)


def check_fit(s, m, room, what):
    """The canvas lies wholly in the view, keeps 4:3, scales by nearest
    neighbour, and is the largest whole multiple of the game's 640x480 in
    device pixels that fits in `room` (CSS pixels), or, where none does,
    fills the room's width or height."""
    ratio, (view_w, view_h) = m["ratio"], m["view"]
    w, h = m["width"] * ratio, m["height"] * ratio  # device pixels
    s.log("%s: the canvas is %.2fx%.2f device pixels at (%.2f, %.2f), the view %dx%d CSS pixels at %.2f"
          % (what, w, h, m["left"] * ratio, m["top"] * ratio, view_w, view_h, ratio))
    check(m["pixels"] == [640, 480], "%s: the canvas holds %r pixels" % (what, m["pixels"]))
    check(m["scroll"] == [0, 0] and m["left"] >= 0 and m["top"] >= 0 and m["left"] + m["width"] <= view_w + 0.01
          and m["top"] + m["height"] <= view_h + 0.01, "%s: the canvas is cut off: %r" % (what, m))
    check(abs(w * 3 - h * 4) <= 1.5, "%s: the canvas is %.2fx%.2f device pixels, not 4:3" % (what, w, h))
    check(m["rendering"] in NEAREST, "%s: the canvas is scaled with image-rendering %r" % (what, m["rendering"]))
    fits = int(min(room[0] * ratio / 640, room[1] * ratio / 480) + 1e-6)
    if fits:
        check(abs(w - 640 * fits) < 0.5 and abs(h - 480 * fits) < 0.5,
              "%s: the canvas is %.2fx%.2f device pixels where %d times 640x480 fits" % (what, w, h, fits))
    else:
        check(m["width"] >= room[0] - 1 or m["height"] >= room[1] - 1,
              "%s: the canvas is %.1fx%.1f where %.1fx%.1f is free" % (what, m["width"], m["height"], *room))


def page_room(m):
    """Where the page may put the canvas: the view less main's padding and
    gap and the line of help and the full-screen button beneath."""
    return m["view"][0] - 16, m["view"][1] - 24 - m["below"]


# Windows as players have them, in screen pixels, and the browser's zoom.
WINDOWS = [(800, 600, 1.1), (800, 600, 1.25), (640, 480, 1), (1024, 768, 1), (1920, 1080, 1), (1920, 1080, 2),
           (2560, 1440, 1.5), (500, 400, 1)]


@pytest.mark.seconds(4)
def test_canvas_fits(page, server, browser, sc):
    """In every window of the table the canvas fits as check_fit says, the
    page sized for it when it loads and as the window changes."""
    s = page("canvas-fits", server.url)
    windows = [w for w in WINDOWS if browser.zooms or w[2] == 1]
    if len(windows) < len(WINDOWS):
        note("%s: only the windows at 100%%: its driver sets no zoom" % browser.version)
    try:
        for reload in (True, False):
            for width, height, zoom in windows:
                what = "%dx%d at %d%%%s" % (width, height, zoom * 100, " on load" if reload else "")
                view = {"width": round(width / zoom), "height": round(height / zoom), "scale": zoom}
                browser.ask(viewport=view)
                if reload:
                    start_on_title(s, sc)
                fitted_layout(s, what, lambda m: abs(m["ratio"] - zoom) < 1e-3, page_room)
    finally:
        browser.ask(viewport=DEFAULT_VIEWPORT)


@pytest.mark.seconds(1)
def test_full_screen(page, server, browser, sc):
    """The button puts the game's frame in full screen, the canvas fitted to
    the screen, and the keys still reach the game; out of full screen the
    canvas fits the window again. In a window where the game's 640x480 fits
    the screen but not the page, the line beneath taking its room."""
    s = page("full-screen", server.url)
    browser.ask(viewport={"width": 680, "height": 500, "scale": 1})
    try:
        start_on_title(s, sc)
        fitted_layout(s, "in the page", lambda m: True, page_room)
        browser.ask(click="#full-screen")
        fitted_layout(s, "in full screen", lambda m: m["full"] == "frame", lambda m: m["view"])
        check(s.state()["focused"], "the canvas does not have the keys in full screen")
        s.press_until("Down", sc.title_at(1), "the title cursor on exit in full screen")
        s.press_until("Up", sc.title_at(0), "the title cursor back on start in full screen")
        browser.ask(eval="document.exitFullscreen()")
        fitted_layout(s, "out of full screen", lambda m: m["full"] is None, page_room)
    finally:
        browser.ask(viewport=DEFAULT_VIEWPORT)


@pytest.mark.seconds(2)
def test_play_again(page, server, browser, sc):
    """Opened with ?mute, the end's Play again opens the page with ?mute."""
    s = page("play-again", server.url)
    start_on_title(s, sc, query="?mute")
    s.press_until("Down", sc.title_at(1), "the title cursor on exit")
    s.hold("Return")
    s.wait_ended("ENTER on exit", 10)
    link = browser.ask(eval="(document.querySelector('#ended a') || {}).href || null")["value"]
    check(link == server.url + "?mute", "Play again leads to %r" % link)
    browser.ask(click="#ended a")
    budget = Budget(s, 30)
    while True:
        where = browser.ask(eval="[location.href, window.silo ? window.silo.frames : 0]")["value"]
        if where[0] == link and where[1]:
            break
        check(not budget.spent(), "Play again did not start the game at %r: %r" % (link, where))
        time.sleep(0.1)
    s.wait_until(sc.title_at(0), "the title after Play again", timeout=15)

