#!/usr/bin/env python3
"""Plays the web build (out/silo-buster-*-web.zip) in Debian's Chromium and
Firefox ESR, driven by puppeteer-core (browser.mjs), and in WebKitGTK's
MiniBrowser, driven over WebDriver (webkit.py), on the game's own local
server (serve.py, which sends no special headers), through the page's
keyboard:

    python3 tests/web/browsers.py --zip ZIP --build LINUX_BUILD [--browsers chromium,firefox,webkit]
                                  [--artifacts DIR] [NAME...]

The e2e rig's screens, readers and walks (tests/e2e) steer the game and
read the canvas, with the Linux build's e2e_probe reading the datafiles:
the pace, the keys and the canvas's focus, the ESC paths, a whole stage 1,
the stage-2 countdown to its end screen, Exit, the selection sound on each
choice into a game (recorded through a tap on the game's sound node and
judged by the rig's own chime judge, the page's audio started by a click
and by a key), datafiles the game cannot use (the page must say what the
Linux build says for the same files), and a page served with the
isolation headers. Every menu, a game's first frames, the tank turned, and
both end screens must equal, pixel for pixel, the Linux build's own
drawing of the state they show (e2e_frames, game_frames.py); the title must
equal the Linux build's window byte for byte. hosts.py adds the other
hosts (a frame of another site, the page opened from its folder) and the
page's words when it cannot run; page_checks.py the page around the game.
A failed scenario leaves the canvas and the drawing it was judged by in
LINUX_BUILD/web-artifacts/BROWSER-NAME/.

Every browser plays to a PulseAudio server of the run's own (a null sink),
as on a desktop: without a sound server headless Firefox never lets a
page's audio start.
"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.dont_write_bytecode = True  # keep the source tree clean

import chimes  # noqa: E402
import game_constants as G  # noqa: E402
from game_frames import GameFrames, check_play  # noqa: E402
import harness  # noqa: E402
import hosts  # noqa: E402
from harness import Budget, Failure, Overshot, check  # noqa: E402
import page_checks  # noqa: E402
import pictures  # noqa: E402
import scenarios  # noqa: E402
import screens as S  # noqa: E402
import sound_servers  # noqa: E402
import webkit  # noqa: E402  (WebKitGTK's MiniBrowser over WebDriver)

# The X key names the rig's walks use, as the page's keyboard names them.
KEYS = {"Return": "Enter", "Escape": "Escape", "Right": "ArrowRight", "Left": "ArrowLeft", "Up": "ArrowUp",
        "Down": "ArrowDown", "space": " ", "a": "KeyA", "Tab": "Tab", "F11": "F11"}

# Passes of the game a second of page time, wide enough for a busy machine:
# the library's timer gives 60.
PACE = (45, 75)

# The menus by the game's own screen codes, as the frames tool takes them.
MENU_MODES = {"title": G.constant("MODE_TITLE"), "background menu": G.constant("MODE_BACKGROUND_MENU"),
              "game-type menu": G.constant("MODE_GAME_TYPE_MENU")}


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
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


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
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Game:
    """What the rig's walks ask of the game's process: here, the page."""

    def __init__(self, session):
        self.session = session
        self.returncode = None

    def poll(self):
        self.returncode = self.session.ended()
        return self.returncode


class PageSession:
    """The rig's Session (tests/e2e/harness.py) for a game in a page: grabs
    read the canvas, keys go through the page's keyboard."""

    def __init__(self, browser, url, name):
        self.browser = browser
        self.url = url
        self.name = name
        self.game = Game(self)
        self.t0 = time.monotonic()
        self.seen = self.seen_at = self.seen_by = self.looked = None
        self.pressing_since = None
        self.log_lines = []

    log = harness.Session.log  # the rig's own, on t0 and log_lines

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

    # The rig's own waits and taps, on this session's grabs and keys.
    _look = harness.Session._look
    wait_until = harness.Session.wait_until
    press_until = harness.Session.press_until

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


# --- scenarios ------------------------------------------------------------------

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


