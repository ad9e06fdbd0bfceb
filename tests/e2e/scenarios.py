"""The scenarios: what a player sees and what the process does.

Each scenario gets a fresh Session (its own X server, HOME and game) and
the screen models built from the datafile under test. Keys are X keysym
names; every wait has a limit.
"""
import os
import random
import re
import select
import shutil
import socket
import signal
import subprocess
import threading
import time

import folder_watch
from game_constants import BACKGROUND_DUNES, BACKGROUND_FARMS, CELL_DUNES, CELL_FARMS, GRAPHICS_OBJECTS, TANK_START
from game_constants import STAGE_2_SECONDS, TICKS_PER_SECOND
import harness
from harness import Budget, Failure, Overshot, check
import pictures
import screens as S
import silo_places

SCENARIOS = {}  # name -> (function, expected seconds)
# Scenarios that run only when named: they test a fault that is known and not
# yet mended, so the default run (and CI) would fail on it by chance.
BY_NAME_ONLY = set()
# Scenarios that run with no other beside them (see scenario()).
ALONE = set()


def scenario(name, seconds, by_name_only=False, alone=False):
    """Registers a scenario expected to take `seconds` on an idle machine.
    `alone`: it runs with no other scenario beside it (CTest's RUN_SERIAL,
    run.py -j after the rest), as its check is of timing that the other
    scenarios' load on a 2-core machine would blur."""
    def register(function):
        SCENARIOS[name] = (function, seconds)
        if by_name_only:
            BY_NAME_ONLY.add(name)
        if alone:
            ALONE.add(name)
        return function
    return register


# --- steps shared by the scenarios -------------------------------------------

def start_on_title(s, sc, **game):
    # What the game draws from rand() is written down for the checks of
    # where the silo stands (silo_places).
    s.watch_rand_draws()
    s.start_game(**game)
    s.wait_window()
    s.wait_until(sc.title_at(0), "title screen with the cursor at its first entry", timeout=15)


# The screens on the way into a game, in order.
SCREEN_ORDER = ["title", "background menu", "game-type menu", "play"]


def past(sc, screen):
    """A test for a frame showing a screen later on the way in than `screen`."""
    def test(frame):
        kind = sc.which(frame)
        return kind is not None and kind[0] in SCREEN_ORDER[SCREEN_ORDER.index(screen) + 1:]
    return test


def back_to_start(s, sc):
    """From any screen on the way in back to the title, cursor on start."""
    s.press_until("Escape", sc.title_at(1), "title after ESC")
    s.press_until("Up", sc.title_at(0), "title cursor back on start")


def retried(s, sc, walk, tries=5):
    """Runs walk() from the title; when a press was taken more than once
    (Overshot: a pass burst after a stall), goes back and walks again. At a
    load average of 20 on 2 cores three walks in a row were seen to go past."""
    for _ in range(tries):
        try:
            return walk()
        except Overshot as e:
            s.log("%s; back to the title" % e)
            back_to_start(s, sc)
    raise Failure("every one of %d walks went past a screen" % tries)


def enter_game(s, sc, background, stage):
    """From the title's first entry to the first play frame."""
    def walk():
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu, first cell",
                      beyond=past(sc, "background menu"))
        if background == BACKGROUND_FARMS:
            s.press_until("Right", sc.background_menu_at(CELL_FARMS), "background menu, second cell",
                          beyond=past(sc, "background menu"))
        s.press_until("Return", sc.game_type_menu_at(1), "game-type menu, first entry",
                      beyond=past(sc, "game-type menu"))
        if stage == 2:
            s.press_until("Down", sc.game_type_menu_at(2), "game-type menu, second entry",
                          beyond=past(sc, "game-type menu"))
        return s.press_until("Return", sc.is_("play", background, stage),
                             "play on background %d, stage %d" % (background, stage))
    return retried(s, sc, walk)


def fresh_game(s, sc, background, stage, tries=3):
    """Enters a game whose first frames show the tank at its start and no
    hit yet. The block starts where the title's last random draw put it;
    on the rare start right on the tank, the game is left and entered again."""
    for _ in range(tries):
        enter_game(s, sc, background, stage)
        frame = s.seen
        block, tank = sc.sprites(frame, background, stage)
        if sc.hud_score(frame) == "0" and block is not None:
            return frame
        s.log("the block started on the tank; entering again")
        back_to_start(s, sc)
    raise Failure("no game started clear of the block in %d tries" % tries)


def near(point, want, slack=3):
    return point is not None and abs(point[0] - want[0]) <= slack and abs(point[1] - want[1]) <= slack


def tank_start_centre(sc):
    """The centre of the tank's picture at its start."""
    return TANK_START[0] + sc.a[S.TANK].width // 2, TANK_START[1] + sc.a[S.TANK].height // 2


# --- the title screen and leaving the program ---------------------------------

@scenario("title-screen", 6)
def title_screen(s, sc):
    start_on_title(s, sc)
    frame = s.grab()
    expected = S.title_menu(sc.a, 0)
    for what, box in (("backdrop with the game's name", (0, 0, S.W, 96)),
                      ("title panel", (160, 220, 460, 350))):
        share = pictures.agreement(frame, expected, box)
        check(share >= 0.98, "%s: %.0f%% as drawn" % (what, 100 * share))
    check(sc.cursor(frame, S.TITLE_CURSOR, S.title_menu) == 0,
          "the cursor stands at the first entry only")


@scenario("exit-from-title", 6)
def exit_from_title(s, sc):
    start_on_title(s, sc)
    s.press_until("Down", sc.title_at(1), "cursor on the second entry")
    status = s.press_until_exit("Return")
    check(status == 255, "exit status %d, expected 255 (-1)" % status)
    check(s.messages() == [], "a message box appeared: %r" % s.messages())
    check(s.output("stdout") == "", "the game printed: %r" % s.output("stdout"))


