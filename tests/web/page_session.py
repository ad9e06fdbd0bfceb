"""The game in a page, as the rig's steps play it: one browser (Chromium
or Firefox through browser.mjs; WebKitGTK's MiniBrowser is webkit.py's),
serve.py on a free port, and PageSession, the rig's session for a game in a
page (its grabs read the canvas, its keys go through the page's keyboard),
with the checks of a frame against the Linux build's own drawing of its
state (e2e_frames, game_frames.py).
"""
import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import game_constants as G
from game_frames import check_play
import pictures
import screens as S
from session_core import Budget, Failure, SessionSteps, check, end_process

HERE = os.path.dirname(os.path.abspath(__file__))

# The X key names the rig's walks use, as the page's keyboard names them.
KEYS = {"Return": "Enter", "Escape": "Escape", "Right": "ArrowRight", "Left": "ArrowLeft", "Up": "ArrowUp",
        "Down": "ArrowDown", "space": " ", "a": "KeyA", "Tab": "Tab", "F11": "F11"}

# Passes of the game a second of page time, a quarter either side of the
# ticks a second, wide enough for a busy machine.
PACE = (G.TICKS_PER_SECOND * 3 // 4, G.TICKS_PER_SECOND * 5 // 4)

# The menus by the game's own screen codes, as the frames tool takes them.
MENU_MODES = {"title": G.constant("MODE_TITLE"), "background menu": G.constant("MODE_BACKGROUND_MENU"),
              "game-type menu": G.constant("MODE_GAME_TYPE_MENU")}

# What the browsers and servers said beside the scenarios' checks (a
# browser's version, how a page played its sound): shown at the run's end.
NOTES = []


def note(line):
    NOTES.append(line)


class Browser:
    """One browser, driven through browser.mjs."""

    zooms = True  # {viewport} takes any device pixel ratio
    sees_requests = True  # {failed} lists the requests answered with an error

    def __init__(self, kind, workdir, env=None):
        self.proc = subprocess.Popen(["node", os.path.join(HERE, "browser.mjs"), kind,
                                      tempfile.mkdtemp(prefix="profile-", dir=workdir)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, cwd=HERE, env=env)
        self.version = self._answer(timeout=90)["ready"]

    def _answer(self, timeout=60):
        out = {}

        def read():
            out["line"] = self.proc.stdout.readline()
        t = threading.Thread(target=read, daemon=True)
        t.start()
        t.join(timeout)
        if not out.get("line"):
            raise Failure("the browser driver gave no answer within %ds (status %s)" % (timeout, self.proc.poll()))
        answer = json.loads(out["line"])
        if "error" in answer:
            raise Failure("browser: " + answer["error"])
        return answer

    def ask(self, timeout=60, **request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        return self._answer(timeout)

    def close(self):
        try:
            self.ask(close=True, timeout=20)
        except Exception:
            pass
        # A driver still there has its browser closed by puppeteer on TERM.
        end_process(self.proc, "browser.mjs", note, grace=20)


class Server:
    """serve.py on a free port for one folder."""

    def __init__(self, folder, isolation=False):
        argv = [sys.executable, os.path.join(folder, "serve.py"), "--port", "0", "--folder", folder]
        if isolation:
            argv.append("--isolation")
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not m:
            self.stop()
            raise Failure("serve.py said %r" % line)
        self.url = m.group(0)

    def stop(self):
        end_process(self.proc, "serve.py", note)


class Game:
    """What the rig's walks ask of the game's process: here, the page."""

    def __init__(self, session):
        self.session = session
        self.returncode = None

    def poll(self):
        self.returncode = self.session.ended()
        return self.returncode


class PageSession(SessionSteps):
    """The rig's session for a game in a page: grabs read the canvas, keys
    go through the page's keyboard."""

    def __init__(self, browser, url, name):
        self.browser = browser
        self.url = url
        self.name = name
        self.game = Game(self)
        self.start_log()

    def watch_rand_draws(self):
        """The rand() helper is preloaded into a Linux process: a game in a
        page goes unwatched (no scenario here reads the game's draws; the
        silo's place is read off the frame)."""

    def start_game(self, query=""):
        self.browser.ask(goto=self.url + query)

    def state(self):
        return self.browser.ask(state=True)

    def ended(self):
        st = self.state()
        return st["ended"]

    def wait_ended(self, what, timeout=30):
        """The page's state once the game in it has ended after `what`; a
        failure when it has not within `timeout`."""
        budget = Budget(self, timeout)
        while True:
            st = self.state()
            if st["ended"] is not None:
                return st
            check(not budget.spent(), "%s: the page did not stop within %s (it says %r)" % (what, budget, st["notes"]))
            time.sleep(0.1)

    def wait_window(self, timeout=60):
        budget = Budget(self, timeout)
        while not budget.spent():
            st = self.state()
            if st["frames"] > 0:
                return
            check(st["ended"] is None and not st["messages"],
                  "the game stopped before its first frame: %r" % st["messages"])
            time.sleep(0.1)
        raise Failure("no frame on the canvas within %s" % budget)

    def game_cpu(self):
        return 0.0  # waits are bounded by the wall clock (Budget's stretch)

    def grab(self):
        """The canvas, quantised as the rig's readers take it, with its
        exact bytes beside (`exact`)."""
        g = self.browser.ask(grab=True)
        check((g["width"], g["height"]) == (S.W, S.H), "canvas is %dx%d" % (g["width"], g["height"]))
        exact = base64.b64decode(g["rgb"])
        frame = pictures.Picture(g["width"], g["height"], exact).quantised()
        frame.exact = exact
        return frame

    def hold(self, *keys, seconds=0.15):
        assert len(keys) == 1, "one key at a time in the page"
        self.browser.ask(hold=KEYS[keys[0]], ms=int(seconds * 1000))
        self.log("held %s for %.2fs" % (keys[0], seconds))

    def wait_waiting_for_key(self, what, timeout=5):
        """Until the end screen waits for a key: then the game draws nothing,
        so its count of passes stands still over two looks, and the page
        has copied its last frame to the canvas."""
        budget = Budget(self, timeout)
        last, still = None, 0
        while still < 2:
            st = self.state()
            passes = st["passes"]
            still = still + 1 if passes == last and not st["uncopied"] else 0
            last = passes
            if budget.spent():
                raise Failure("%s: not seen within %s" % (what, budget))
            time.sleep(0.15)

    def still_frame(self, what, timeout=5):
        """A frame the canvas shows on two grabs in a row: the page copies
        the game's screen whenever it changed, at times mid-pass, and such a
        torn copy stands until the next display refresh."""
        budget = Budget(self, timeout)
        last = self.grab()
        while True:
            frame = self.grab()
            if frame.exact == last.exact:
                return frame
            check(not budget.spent(), "%s: the canvas did not hold still within %s" % (what, budget))
            last = frame
            time.sleep(0.05)

    def pace(self, seconds=4):
        """Passes of the game a second of page time."""
        a = self.state()
        time.sleep(seconds)
        b = self.state()
        return (b["passes"] - a["passes"]) * 1000.0 / (b["now"] - a["now"])


def check_menu(s, screen, choice):
    """The menu as it stands now equals the Linux build's drawing of it."""
    s.frames.check(s.still_frame(screen).exact, "menu %d %d" % (MENU_MODES[screen], choice),
                   "%s at %s" % (screen, choice))


def check_game_start(s, sc, background, stage):
    """A game's first frames equal the Linux build's drawing of the state
    they show: the tank at its start, heading up, the silo where it is
    seen; the places drawn."""
    return check_play(s.frames, sc, s.still_frame("first play frame"), background, stage, G.HEADINGS["Up"],
                      "play on %d, stage %d, at the start" % (background, stage), tank=G.TANK_START)