def title_pixels_and_pace(s, sc):
    scenarios.start_on_title(s, sc)
    st = s.state()
    check(st["focused"] and not st["hint"], "the canvas has the keys on load, no hint shown")
    check_menu(s, "title", 0)
    frame, linux = s.still_frame("title").exact, s.linux_title
    # The judge itself tells the cursor's two places apart.
    other = s.frames.compare(frame, ["menu %d 1" % MENU_MODES["title"]])[0][0]
    check(other > 0, "the title with the cursor on start equals the game's drawing of it on exit")
    # Every byte, as the Linux build's window shows it: 5-6-5 widened to
    # 8 bits a channel the same way.
    check(linux is not None, "no title of the Linux build to judge the page's by")
    wrong = sum(1 for i in range(0, len(frame), 3) if frame[i:i + 3] != linux[i:i + 3])
    check(wrong == 0, "the title differs from the Linux build's window in %d of %d pixels" % (wrong, S.W * S.H))
    rate = s.pace()
    s.log("pace %.1f passes a second" % rate)
    check(PACE[0] <= rate <= PACE[1], "the game ran %.1f passes a second of page time" % rate)


def escape_paths(s, sc):
    scenarios.start_on_title(s, sc)
    for name, steps in scenarios.WAYS.items():
        s.log(name)

        def walk():
            for step in steps:
                beyond = scenarios.past(sc, step[1]) if step[0] != "Escape" else None
                s.press_until(step[0], scenarios.expectation(sc, step), "%s: %s after %s" % (name, step[1:], step[0]),
                              beyond=beyond)
                if step[1] == "play":
                    check_game_start(s, sc, *step[2:])
                else:
                    check_menu(s, *step[1:])
        scenarios.retried(s, sc, walk)
        s.press_until("Up", sc.title_at(0), "title cursor back on start")


# The game's keys that a page acts on itself: arrows and Space scroll it.
PAGE_KEYS = ["Down", "Up", "Right", "Left", "space"]
# Keys the game's screens do not act on: the browser's (F11 makes the window
# full screen, Tab moves the focus on).
BROWSER_KEYS = ["F11", "a", "Tab"]