@scenario("selection-sound", 8)
def selection_sound(s, sc):
    start_on_title(s, sc)
    check(s.sound_peaks() == (0, 0), "sound before any choice: %r" % (s.sound_peaks(),))
    # Any screen past the title: a tap taken by a burst of passes after a
    # stall can go through the next menu too, whose ENTER plays the same sound.
    s.press_until("Return", past(sc, "title"), "a screen past the title")
    check_selection_sound(s)


def check_selection_sound(s):
    """The selection sound was heard on the right channel only."""
    heard = Budget(s, 5)
    while s.sound_peaks()[1] < 1000 and not heard.spent():
        time.sleep(0.2)
    left, right = s.sound_peaks()
    s.log("sound peaks left %d right %d" % (left, right))
    check(right >= 1000, "no selection sound on the right channel (peak %d)" % right)
    check(left == 0, "the left channel is not silent (peak %d): pan is not 255" % left)


# --- the ways into a game and back out ----------------------------------------

# (key, screen expected after it, its entry or cell); ("play", background, stage).
WAYS = {
    "way-background-menu-escape": [
        ("Return", "background menu", CELL_DUNES), ("Escape", "title", 1)],
    "way-game-type-menu-escape": [
        ("Return", "background menu", CELL_DUNES), ("Return", "game-type menu", 1),
        ("Escape", "title", 1)],
    "way-stage-1-first-background": [
        ("Return", "background menu", CELL_DUNES), ("Return", "game-type menu", 1),
        ("Return", "play", BACKGROUND_DUNES, 1), ("Escape", "title", 1)],
    "way-stage-2-second-background": [
        ("Return", "background menu", CELL_DUNES), ("Right", "background menu", CELL_FARMS),
        ("Return", "game-type menu", 1), ("Down", "game-type menu", 2),
        ("Return", "play", BACKGROUND_FARMS, 2), ("Escape", "title", 1)],
}


def expectation(sc, step):
    key, screen, *where = step
    if screen == "title":
        return sc.title_at(*where)
    if screen == "background menu":
        return sc.background_menu_at(*where)
    if screen == "game-type menu":
        return sc.game_type_menu_at(*where)
    return sc.is_("play", *where)


def check_first_play_frame(s, sc, background, stage):
    """Checks the frame on which play was first seen."""
    frame = s.seen
    block, tank = sc.sprites(frame, background, stage)
    check(near(tank, tank_start_centre(sc)), "tank at its start place, found at %r" % (tank,))
    check(block is not None, "the silo is on the field")
    # The silo starts where the title's last pass drew it, which may be on
    # the tank: then the first tick already counts a hit.
    score = sc.hud_score(frame)
    check(score is not None and score.isdigit(), "score reads %r" % score)
    start = silo_places.start_of_game(s, sc, frame, background, stage, int(score))
    s.log("score %s on the first play frame; the silo started at %r" % (score, start))
    seconds = sc.hud_time(frame)
    if stage == 1:
        check(seconds is None, "stage 1 shows a countdown %r" % seconds)
    else:
        check_countdown_at_start(s, seconds)
    return int(score), start


@scenario("first-frame-hit", 12)
def first_frame_hit(s, sc):
    """A silo that starts on the tank's box is hit on the game's first tick,
    before any move: the first play frame already counts it and shows the
    silo at the place the hit drew. Every title pass is made to draw the
    tank's own start (the rand() helper steers those draws alone)."""
    s.game_env["E2E_RAND_TITLE_PLACE"] = "%d %d" % TANK_START
    start_on_title(s, sc)
    enter_game(s, sc, BACKGROUND_DUNES, 1)
    score, start = check_first_play_frame(s, sc, BACKGROUND_DUNES, 1)
    check(start == TANK_START, "the game started with the silo at %r, not at %r as steered" % (start, TANK_START))
    check(score >= 1, "score %d on the first play frame with the silo started on the tank" % score)


def check_countdown_at_start(s, seconds):
    """The countdown on the first play frame seen (`s.seen`) shows 45 for
    the first 60 ticks and one less every 60 after: since the ENTER that
    started the game, at most a second more than the wall clock has passed
    (a second more for ticks the game had in hand)."""
    since = s.seen_by - s.pressing_since
    check(seconds is not None and seconds.isdigit() and STAGE_2_SECONDS - int(since) - 1 <= int(seconds) <= STAGE_2_SECONDS,
          "countdown reads %r %.1fs after ENTER was first pressed" % (seconds, since))


def way(steps):
    def run(s, sc):
        start_on_title(s, sc)

        def walk():
            for step in steps:
                # Only ESC leads back; any other key finding a later screen
                # than its own shows that an earlier press went too far.
                beyond = past(sc, step[1]) if step[0] != "Escape" else None
                s.press_until(step[0], expectation(sc, step), "%s after %s" % (step[1:], step[0]), beyond=beyond)
                if step[1] == "play":
                    check_first_play_frame(s, sc, *step[2:])
        retried(s, sc, walk)
    return run


for _name, _steps in WAYS.items():
    scenario(_name, 12)(way(_steps))


# --- whole games ----------------------------------------------------------------

def steer(s, block, tank):
    """One move of the tank's centre towards the silo's, on the longer axis."""
    dx, dy = block[0] - tank[0], block[1] - tank[1]
    if abs(dx) >= abs(dy):
        key, distance = ("Right" if dx > 0 else "Left"), abs(dx)
    else:
        key, distance = ("Down" if dy > 0 else "Up"), abs(dy)
    # 2 pixels a tick at 60 ticks a second; short holds so each look is fresh.
    s.hold(key, seconds=min(max(distance / 120.0, 0.05), 0.4))


def play_to_win(s, sc, background, timeout=150):
    """Drives the tank into the silo until the stage-1 end screen shows;
    returns the scores the head-up display showed on the way."""
    scores = []
    budget = Budget(s, timeout)
    while not budget.spent():
        frame = s.grab()
        kind = sc.which(frame)
        if kind == ("end", background, 1):
            return scores
        if kind != ("play", background, 1):
            time.sleep(0.05)
            continue
        score = sc.hud_score(frame)
        if score and (not scores or scores[-1] != score):
            scores.append(score)
            s.log("score %s" % score)
        block, tank = sc.sprites(frame, background, 1)
        if block and tank:
            steer(s, block, tank)
    raise Failure("no end screen within %s; scores seen %r" % (budget, scores))


@scenario("bot-stage-1", 45)
def bot_stage_1(s, sc):
    background = BACKGROUND_FARMS
    start_on_title(s, sc)
    fresh_game(s, sc, background, 1)
    scores = play_to_win(s, sc, background)
    numbers = [int(x) for x in scores]
    check(numbers == sorted(numbers) and numbers[-1] >= 8,
          "the score counted up towards ten hits: %r" % scores)
    # Arrow presses made during play are still queued; the end screen takes
    # one per pass before it truly waits.
    s.wait_waiting_for_key("the end screen waiting for a key")
    frame = s.grab()
    check(sc.which(frame) == ("end", background, 1), "stage-1 end screen")
    taken = sc.end_number(frame, 1)
    check(taken is not None and taken.isdigit(), "seconds taken read %r" % taken)
    s.log("end screen says it took %s seconds" % taken)
    check_other_keys_keep_report(s, sc, background, int(taken))
    s.press_until("space", sc.title_at(0), "title with the cursor on start after SPACE")


# A tick runs for each key an end screen takes, and the stage-1 clock steps
# once in this many ticks.
TICKS_PER_CLOCK_STEP = TICKS_PER_SECOND


def check_other_keys_keep_report(s, sc, background, taken):
    """Keys other than SPACE, ESC among them, each let one more play tick run
    and the report be drawn again. The seconds shown grow by one within 60
    such keys, which proves the game took them; the report stays up."""
    keys = ["a", "Escape", "Left"]
    for tap in range(TICKS_PER_CLOCK_STEP):
        s.hold(keys[tap % len(keys)], seconds=0.05)
        if sc.end_number(s.grab(), 1) == str(taken + 1):
            break
    else:
        s.wait_waiting_for_key("the end screen taking the keys")
    frame = s.grab()
    shown = sc.end_number(frame, 1)
    s.log("after %d keys other than SPACE the end screen says %s seconds" % (tap + 1, shown))
    check(sc.which(frame) == ("end", background, 1), "the end screen stays after keys other than SPACE")
    check(shown == str(taken + 1), "after %d keys other than SPACE the seconds read %r, expected %d"
          % (tap + 1, shown, taken + 1))


@scenario("idle-stage-2", 60)
def idle_stage_2(s, sc, on_start=None):
    """Stage 2 on Dunes left alone to its end screen, reporting no hit;
    on_start(), when given, runs once the game is seen begun."""
    background = BACKGROUND_DUNES
    start_on_title(s, sc)
    # The first frame's countdown: on a busy machine the loop below may
    # begin seconds into the game.
    first = sc.hud_time(fresh_game(s, sc, background, 2))
    check_countdown_at_start(s, first)
    if on_start:
        on_start()
    seen = [int(first)]
    budget = Budget(s, 75)
    while True:
        check(not budget.spent(), "no end screen within %s; countdown seen %r" % (budget, seen))
        frame = s.grab()
        # The countdown is read first: telling the screen apart costs more,
        # and a slow look on a busy machine would miss seconds.
        left = sc.hud_time(frame)
        if left is None:
            kind = sc.which(frame)
            if kind == ("end", background, 2):
                break
            check(kind != ("play", background, 2), "the countdown is readable")
        elif not seen or seen[-1] != int(left):
            seen.append(int(left))
            s.log("countdown %s" % left)
        time.sleep(0.1)
    check(seen == sorted(seen, reverse=True) and len(seen) >= 30 and seen[-1] <= 2,
          "the countdown fell from %d towards 0: %r" % (STAGE_2_SECONDS, seen))
    hits = sc.end_number(s.grab(), 2)
    check(hits == "0", "the end screen reports %r hits, expected 0" % hits)


# --- start-up failures ---------------------------------------------------------

def graphics_without_tank(s):
    """graphics.dat with the project's bitmaps, but the tank plain data."""
    folder = os.path.join(s.dir, "broken")
    os.makedirs(folder)
    subprocess.run([s.paths.probe, "bitmaps", os.path.join(s.paths.data_dir, "graphics.dat"), folder],
                   check=True, timeout=60)
    tank = "%d.txt" % S.TANK
    with open(os.path.join(folder, tank), "w") as f:
        f.write("not a picture")
    for i in range(GRAPHICS_OBJECTS):
        source, kind = (tank, "DATA") if i == S.TANK else ("%d.bmp" % i, "BMP")
        subprocess.run(["dat", "-n0", "-s2", "-bpp", "16", "-t", kind, "-a", "graphics.dat", source],
                       cwd=folder, check=True, timeout=60, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "graphics.dat")


def deleted_folder(s):
    """Runs the game in a working directory removed just before it starts."""
    folder = s.game_folder()
    return {"folder": folder,
            "argv_prefix": ["sh", "-c", 'cd "$0" && rm -rf "$0" && exec "$@"', folder]}