def focus_and_keys(s, sc):
    """The canvas takes the keys on load and on a click; while it has not,
    a hint shows and the game gets no key; the game's keys neither scroll
    the page nor move the focus, and the keys it does not act on stay the
    browser's (Tab takes the focus on); a key held as the canvas loses the
    focus is let go."""
    scenarios.start_on_title(s, sc)
    st = s.state()
    check(st["focused"] and not st["hint"], "the canvas has the keys on load, no hint shown")
    # Text after the game, as a site's page may have: the page can scroll.
    scrolls = s.browser.ask(eval="""(() => { const more = document.createElement('div');
      more.style.height = '3000px'; document.body.append(more);
      window.siloKeys = []; window.siloScroll = [scrollX, scrollY];
      addEventListener('keydown', (e) => siloKeys.push([e.code, e.defaultPrevented]));
      return document.documentElement.scrollHeight > innerHeight; })()""")["value"]
    check(scrolls, "the page does not reach past the window, so a scroll could not show")
    for key in PAGE_KEYS:
        s.hold(key, seconds=0.05)
    keys, before, after = s.browser.ask(eval="[siloKeys, siloScroll, [scrollX, scrollY]]")["value"]
    check(len(keys) == len(PAGE_KEYS) and all(prevented for _, prevented in keys),
          "the page's own use of the game's keys was not all stopped: %r" % keys)
    check(after == before, "the keys scrolled the page from %r to %r" % (before, after))
    check(s.state()["focused"], "the keys took the focus from the canvas")
    for key in BROWSER_KEYS:
        s.hold(key, seconds=0.05)
    keys = s.browser.ask(eval="siloKeys")["value"][len(PAGE_KEYS):]
    check([code for code, _ in keys] == ["F11", "KeyA", "Tab"] and not any(prevented for _, prevented in keys),
          "the page kept keys the game does not act on from the browser: %r" % keys)
    st = s.state()
    check(not st["focused"] and st["hint"], "Tab did not take the focus on from the canvas, with the hint shown")
    s.browser.ask(click="#canvas")
    check(s.state()["focused"], "a click on the canvas gives it the keys back")
    s.press_until("Down", sc.title_at(1), "the title cursor on exit: the keys reach the game")
    s.press_until("Up", sc.title_at(0), "the title cursor back on start")

    s.browser.ask(eval="document.getElementById('canvas').blur()")
    st = s.state()
    check(not st["focused"] and st["hint"], "the hint shows once the canvas has lost the keys")
    passes, before = st["passes"], s.browser.ask(eval="scrollY")["value"]
    s.hold("Down", seconds=0.3)
    frame = s.still_frame("the title after a key pressed away from the canvas")
    check(s.state()["passes"] > passes and sc.title_at(0)(frame),
          "the game moved on a key pressed while the canvas had no focus")
    # The page's own, now: so a scroll would have shown above.
    after = s.browser.ask(eval="scrollY")["value"]
    check(after > before, "Down away from the canvas did not scroll the page (%r, then %r)" % (before, after))

    s.browser.ask(click="#hint")
    st = s.state()
    check(st["focused"] and not st["hint"], "a click on the hint gives the canvas the keys, the hint goes")
    s.press_until("Down", sc.title_at(1), "the title cursor on exit after the click")
    s.press_until("Up", sc.title_at(0), "the title cursor back on start")

    # Right held into the blur: the tank must stop, not drive on.
    scenarios.fresh_game(s, sc, G.BACKGROUND_DUNES, 1)
    start = sc.sprites(s.still_frame("play"), G.BACKGROUND_DUNES, 1)[1]
    s.browser.ask(key="ArrowRight", down=True)
    budget = Budget(s, 5)
    while not budget.spent():
        moved = sc.sprites(s.grab(), G.BACKGROUND_DUNES, 1)[1]
        if moved and start and moved[0] > start[0] + 20:
            break
        time.sleep(0.05)
    check(moved and start and moved[0] > start[0] + 20, "the tank did not drive right: %r, then %r" % (start, moved))
    s.browser.ask(eval="document.getElementById('canvas').blur()")
    stopped = s.still_frame("play after the blur")
    time.sleep(0.5)
    later = s.still_frame("play half a second later")
    s.browser.ask(key="ArrowRight", down=False)
    check(later.exact == stopped.exact, "the tank drove on after the canvas lost the keys with Right held")


def exit_from_title(s, sc):
    scenarios.start_on_title(s, sc)
    s.press_until("Down", sc.title_at(1), "title cursor on exit")
    s.hold("Return")
    budget = Budget(s, 10)
    while s.ended() is None:
        check(not budget.spent(), "the page did not end after ENTER on exit")
        time.sleep(0.1)
    st = s.state()
    check(st["ended_text"] and "The game has ended" in st["ended_text"] and "Play again" in st["ended_text"],
          "the page says %r" % st["ended_text"])


# A tap on the game's sound node: a recorder of its two channels in the page,
# each piece with the context's frame it began at.
TAP = """(async () => {
  for (let i = 0; i < 200 && !(window.silo.audio && window.silo.audio.node); i++)
    await new Promise((r) => setTimeout(r, 50));
  const a = window.silo.audio;
  if (!a) return 'no audio';
  const code = `registerProcessor('tap', class extends AudioWorkletProcessor {
    process(inputs) { const i = inputs[0];
      if (i.length === 2) this.port.postMessage([currentFrame, i[0].slice(), i[1].slice()]); return true; } });`;
  await a.context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
  const tap = new AudioWorkletNode(a.context, 'tap', { numberOfOutputs: 0, channelCount: 2,
                                                       channelCountMode: 'explicit' });
  const t = window.silo.tapped = { left: [], right: [], from: null, upTo: null, gaps: 0 };
  tap.port.onmessage = (e) => {
    const [frame, left, right] = e.data;
    if (t.upTo === null) t.from = frame;
    else if (frame !== t.upTo) t.gaps++;
    t.upTo = frame + left.length;
    t.left.push(...left);
    t.right.push(...right);
  };
  a.node.connect(tap);
  // A context says it runs before its sound device has started (Chromium's
  // output to PulseAudio here takes about a second; WebKitGTK's clock runs
  // a tenth of a second, then stands for up to a second): until its clock
  // has kept pace with the page's for a fifth of a second, the game's sound
  // waits and chimes played meanwhile come out at once.
  const seen = [];
  let steady = false;
  for (let i = 0; i < 200 && !steady; i++) {
    const now = [performance.now() / 1000, a.context.currentTime];
    const then = seen.filter(([t]) => now[0] - t >= 0.2).pop();
    steady = !!then && now[1] - then[1] >= 0.75 * (now[0] - then[0]);
    seen.push(now);
    if (!steady) await new Promise((r) => setTimeout(r, 50));
  }
  // From here on, the context's clock beside the page's, so that a stand of
  // the browser's sound output during the walk can be told from the game's
  // own fault (the mixer waits with the player: chimes started meanwhile
  // come out at once when it goes on).
  t.clock = [];
  t.timer = setInterval(() => t.clock.push([performance.now() / 1000, a.context.currentTime]), 50);
  return (steady ? '' : 'still ') + a.context.state + ' ' + a.context.sampleRate;
})()"""
# What the tap has recorded up to the context's time now: its pieces reach
# the page's thread behind the sound, the later the busier that thread.
TAPPED = """(async () => {
  const t = window.silo.tapped, a = window.silo.audio;
  const until = Math.floor(a.context.currentTime * a.context.sampleRate) - 1024;
  for (let i = 0; i < 200 && !(t.upTo >= until); i++) await new Promise((r) => setTimeout(r, 50));
  clearInterval(t.timer);
  // How far the context's clock fell behind the page's at most, over the walk.
  let behind = 0, lead = -Infinity;
  for (const [wall, sound] of t.clock) {
    lead = Math.max(lead, sound - wall);
    behind = Math.max(behind, lead - (sound - wall));
  }
  return { caught_up: t.upTo >= until, gaps: t.gaps, behind,
           left: t.left.map((v) => Math.round(v * 32768)), right: t.right.map((v) => Math.round(v * 32768)) };
})()"""

# A stand of the browser's sound clock this long or longer may bring the
# walk's chimes, which the mixer then starts closer together, too close for
# the judge.
STALL_SECONDS = 0.2

# The menu choices on the way into a game, each of which plays the chime.
CHOICES = [("background menu", lambda sc: sc.background_menu_at(G.CELL_DUNES)),
           ("game-type menu", lambda sc: sc.game_type_menu_at(1)),
           ("play", lambda sc: sc.is_("play", G.BACKGROUND_DUNES, 1))]


def selection_sound(unlock):
    """The chime on each of the three choices into a game, recorded through a
    tap on the game's sound node once `unlock` ("click" or "key") has let
    the page start its audio: each whole, on the right channel only."""
    def run(s, sc):
        for attempt in range(3):
            try:
                return chimes_into_game(s, sc, unlock)
            except Overshot as e:
                # One ENTER taken by two menus, or the browser's sound
                # standing: two chimes at once. From a fresh page.
                s.log("%s; the page loaded afresh" % e)
        raise Failure("every one of 3 walks went past a screen or met a stand of the browser's sound")
    return run