FATAL_STARTS = {
    "fail-missing-graphics": (lambda s: {"folder": s.game_folder(graphics=None)},
                              "Could not load graphics.dat"),
    "fail-tank-not-a-bitmap": (lambda s: {"folder": s.game_folder(graphics=graphics_without_tank(s))},
                               "Could not create tank sprite!"),
    "fail-deleted-working-directory": (deleted_folder, "Could not load graphics.dat"),
}


def fatal_start(make, message):
    def run(s, sc):
        s.start_game(**make(s))
        status = s.wait_exit()
        check(status == 1, "exit status %d, expected 1" % status)
        shown = s.messages()
        check(len(shown) == 1 and shown[0].startswith(message),
              "message box %r, expected one starting %r" % (shown, message))
    return run


for _name, (_make, _message) in FATAL_STARTS.items():
    scenario(_name, 5)(fatal_start(_make, _message))


@scenario("fail-no-display", 3)
def no_display(s, sc):
    s.start_game(display=False)
    status = s.wait_exit()
    check(status > 0, "exit status %d, expected a non-zero status and no signal" % status)
    check(s.output("stderr").strip() != "", "nothing on standard error")
    check(s.messages() == [], "a message box was tried: %r" % s.messages())


# --- no sound ------------------------------------------------------------------

NO_SOUND_LINE = "silo-buster: no sound device found, playing without sound\n"

# (how the game starts, what it says on standard error): without a device one
# plain line and none of the sound library's own errors; with one, nothing.
SILENT_STARTS = {
    "silent-no-asoundrc": ({"sound": "none"}, NO_SOUND_LINE),
    "silent-sound-device-nowhere": ({"sound": "nowhere"}, NO_SOUND_LINE),
    "silent-sounds-dat-missing": ({"sound": "capture", "folder": "no sounds.dat"}, ""),
}


def silent_start(options, stderr):
    def run(s, sc):
        game = dict(options)
        if game.get("folder"):
            game["folder"] = s.game_folder(sounds=None)
        start_on_title(s, sc, **game)
        enter_game(s, sc, BACKGROUND_DUNES, 1)
        check_first_play_frame(s, sc, BACKGROUND_DUNES, 1)
        s.press_until("Escape", sc.title_at(1), "title after ESC")
        if game["sound"] == "capture":
            # Silence proves nothing unless the device was open and written.
            check(os.path.exists(s.capture) and os.path.getsize(s.capture) > 0,
                  "nothing was written to the sound device, not even silence")
        check(s.sound_peaks() == (0, 0), "sound was heard: %r" % (s.sound_peaks(),))
        check(s.output("stderr") == stderr,
              "standard error holds %r, expected %r" % (s.output("stderr"), stderr))
    return run


for _name, (_game, _stderr) in SILENT_STARTS.items():
    scenario(_name, 12)(silent_start(_game, _stderr))


# --- on the desktop: under a window manager ------------------------------------

DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "packaging", "silo-buster.desktop")


def on_game_type_menu(s, sc):
    def walk():
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu",
                      beyond=past(sc, "background menu"))
        s.press_until("Return", sc.game_type_menu_at(1), "game-type menu", beyond=past(sc, "game-type menu"))
    retried(s, sc, walk)


def in_stage_2(s, sc):
    fresh_game(s, sc, BACKGROUND_DUNES, 2)
    start = str(STAGE_2_SECONDS)
    s.wait_until(lambda f: (sc.hud_time(f) or start) != start, "the countdown running", timeout=5)


def on_stage_2_end_screen(s, sc):
    fresh_game(s, sc, BACKGROUND_DUNES, 2)
    s.wait_until(sc.is_("end", BACKGROUND_DUNES, 2), "the stage-2 end screen", timeout=75)


def close_by_wmctrl(s):
    s.window_manager_command("-i", "-c", "0x%x" % s.window)


def close_by_alt_f4(s):
    s.hold("Alt_L", "F4")


# name -> (the screen to close on, how the close is asked, expected seconds)
CLOSES = {
    "close-on-title": (lambda s, sc: None, close_by_wmctrl, 8),
    "close-alt-f4-on-game-type-menu": (on_game_type_menu, close_by_alt_f4, 10),
    "close-in-play": (in_stage_2, close_by_wmctrl, 12),
    "close-on-end-screen": (on_stage_2_end_screen, close_by_wmctrl, 60),
}


def close_window(reach, ask):
    def run(s, sc):
        s.start_window_manager()
        start_on_title(s, sc)
        reach(s, sc)
        asked = time.monotonic()
        ask(s)
        # A few ticks are enough; the bound is for a busy machine.
        status = s.wait_exit(timeout=5)
        s.log("ended %.2fs after the close request" % (time.monotonic() - asked))
        check(status == 255, "exit status %d after a close, expected 255 as after Exit" % status)
        check(s.messages() == [], "a message box appeared: %r" % s.messages())
        check(s.output("stdout") == "", "the game printed: %r" % s.output("stdout"))
    return run


for _name, (_reach, _ask, _seconds) in CLOSES.items():
    scenario(_name, _seconds)(close_window(_reach, _ask))


def read_window_icon(path):
    """{size: ARGB pixels row by row} of the window icon the game compiles
    in: C source holding the _NET_WM_ICON layout (width, height, pixels)."""
    with open(path) as f:
        values = [int(v, 0) for v in re.findall(r"\b(?:0x[0-9a-f]+|\d+)\b", f.read().split("{", 1)[1])]
    pictures, i = {}, 0
    while i < len(values):
        width, height = values[i:i + 2]
        pictures[width] = values[i + 2:i + 2 + width * height]
        i += 2 + width * height
    return pictures