def chimes_into_game(s, sc, unlock):
    scenarios.start_on_title(s, sc)
    if unlock == "click":
        s.browser.ask(click="#canvas")
    else:
        s.hold("Up")  # does nothing with the cursor on start
    ready = s.browser.ask(timeout=30, eval=TAP)["value"]
    s.log("audio: %s" % ready)
    rate = G.constant("ALSA_OUTPUT_RATE")
    check(ready == "running %d" % rate, "the page's audio runs, at the desktop's %d Hz: %s" % (rate, ready))
    for screen, reached in CHOICES:
        s.press_until("Return", reached(sc), "%s after ENTER" % screen,
                      beyond=scenarios.past(sc, screen) if screen != "play" else None)
        time.sleep(0.5)  # the chime's length and more, so that each stands apart
    got = s.browser.ask(timeout=60, eval=TAPPED)["value"]
    check(got["caught_up"] and not got["gaps"], "the tap's recording is not whole (caught up: %s, gaps: %d)"
          % (got["caught_up"], got["gaps"]))
    # At the rig's recording rate, as the sound servers hand the desktop's
    # 44100 Hz mix to their recorders.
    left, right = (chimes.resample(got[channel], rate, chimes.RATE) for channel in ("left", "right"))
    chime = s.chime
    s.log("the browser's sound clock fell %.3f s behind at most" % got["behind"])
    try:
        onsets = chimes.find_onsets(right, chime.length)
        check(len(onsets) == len(CHOICES), "%d chimes on the right channel for %d choices, in %.2fs"
              % (len(onsets), len(CHOICES), len(right) / chimes.RATE))
        for n, onset in enumerate(onsets):
            fault = chimes.judge(chime, right, onset)
            check(fault is None, "chime %d: %s" % (n + 1, fault))
    except Failure as e:
        # The browser's output stood, and the chimes started meanwhile came
        # out closer together: not the game's fault, walked again.
        if got["behind"] >= STALL_SECONDS:
            raise Overshot("%s, with the browser's sound clock %.2f s behind" % (e, got["behind"]))
        raise
    fault = chimes.right_only(left)
    check(fault is None, "the chimes are on the right channel only: %s" % fault)


def stage_1(s, sc):
    """A whole stage 1: its first frame, the tank turned right and down, then
    steered by the rig's bot to the end screen, each frame equal to the Linux
    build's drawing of its state; then SPACE back to the title."""
    background = G.BACKGROUND_FARMS
    scenarios.start_on_title(s, sc)
    scenarios.fresh_game(s, sc, background, 1)
    check_game_start(s, sc, background, 1)
    for key in ("Right", "Down"):
        s.hold(key, seconds=0.2)
        places = check_play(s.frames, sc, s.still_frame("play after %s" % key), background, 1, G.HEADINGS[key],
                            "play on %d, stage 1, after %s" % (background, key))
        s.log("after %s the tank stands at %r, the silo at %r" % (key, places[:2], places[2:]))
    scores = [int(x) for x in scenarios.play_to_win(s, sc, background)]
    check(scores == sorted(scores) and scores[-1] >= 8, "the score counted up towards ten hits: %r" % scores)
    s.wait_waiting_for_key("the end screen waiting for a key")
    frame = s.still_frame("the stage-1 end screen")
    check(sc.which(frame) == ("end", background, 1), "stage-1 end screen")
    taken = sc.end_number(frame, 1)
    check(taken is not None and taken.isdigit(), "seconds taken read %r" % taken)
    s.frames.check(frame.exact, "end %d 1 0 %s" % (background, taken), "the stage-1 end screen")
    scenarios.check_other_keys_keep_report(s, sc, background, int(taken))
    s.press_until("space", sc.title_at(0), "title with the cursor on start after SPACE")


def stage_2(s, sc):
    """The stage-2 countdown to its end screen, which waits for a key and
    stays for one other than SPACE; the first frame and the end screen
    equal the Linux build's drawing of their state; SPACE to the title."""
    background = G.BACKGROUND_DUNES
    scenarios.idle_stage_2(s, sc, on_start=lambda: check_game_start(s, sc, background, 2))
    s.wait_waiting_for_key("the stage-2 end screen waiting for a key")
    line = "end %d 2 0 0" % background
    s.frames.check(s.still_frame("the stage-2 end screen").exact, line, "the stage-2 end screen")
    # Another key lets one more pass draw the report again, unchanged.
    passes = s.state()["passes"]
    s.hold("a", seconds=0.05)
    s.wait_waiting_for_key("the stage-2 end screen after a key")
    check(s.state()["passes"] > passes, "the end screen did not take the key")
    s.frames.check(s.still_frame("the stage-2 end screen").exact, line, "the stage-2 end screen after a key")
    s.press_until("space", sc.title_at(0), "title with the cursor on start after SPACE")


SCENARIOS = [("title", title_pixels_and_pace), ("focus-and-keys", focus_and_keys), ("escape-paths", escape_paths),
             ("stage-1", stage_1),
             ("stage-2", stage_2), ("exit", exit_from_title), ("sound", selection_sound("click")),
             ("sound-after-key", selection_sound("key"))]


def cut_short(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


# Datafiles the game cannot use, each made in a game folder holding both:
# what the session `ls` makes of the folder.
BAD_DATAFILES = {
    "missing-datafile": lambda ls, folder: os.remove(os.path.join(folder, "graphics.dat")),
    "datafile-cut-short": lambda ls, folder: cut_short(os.path.join(folder, "graphics.dat")),
    "tank-not-a-bitmap": lambda ls, folder: shutil.copy(scenarios.graphics_without_tank(ls),
                                                         os.path.join(folder, "graphics.dat")),
}


def bad_datafile(run, browser, name):
    """The page stops with the very message the Linux build shows for the
    same datafiles, and says it has stopped."""
    with harness.Session(run.paths, "linux-" + name) as ls:
        folder = ls.game_folder()
        BAD_DATAFILES[name](ls, folder)
        ls.start_game(folder=folder)
        status, desktop = ls.wait_exit(), ls.messages()
        check(status == 1 and len(desktop) == 1, "the Linux build ended with %s, saying %r" % (status, desktop))
        site = os.path.join(tempfile.mkdtemp(prefix=name + "-", dir=run.workdir), "site")
        shutil.copytree(run.site, site)
        for datafile in ("graphics.dat", "sounds.dat"):
            os.remove(os.path.join(site, datafile))
            if os.path.exists(os.path.join(folder, datafile)):
                shutil.copy(os.path.join(folder, datafile), site)
    server = Server(site)
    try:
        s = PageSession(browser, server.url, name)
        s.start_game()
        budget = Budget(s, 30)
        while s.ended() is None:
            check(not budget.spent(), "the game did not end with these datafiles")
            time.sleep(0.1)
        st = s.state()
        s.log("the page says %r" % st["messages"])
        check(st["messages"] == desktop, "the page says %r, the Linux build %r" % (st["messages"], desktop))
        check(st["ended"] == 1, "the game in the page ended with %r, the Linux build with 1" % st["ended"])
        check("The game has stopped" in (st["ended_text"] or ""), "the page says %r" % st["ended_text"])
    finally:
        server.stop()


def with_isolation(run, browser):
    """Served with the cross-origin isolation headers, which the game does
    not need, it plays all the same (every other scenario's server sends
    none)."""
    server = Server(run.site, isolation=True)
    try:
        s = PageSession(browser, server.url, "with-isolation")
        scenarios.start_on_title(s, run.sc)
        check(s.browser.ask(eval="crossOriginIsolated")["value"], "the page was not isolated by the headers")
        s.press_until("Down", run.sc.title_at(1), "the title cursor on exit")
        check(not s.state()["notes"], "the page says %r" % s.state()["notes"])
    finally:
        server.stop()


def linux_title(paths, sc):
    """The title's every byte as the Linux build's window shows it on a
    24-bit X display."""
    with harness.Session(paths, "linux-title") as ls:
        scenarios.start_on_title(ls, sc)
        frame = ls.x.grab(ls.window, S.W, S.H)
        check(frame is not None, "the Linux build's window could not be read")
        return frame.rgb


class Run:
    """What every scenario of one run shares: the unpacked site and its
    server, the readers of its datafiles, the Linux build's title, the
    environment the browsers start in, where failures leave their pictures."""

    def __init__(self, args, workdir, site, paths, server, env):
        self.args, self.workdir, self.site, self.paths, self.server, self.env = args, workdir, site, paths, server, env
        self.sc = S.Screens(S.Assets(paths.probe, os.path.join(site, "graphics.dat")))
        self.chime = chimes.Chime(paths.probe, os.path.join(site, "sounds.dat"))
        self.title = None
        self.passed = self.failed = 0

    def wanted(self, name):
        return not self.args.names or name in self.args.names

    def result(self, kind, name, t0, fault=None):
        if fault is None:
            self.passed += 1
            print("PASS %s %s (%.1fs)" % (kind, name, time.monotonic() - t0), flush=True)
        else:
            self.failed += 1
            print("FAIL %s %s (%.1fs): %s" % (kind, name, time.monotonic() - t0, fault), flush=True)

    def in_browser(self, kind):
        """Every scenario asked for, in one browser of `kind`."""
        if kind == "webkit":
            browser = webkit.WebKit(self.workdir, self.env)
        else:
            browser = Browser(kind, self.workdir, self.env)
        print("%s: %s" % (kind, browser.version), flush=True)
        try:
            for name, run in SCENARIOS:
                if self.wanted(name):
                    self.in_page(browser, kind, name, run)
            others = [(name, lambda name=name: bad_datafile(self, browser, name)) for name in BAD_DATAFILES]
            others += [(name, lambda f=f: f(self, browser)) for name, f in hosts.SCENARIOS]  # tests/web/hosts.py
            others += page_checks.in_browser(self, browser)
            for name, run in others + [("with-isolation", lambda: with_isolation(self, browser))]:
                if self.wanted(name):
                    t0 = time.monotonic()
                    try:
                        run()
                        self.result(kind, name, t0)
                    except Failure as e:
                        self.result(kind, name, t0, e)
                        print("    page: %r" % browser.ask(logs=True)["logs"][-10:])
        finally:
            browser.close()

    def in_page(self, browser, kind, name, run):
        t0 = time.monotonic()
        s = PageSession(browser, self.server.url, name)
        s.chime = self.chime
        s.linux_title = self.title
        s.frames = GameFrames(self.paths.frames, self.site, os.path.join(self.paths.artifacts_dir, kind + "-" + name))
        try:
            run(s, self.sc)
            self.result(kind, name, t0)
        except Failure as e:
            self.result(kind, name, t0, e)
            print("\n".join("    " + line for line in s.log_lines[-20:]))
            if s.looked:
                os.makedirs(s.frames.artifacts, exist_ok=True)
                s.looked.save_png(os.path.join(s.frames.artifacts, "last-looked.png"))
                print("    the last frame looked at: %s/last-looked.png" % s.frames.artifacts)
            print("    page: %r" % browser.ask(logs=True)["logs"][-10:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zip", required=True, help="out/silo-buster-VERSION-web.zip")
    parser.add_argument("--build", required=True, help="the Linux build folder (for e2e_probe)")
    parser.add_argument("--browsers", default="chromium,firefox,webkit")
    parser.add_argument("--artifacts", help="what a failed scenario leaves (default: <build>/web-artifacts)")
    parser.add_argument("names", nargs="*", help="scenarios to run (default: all)")
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="silo-web-")
    try:
        site = os.path.join(workdir, "site")
        with zipfile.ZipFile(args.zip) as z:
            z.extractall(site)
        artifacts = os.path.abspath(args.artifacts or os.path.join(args.build, "web-artifacts"))
        shutil.rmtree(artifacts, ignore_errors=True)
        paths = harness.Paths(args.build, site, artifacts)
        # The run's sound server, as a desktop has one, ended with its holder.
        with harness.Session(paths, "sound-server") as holder:
            sound = sound_servers.SoundServer(holder, "pulseaudio").start()
            env = dict(os.environ, XDG_RUNTIME_DIR=sound.runtime,
                       PULSE_SERVER="unix:" + os.path.join(sound.runtime, "pulse", "native"))
            server = Server(site)
            try:
                run = Run(args, workdir, site, paths, server, env)
                if run.wanted("title"):
                    try:
                        run.title = linux_title(paths, run.sc)
                    except Failure as e:
                        run.result("linux", "title, which the pages' are judged by", time.monotonic(), e)
                for kind in args.browsers.split(","):
                    run.in_browser(kind)
            finally:
                server.stop()
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("%d passed, %d failed" % (run.passed, run.failed))
    return 1 if run.failed or not run.passed else 0


if __name__ == "__main__":
    sys.exit(main())