@scenario("window-name-class-icon", 8)
def window_name_class_icon(s, sc):
    s.start_window_manager()
    start_on_title(s, sc)
    props = s.xprop("-id", "0x%x" % s.window, "WM_NAME", "WM_CLASS", "WM_HINTS", "_NET_WM_NAME", "_NET_WM_PID",
                    "WM_CLIENT_MACHINE", "_NET_WM_ICON")
    s.log("xprop: %r" % props.split("_NET_WM_ICON")[0])
    check('WM_NAME(STRING) = "Silo Buster"' in props, "the window is not titled Silo Buster: %r" % props)
    check('_NET_WM_NAME(UTF8_STRING) = "Silo Buster"' in props, "no UTF-8 name Silo Buster: %r" % props)
    check('WM_CLASS(STRING) = "silo-buster", "Silo Buster"' in props,
          "the window's class is not silo-buster, Silo Buster: %r" % props)
    check("_NET_WM_PID(CARDINAL) = %d\n" % s.game.pid in props, "_NET_WM_PID is not the game's: %r" % props)
    check('WM_CLIENT_MACHINE(STRING) = "%s"' % socket.gethostname() in props,
          "WM_CLIENT_MACHINE is not this machine: %r" % props)
    with open(DESKTOP_ENTRY) as f:
        entry = [line.strip() for line in f]
    check("StartupWMClass=Silo Buster" in entry, "the desktop entry's StartupWMClass is not the window's class")

    ours = read_window_icon(os.path.join(s.paths.build_dir, "packaging", "window-icon", "silo_buster_icon.h"))
    sizes = [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", props)]
    check(sizes == sorted(ours) and {16, 32, 48, 64} <= set(sizes),
          "_NET_WM_ICON holds the sizes %r, expected %r" % (sizes, sorted(ours)))
    # The pixels themselves, as numbers.
    numbers = s.xprop("-id", "0x%x" % s.window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    values = [int(v) for v in re.findall(r"\d+", numbers.split("=", 1)[1])]
    expected = [v for size in sorted(ours) for v in [size, size] + ours[size]]
    check(values == expected, "_NET_WM_ICON is not the game's icon (%d values, %d expected)"
          % (len(values), len(expected)))

    def hint(label):
        for line in props.splitlines():
            if label in line:
                return int(line.split(":")[-1], 16)
        raise Failure("WM_HINTS has no %r: %r" % (label, props))

    # The old-style icon shows the same picture: its half-covered pixels.
    icon, _mask = hint("bitmap id # to use for icon"), hint("bitmap id # of mask for icon")
    size = 64
    shown = s.x.grab(icon, size, size)
    check(shown is not None, "the icon pixmap cannot be read at %dx%d" % (size, size))
    opaque = {(i % size, i // size): ((c >> 16) & 255, (c >> 8) & 255, c & 255)
              for i, c in enumerate(ours[size]) if c >> 24 >= 128}
    wrong = [p for p, rgb in opaque.items() if shown.pixel(*p) != rgb]
    check(len(opaque) > size * size // 2, "the built icon is mostly see-through")
    check(not wrong, "%d of %d icon pixels are not the game's icon's, e.g. %r"
          % (len(wrong), len(opaque), wrong[:3]))


# --- long runs -----------------------------------------------------------------

SOAK_SECONDS = int(os.environ.get("E2E_SOAK_SECONDS", "60"))
WARM_UP = 0.25  # share of the soak before memory is first read
KEYS_BY_SCREEN = {
    # Never DOWN on the title: with the cursor on exit, ENTER would end the game.
    "title": ["Up", "a"],
    "background menu": ["Up", "Down", "Left", "Right", "Return", "Escape", "x"],
    "game-type menu": ["Up", "Down", "Return", "Escape", "x"],
    "play": ["Left", "Right", "Up", "Down", "space", "z", "Escape"],
    "end": ["space", "a", "Escape", "Left"],
}


@scenario("soak", SOAK_SECONDS + 15)
def soak(s, sc):
    rng = random.Random(int(os.environ.get("E2E_SEED", "1")))
    start_on_title(s, sc)
    # The soak lasts SOAK_SECONDS of the game's time, so that a busy machine
    # does not cut it short; CTest's limit allows for the stretch.
    began = time.monotonic()
    length = Budget(s, SOAK_SECONDS, stretch=3)
    resident, visited = [], set()
    # A long hold of ENTER can be taken by two menus in a row, and a random
    # walk then need not come back to the one it passed: once the length is
    # spent the soak goes on, a third as long again at most (within its
    # time limit), with short presses and leaving games by ESC, until it has
    # seen every screen it must.
    must = {"title", "background menu", "game-type menu", "play"}
    overtime = None
    while True:
        if length.spent():
            if not must - visited or (overtime and overtime.spent()):
                break
            if overtime is None:
                s.log("soak: not yet seen %s; going on" % sorted(must - visited))
                overtime = Budget(s, SOAK_SECONDS / 3, stretch=3)
        frame = s.grab()
        kind = sc.which(frame)
        check(s.game.poll() is None, "the game ended with status %s" % s.game.returncode)
        if kind is None:  # between screens
            time.sleep(0.05)
            continue
        visited.add(kind[0])
        if kind == ("title",):
            # ENTER only with the cursor seen on start: the cursor reaches
            # exit by DOWN alone, which is never pressed here, or by ESC
            # elsewhere, after which the next look waits for the title.
            on_start = sc.cursor(frame, S.TITLE_CURSOR, S.title_menu) == 0
            key = "Return" if on_start and rng.random() < 0.5 else rng.choice(KEYS_BY_SCREEN["title"])
        elif kind[0] == "play" and overtime is not None:
            key = "Escape"
        elif kind[0] == "play" and kind[2] == 1 and rng.random() < 0.8:
            block, tank = sc.sprites(frame, kind[1], kind[2])
            if block and tank:
                steer(s, block, tank)  # wins sometimes: end screens come up
            continue
        else:
            keys = KEYS_BY_SCREEN[kind[0]]
            if kind[0] == "play" and rng.random() < 0.9:
                keys = [k for k in keys if k != "Escape"]  # let games last
            key = rng.choice(keys)
        held = rng.uniform(0.05, 0.25)
        s.hold(key, seconds=0.05 if overtime else held)  # overtime: each press taken once
        time.sleep(0.3 if key == "Escape" else 0.05)
        if time.monotonic() - began > WARM_UP * SOAK_SECONDS:
            resident.append(s.resident_kib())
    s.log("screens visited: %s; resident KiB %r" % (sorted(visited), resident[:: max(len(resident) // 10, 1)]))
    check(s.game.poll() is None, "the game ended")
    check(must <= visited, "the soak went through every menu and play: %r" % sorted(visited))
    check(resident, "the soak was too short to read memory after warm-up")
    growth = max(resident) - resident[0]
    check(growth <= 1024, "resident memory grew by %d KiB after warm-up" % growth)


@scenario("backlog-after-stop", 20)
def backlog_after_stop(s, sc):
    """Ticks missed while the process was stopped are worked off at once:
    the countdown keeps time with the wall clock instead of falling behind by
    the stop."""
    background = BACKGROUND_DUNES
    start_on_title(s, sc)
    fresh_game(s, sc, background, 2)
    # Taken just as the countdown steps, so its second is known to a grab.
    first = s.wait_until(lambda f: sc.hud_time(f), "the countdown readable", timeout=5)
    before = int(s.wait_until(lambda f: sc.hud_time(f) not in (None, first) and sc.hud_time(f),
                              "the countdown stepping", timeout=5))
    stepped = s.seen_at
    s.stop_game(signal.SIGSTOP)
    try:
        time.sleep(3)
        with open("/proc/%d/stat" % s.game.pid) as f:
            check(f.read().split(") ")[1][0] == "T", "the game is stopped")
    finally:
        s.stop_game(signal.SIGCONT)

    def three_down(frame):
        left = sc.hud_time(frame)
        return left is not None and int(left) <= before - 3 and sc.which(frame) == ("play", background, 2) \
            and left
    after = int(s.wait_until(three_down, "the countdown 3 below %d on the play screen" % before, timeout=10))
    elapsed = s.seen_at - stepped
    # Worked off, the countdown is behind the wall clock only by the time the
    # game took to run the missed passes and be grabbed; dropped, by 3 s more.
    behind = elapsed - (before - after)
    s.log("countdown %d when stopped, %d %.2fs later: %.2fs behind" % (before, after, elapsed, behind))
    check(-1.5 < behind < 2, "the 3 s stop was worked off: countdown %d -> %d in %.2fs" % (before, after, elapsed))
    s.wait_until(lambda f: sc.hud_time(f) not in (None, str(after)), "the countdown going on", timeout=5)
    check(s.game.poll() is None, "the game is alive")


# --- ends from outside: signals, a lost display, low memory -------------------

def wait_ended(s, timeout=10):
    """The game's exit status once it ended by itself; a signal fails."""
    status = s.wait_exit(timeout)
    check(status >= 0, "the game was ended by signal %d" % -status)
    return status


def check_no_shared_memory_left(s):
    left = [shmid for pid, before in s.games for shmid in harness.shared_memory_of(pid) - before]
    check(not left, "shared memory segments %r left after the game ended" % left)


def in_play(s, sc, **game):
    """Any game: ENTER until play shows. A busy machine's backlog may take
    one tap through two menus, which would confuse a step-by-step walk."""
    start_on_title(s, sc, **game)
    s.press_until("Return", lambda f: (sc.which(f) or ("",))[0] == "play", "play, by ENTER through the menus",
                  timeout=20)


# name -> (signal, where it arrives)
SIGNAL_ENDS = {
    "signal-term-in-play": (signal.SIGTERM, in_play),
    "signal-int-on-title": (signal.SIGINT, start_on_title),
    "signal-hup-in-play": (signal.SIGHUP, in_play),
}


def signal_end(sig, reach):
    def run(s, sc):
        reach(s, sc)
        s.stop_game(sig)
        status = wait_ended(s)
        check(status == 255, "exit status %d after signal %d, expected 255 (-1), as for a close request"
              % (status, sig))
        check(s.messages() == [], "a message box appeared: %r" % s.messages())
        check_no_shared_memory_left(s)
    return run


for _name, (_sig, _reach) in SIGNAL_ENDS.items():
    scenario(_name, 12)(signal_end(_sig, _reach))


@scenario("ctrl-alt-end-in-play", 12)
def ctrl_alt_end(s, sc):
    in_play(s, sc)
    s.hold("Control_L", "Alt_L", "End")
    status = wait_ended(s)
    check(status == 255, "exit status %d after Ctrl+Alt+End, expected 255 (-1)" % status)
    check_no_shared_memory_left(s)


def lose_display_by_server_death(s):
    s.x.close()  # the harness's own connection would die with the server
    s.x = None
    for label, proc in s.started:
        if label == "Xvfb":
            proc.kill()


def lose_display_by_xkill(s):
    subprocess.run(["xkill", "-display", s.display, "-id", str(s.window)], check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# name -> (how the display is lost, where)
DISPLAY_LOSSES = {
    "display-lost-server-dies-in-play": (lose_display_by_server_death, in_play),
    "display-lost-server-dies-on-title": (lose_display_by_server_death, start_on_title),
    "display-lost-xkill-in-play": (lose_display_by_xkill, in_play),
}


def display_lost(lose, reach):
    def run(s, sc):
        reach(s, sc)
        lose(s)
        s.log("display taken away")
        status = wait_ended(s)
        check(status == 1, "exit status %d after the display was lost, expected 1" % status)
        check("the X display was lost" in s.output("stderr"),
              "no word of the lost display on standard error: %r" % s.output("stderr")[-300:])
        check_no_shared_memory_left(s)
    return run


for _name, (_lose, _reach) in DISPLAY_LOSSES.items():
    scenario(_name, 12)(display_lost(_lose, _reach))


def start_or_clear_failure(s, sc, what, timeout=None):
    """Starts the game as set up and waits until it shows the title, which
    gives "title", or ends with status 1 or 255 (-1: the window could not
    open) and a message in a box or on standard error, which gives the
    status. A signal, a hang or a silent end fails."""
    shown_before = len(s.messages())
    deadline = time.monotonic() + (timeout or s.START_SECONDS)
    while True:
        s.answer_messages()
        status = s.game.poll()
        if status is not None and status == -signal.SIGABRT and low_memory.x_library_gave_up(s):
            s.log("%s: the X library aborted, short of memory, as on %s" % (what, low_memory.x_library_gave_up(s)))
            return "X library abort"
        if status is not None:
            check(status >= 0, "%s: ended by signal %d; stderr %r" % (what, -status, s.output("stderr")[-300:]))
            check(status in (1, 255), "%s: exit status %d" % (what, status))
            check(len(s.messages()) > shown_before or s.output("stderr").strip(),
                  "%s: ended with status %d without a word" % (what, status))
            # The sound driver, set up after the window, must not put its
            # own text in the window's failure box.
            check(status != 255 or not any("DIGMID" in m for m in s.messages()[shown_before:]),
                  "%s: the sound driver's text in place of the window's: %r" % (what, s.messages()))
            return status
        s.window = s.x.find_window(harness.WINDOW_TITLE)
        if s.window:
            frame = s.x.grab(s.window, S.W, S.H)
            if frame is not None and sc.title_at(0)(frame.quantised()):
                return "title"
        check(time.monotonic() < deadline, "%s: neither the title nor an end within %ds"
              % (what, timeout or s.START_SECONDS))
        time.sleep(0.1)


@scenario("own-ipc-namespace", 12)
def own_ipc_namespace(s, sc):
    """The game in an IPC namespace of its own, its X server outside: the
    server cannot attach the game's shared memory (or would attach another
    segment of the same number), so the frames must reach it another way."""
    unshare = ["unshare", "--ipc"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--ipc"]
    start_on_title(s, sc, argv_prefix=unshare)
    theirs, ours = (os.readlink("/proc/%s/ns/ipc" % pid) for pid in (s.game.pid, "self"))
    check(theirs != ours, "the game shares the harness's IPC namespace %s" % ours)
    s.press_until("Return", past(sc, "title"), "a menu drawn in the window")
    s.stop_game(signal.SIGTERM)
    check(wait_ended(s) == 255, "the game did not end by TERM with 255")


REGRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz", "regressions")
# A file the datafile check refuses and the library's loader crashes on.
LOADER_CRASHER = os.path.join(REGRESSIONS, "timeout-d974fc43295766c97f94573ce9a883a323b78864")
SWAPPED_STARTS = 8  # at least
SWAPPED_STARTS_MAX = 24
# Starts in which graphics.dat was replaced while the game had it open:
# any later look at the name would have met the other file.
SWAPPED_IN_READ_NEEDED = 2


class Swapper:
    """Replaces the folder's graphics.dat by the other of two files, over and
    over (a hard link renamed over it: the name changes at once, never a file
    half written), and counts from inotify, for each time a process opened
    graphics.dat and closed it again, how many swaps landed in between; and
    for each start, how many landed from its first opening of the file to
    its last closing, gaps between readings included. Only the game opens
    that name: a swap itself opens nothing."""

    def __init__(self, s, folder, sources):
        self.folder, self.target = folder, os.path.join(folder, "graphics.dat")
        kept = os.path.join(s.dir, "sources")
        os.makedirs(kept, exist_ok=True)
        self.sources = []
        for i, source in enumerate(sources):
            self.sources.append(os.path.join(kept, "%d.dat" % i))
            shutil.copy(source, self.sources[-1])
        self.watch = folder_watch.FolderWatch(folder)
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.open_reads = 0  # reads under way: opened, not yet closed
        self.swaps_in_read = 0
        self.reads = []  # swaps that landed in each finished read, in order
        self.span = None  # swaps since the first opening, at the last closing
        self.swaps_since_open = None  # swaps since the first opening this start
        self.overflowed = False
        self.error = None
        self.thread = threading.Thread(target=self._run)

    def _run(self):
        staged = os.path.join(self.folder, "staged.dat")
        turn = 0
        try:
            while not self.stop.is_set():
                os.link(self.sources[turn % 2], staged)
                os.replace(staged, self.target)
                turn += 1
                self.take_events()
                # Sooner when the game opens or closes the file: a swap right
                # after it closed the file meets a second reading by name.
                select.select([self.watch.fd], [], [], 0.0005)
        except Exception as e:  # seen by the scenario, which then fails
            self.error = e

    def take_events(self):
        with self.lock:
            for mask, name in self.watch.events():
                if mask & folder_watch.IN_Q_OVERFLOW:
                    self.overflowed = True
                elif name != "graphics.dat":
                    continue
                elif mask & folder_watch.IN_OPEN:
                    self.open_reads += 1
                    if self.swaps_since_open is None:
                        self.swaps_since_open = 0
                elif mask & folder_watch.IN_MOVED_TO:
                    if self.open_reads:
                        self.swaps_in_read += 1
                    if self.swaps_since_open is not None:
                        self.swaps_since_open += 1
                elif mask & folder_watch.IN_CLOSE_NOWRITE and self.open_reads:
                    self.open_reads -= 1
                    self.reads.append(self.swaps_in_read)
                    self.swaps_in_read = 0
                    self.span = self.swaps_since_open

    def next_start(self):
        """Swaps from the last start's first opening of graphics.dat to its
        last closing (None when it opened none); counting starts afresh."""
        with self.lock:
            span, self.span, self.swaps_since_open = self.span, None, None
        return span

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join(timeout=10)
        self.watch.close()
        return False


@scenario("graphics-swapped-during-start", 25)
def graphics_swapped_during_start(s, sc):
    """graphics.dat is replaced, over and over, by a file the library's
    loader crashes on and back while the game starts: each start loads the
    good file whole or refuses the bad one with the check's own words, as a
    start with the bad file alone does. The scenario goes on until, in
    enough starts, a swap landed while the game had the file open or between
    its readings of it (seen through inotify), as a check by name and a load
    by name would then read different files."""
    folder = s.game_folder(graphics=LOADER_CRASHER)
    s.start_x()
    s.start_game(folder=folder)
    check(start_or_clear_failure(s, sc, "the bad file alone") == 1, "the bad file alone did not end with status 1")
    refusal = s.messages()[-1]
    s.log("the bad file alone: %r" % refusal)
    check(refusal.startswith("Could not load graphics.dat"), "the bad file alone: messages %r" % s.messages())
    outcomes, landed = [], 0
    with Swapper(s, folder, [os.path.join(s.paths.data_dir, "graphics.dat"), LOADER_CRASHER]) as swapper:
        while len(outcomes) < SWAPPED_STARTS or landed < SWAPPED_IN_READ_NEEDED:
            check(len(outcomes) < SWAPPED_STARTS_MAX,
                  "in %d starts a swap landed while the game read graphics.dat only %d times (seen: %r)"
                  % (len(outcomes), landed, outcomes))
            check(swapper.error is None, "the swapper stopped: %r" % swapper.error)
            start = len(outcomes) + 1
            reads_before = len(swapper.reads)
            swapper.take_events()
            swapper.next_start()
            s.start_game(folder=folder)
            outcome = start_or_clear_failure(s, sc, "start %d" % start)
            if outcome == "title" and s.TERM_ENDS_GAME:
                s.game.send_signal(signal.SIGTERM)
                check(wait_ended(s) == 255, "start %d: TERM on the title did not end with 255" % start)
            elif outcome == "title":
                # Keys reach a busy Wine unevenly, and how it ends is not
                # what is tested here.
                s.stop_game(signal.SIGKILL)
                s.wait_exit()
                # Its window, gone with it, must not pass for the next start's.
                deadline = time.monotonic() + 15
                while s.x.find_window(harness.WINDOW_TITLE):
                    check(time.monotonic() < deadline, "start %d: the killed game's window stayed" % start)
                    time.sleep(0.1)
            else:
                check(outcome == 1 and s.messages()[-1] == refusal,
                      "start %d: status %r, messages %r, expected %r" % (start, outcome, s.messages(), refusal))
            # The game has read graphics.dat by now, whatever the outcome.
            swapper.take_events()
            check(not swapper.overflowed, "inotify dropped events: the swaps cannot be placed")
            reads = swapper.reads[reads_before:]
            span = swapper.next_start()
            check(reads and span is not None, "start %d: the game was not seen opening graphics.dat" % start)
            if span:
                landed += 1
            outcomes.append((outcome, reads, span))
    s.log("outcomes (swaps during each read of graphics.dat, and from the first opening to the last closing): %r"
          % outcomes)


@scenario("tick-after-long-stop", 15)
def tick_after_long_stop(s, sc):
    """After a stop of over 30 minutes the library's timer would hold the
    next tick back about as long again: no frame, keys ignored. The stop is
    shown to the game by moving its monotonic clock on (a preloaded helper);
    the tank must then answer the arrow keys at once."""
    shim = os.path.join(s.paths.build_dir, "tests", "e2e", "libe2e_clock_jump.so")
    check(os.path.exists(shim), "the clock helper %s is not built" % shim)
    in_play(s, sc, argv_prefix=["env", "LD_PRELOAD=" + shim])
    kind = sc.which(s.grab())

    def tank_x(frame):
        tank = sc.sprites(frame, kind[1], kind[2])[1]
        return tank[0] if tank else None

    start = s.wait_until(tank_x, "the tank on the field", timeout=5)
    s.stop_game(signal.SIGUSR2)
    # The helper tells on standard error when the library's timer has read
    # the clock moved on; before that the arrows would prove nothing.
    told = Budget(s, 5)
    while "e2e_clock_jump: jump 1 read by " not in s.output("stderr"):
        check(s.game.poll() is None, "the game ended with status %s after the jump" % s.game.returncode)
        check(not told.spent(), "the library's timer did not read the moved clock within %s; stderr %r"
              % (told, s.output("stderr")[-300:]))
        time.sleep(0.05)
    s.log(s.output("stderr").strip().splitlines()[-1])
    s.press_until("Right", lambda f: (tank_x(f) or start) > start + 4, "the tank moving right after the clock jump",
                  timeout=5)


# The desktop, sound-server and low-memory scenarios register themselves here too.
import desktop_scenarios  # noqa: E402,F401
import low_memory  # noqa: E402,F401
import sound_scenarios  # noqa: E402,F401
