"""Scenarios of the game on today's desktops: under GNOME's and KDE's
compositors, started while a window manager starts, and ended by a signal
while it starts itself.
"""
import os
import random
import re
import signal
import subprocess
import time

import pytest

import compositors as C
import harness
from game_constants import CELL_DUNES
from rig import rows
from harness import Budget, Failure, check
from steps import check_no_shared_memory_left, start_on_title, wait_ended


def title_under_openbox(s, sc):
    """The title's first frame under openbox on Xvfb, as a player there
    sees it; the game is then ended and the harness left without a display."""
    s.start_window_manager()
    start_on_title(s, sc)
    picture = s.seen and s.last_frame
    s.stop_game(signal.SIGTERM)
    check(wait_ended(s) == 255, "the game under openbox did not end by TERM with 255")
    s.x.close()
    s.x = s.window = s.display = None
    return picture


def check_framed_and_titled(s, name):
    """The window manager manages the game's window (WM_STATE), has drawn a
    frame with a title bar round it (by the frame's sizes it puts on the
    window, _NET_FRAME_EXTENTS: kwin 6 draws its frame outside X, and no X
    window round the game's has the frame's size) and the window is named
    "Silo Buster"."""
    check(s.x.managed(s.window), "%s does not manage the game's window" % name)
    props = s.xprop("-id", "0x%x" % s.window, "WM_NAME", "_NET_FRAME_EXTENTS")
    s.log("%s: %r" % (name, props))
    extents = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", props)
    check(extents, "%s has not framed the game's window: %r" % (name, props))
    _, _, top, bottom = (int(n) for n in extents.groups())
    check(top > bottom, "%s's frame has no title bar: %r" % (name, props))
    check('"%s"' % harness.WINDOW_TITLE in props, "the window is not titled: %r" % props)


def ask_activation(s):
    s.window_manager_command("-i", "-a", "0x%x" % s.window)


def activate(s, name, timeout=5):
    """Has the window manager activate the game's window, which gives it
    the keyboard: under Xwayland the keys pressed through XTest go where the
    compositor has its keyboard, whatever the X focus. Asked again each
    second until the manager names the window active (_NET_ACTIVE_WINDOW),
    as a busy kwin 6 was seen to leave a request undone."""
    budget = Budget(s, timeout)
    while True:
        ask_activation(s)
        asked = time.monotonic()
        while time.monotonic() - asked < 1:
            active = re.search(r"window id # (0x[0-9a-f]+)", s.xprop("-root", "_NET_ACTIVE_WINDOW"))
            if active and int(active.group(1), 16) == s.window:
                s.log("%s has made the game's window active" % name)
                return
            check(not budget.spent(), "%s did not make the game's window active within %s (active: %s)"
                  % (name, budget, active and active.group(1)))
            time.sleep(0.1)


@pytest.mark.seconds(40)
@pytest.mark.parametrize("name", [pytest.param(n, id="compositor-%s" % n) for n in C.COMPOSITORS])
def test_compositor(s, sc, name):
    reference = title_under_openbox(s, sc)
    C.start_compositor(s, name)
    start_on_title(s, sc)
    check_framed_and_titled(s, name)
    activate(s, name)
    shown = s.last_frame
    different = sum(1 for y in range(harness.HEIGHT) if shown.row(y) != reference.row(y))
    check(different == 0, "the title under %s differs from openbox's in %d rows" % (name, different))
    # Each tap asks for the activation again: once, under a busy kwin
    # 5.27, no key reached the game after the window was named active.
    plain_hold = s.hold

    def hold_active(*keys, **how):
        ask_activation(s)
        return plain_hold(*keys, **how)
    s.hold = hold_active
    try:
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu after ENTER under %s" % name)
    finally:
        s.hold = plain_hold
    asked = time.monotonic()
    s.window_manager_command("-i", "-c", "0x%x" % s.window)
    status = s.wait_exit(timeout=10)
    s.log("ended %.2fs after the close request" % (time.monotonic() - asked))
    check(status == 255, "exit status %d after a close under %s, expected 255" % (status, name))


# --- a start that cannot hang ---------------------------------------------------

def end_try(s, what):
    """Ends the try's game by TERM: status 255, no shared memory left."""
    s.stop_game(signal.SIGTERM)
    check(wait_ended(s) == 255, "%s: TERM did not end the game with 255" % what)
    check_no_shared_memory_left(s)


OPENBOX_TRIES = 20


@pytest.mark.seconds(60)
def test_map_race_openbox(s, sc):
    """The game started 0 ms after openbox, which loses a map request that
    comes while it starts: the window is mapped and managed every time."""
    s.start_x()
    env = dict(os.environ, DISPLAY=s.display, HOME=os.path.join(s.dir, "wm-home"))
    os.makedirs(env["HOME"], exist_ok=True)
    for i in range(OPENBOX_TRIES):
        what = "try %d" % (i + 1)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        s.started.append(("openbox", wm))
        s.start_game()
        C.wait_mapped_and_managed(s, what)
        end_try(s, what)
        C.stop(s, "openbox", wm)


# name -> (compositor, tries, seconds from its X display's appearing to the
# game's start, expected seconds). kwin is still starting when its Xwayland
# appears; mutter's window manager may still be 50 ms after its display.
COMPOSITOR_RACES = {
    "map-race-mutter": ("mutter", 10, 0.05, 120),
    "map-race-kwin": ("kwin", 3, 0, 60),
}


@pytest.mark.parametrize("name, tries, delay", rows(COMPOSITOR_RACES, seconds_at=3))
def test_compositor_race(s, sc, name, tries, delay):
    for i in range(tries):
        what = "try %d" % (i + 1)
        tree = C.launch_compositor(s, name)
        time.sleep(delay)
        s.start_game()
        C.connect(s)
        C.wait_mapped_and_managed(s, what, timeout=30)
        end_try(s, what)
        s.x.close()
        s.x = None
        C.stop(s, name, tree)


@pytest.mark.seconds(10)
def test_map_lost_once(s, sc):
    """A window manager loses the game's first map request: the game asks
    again and its window is mapped, managed and shows the title."""
    s.start_x()
    wm = C.start_lossy_window_manager(s, 1)
    s.start_game()
    lines = [C.harness_readline(wm, 30), C.harness_readline(wm, 30)]
    check(lines[0] and lines[0].startswith("lost "), "the map request was not lost: %r" % lines)
    check(lines[1] == "mapped " + lines[0].split()[1], "the map was not asked again: %r" % lines)
    s.window = C.wait_mapped_and_managed(s, "after the lost map")
    s.x.focus(s.window)
    s.wait_until(sc.title_at(0), "title screen after the lost map", timeout=15)


# --- signals during start-up ----------------------------------------------------

def caught_signals(pid):
    """The signals the process has handlers for (SigCgt), as a bit mask."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16)
    except OSError:
        pass
    return 0


def at_first_step(s, sig):
    """As soon as the game handles the signal: its start-up has begun, and
    its window is not shown yet. Returns what proves that (None when the
    window was shown already) and what to do once the game has ended."""
    if not s.display:
        s.start_x()
    s.start_game()
    deadline = time.monotonic() + 30
    while not caught_signals(s.game.pid) & (1 << (sig - 1)):
        check(s.game.poll() is None and time.monotonic() < deadline, "the game never took the signal")
        time.sleep(0.001)
    shown = s.x.find_window(harness.WINDOW_TITLE)
    return (None if shown else "the signal handled, no window viewable yet"), lambda: None


def waiting_for_the_map(s, sig):
    """While the library waits for a map that a window manager swallows:
    the game is stuck inside its window set-up."""
    if not s.display:
        s.start_x()
    wm = C.start_lossy_window_manager(s, "all")
    s.start_game()
    line = C.harness_readline(wm, 30)
    check(line and line.startswith("lost "), "the game's map request did not come: %r" % line)
    window = int(line.split()[1], 16)
    landed = s.x.map_state(window) == 0 and "the window %s unmapped, its map request lost" % line.split()[1]
    return landed or None, lambda: C.stop(s, "lossy window manager", wm)


# name -> (signal, where it arrives)
START_UP_SIGNALS = {
    "signal-term-at-first-step": (signal.SIGTERM, at_first_step),
    "signal-int-at-first-step": (signal.SIGINT, at_first_step),
    "signal-hup-at-first-step": (signal.SIGHUP, at_first_step),
    "signal-term-waiting-for-map": (signal.SIGTERM, waiting_for_the_map),
    "signal-int-waiting-for-map": (signal.SIGINT, waiting_for_the_map),
    "signal-hup-waiting-for-map": (signal.SIGHUP, waiting_for_the_map),
}
START_UP_SIGNAL_TRIES = 5


@pytest.mark.seconds(6)
@pytest.mark.parametrize("sig, reach", rows(START_UP_SIGNALS))
def test_signal_in_start_up(s, sc, sig, reach):
    for i in range(START_UP_SIGNAL_TRIES):
        landed, after = reach(s, sig)
        s.stop_game(sig)
        ended = Budget(s, 1)
        status = s.wait_exit(timeout=10)
        s.log("ended %s after the signal" % ended)
        check(not ended.spent(), "the game took longer than %s to end" % ended)
        check(status == 255, "exit status %d after signal %d in start-up, expected 255" % (status, sig))
        check_no_shared_memory_left(s)
        after()
        if landed:
            s.log("landed: %s" % landed)
            return
        s.log("try %d: the signal came too late to be in start-up" % (i + 1))
    raise Failure("no signal landed in start-up in %d tries" % START_UP_SIGNAL_TRIES)


# --- signals at every moment of start-up ------------------------------------------

# The phases of start-up as the preloaded libe2e_start_phases.so numbers them
# (start_phases.c), and those every signal must be seen to meet, how often.
START_PHASES = ["before the handler", "before allegro_init", "allegro_init", "timer, keyboard, mouse",
                "window", "sound", "ticks, buffer", "loading", "running"]
MUST_MEET = ["allegro_init", "window", "sound", "loading"]
MUST_MEET_TIMES = 2
END_SIGNALS = {signal.SIGTERM: "TERM", signal.SIGINT: "INT", signal.SIGHUP: "HUP"}
# Starts aimed at the phases still short after the first round, at most.
SPREAD_MORE_STARTS = 60


def start_marks(path):
    """(monotonic time, phase number) of each phase the game entered."""
    try:
        with open(path) as f:
            return [(float(t), int(n)) for t, n in (line.split() for line in f if line.count(" ") == 1)]
    except OSError:
        return []


def phase_at(marks, moment):
    """The phase the game was in at `moment`: before the first mark, the
    signal's own action holds as in the first phase."""
    return max([n for t, n in marks if t <= moment], default=0)


@pytest.mark.seconds(30)
def test_signals_across_start_up(s, sc):
    """TERM, INT and HUP sent at moments spread over the whole start-up
    under openbox, start after start: every one ends the game with 255 (or,
    sent before the game's handlers are in, by the signal itself), within a
    second of the game's time and without shared memory left. Which phase
    each met is read from the phases the game noted (libe2e_start_phases.so),
    not guessed from the time; each start aims at one phase (it waits for
    the game to enter it, then a random part of the phase's length as the
    starts before showed it), and every signal must have met allegro_init,
    the window, sound and loading twice each."""
    shim = os.path.join(s.paths.build_dir, "tests", "e2e", "libe2e_start_phases.so")
    check(os.path.exists(shim), "%s is not built" % shim)
    s.start_window_manager()
    rng = random.Random(os.environ.get("E2E_SEED"))
    met = {(sig, n): 0 for sig in END_SIGNALS for n in range(len(START_PHASES))}
    lengths = {}  # phase number -> its length in seconds, as last seen

    def one_start(sig, aim):
        marks_path = os.path.join(s.dir, "phases-%d.txt" % len(s.games))
        s.game_env = {"LD_PRELOAD": shim, "E2E_START_PHASES": marks_path}
        s.start_game()
        # Into the phase aimed at (or past it: a short one can be missed).
        budget = Budget(s, 30)
        while phase_at(start_marks(marks_path), float("inf")) < aim:
            check(s.game.poll() is None, "the game ended with status %s while starting" % s.game.returncode)
            check(not budget.spent(), "the game did not reach %s within %s" % (START_PHASES[aim], budget))
            time.sleep(0.002)
        time.sleep(rng.uniform(0, lengths.get(aim, 0.01)))
        sent = time.monotonic()
        s.game.send_signal(sig)
        ended = Budget(s, 1)
        status = s.wait_exit(timeout=10)
        marks = start_marks(marks_path)
        for (t, n), (t_next, _) in zip(marks, marks[1:]):
            lengths[n] = t_next - t
        phase = phase_at(marks, sent)
        met[sig, phase] += 1
        what = "%s sent %.1f ms after the start, in %s" % (
            END_SIGNALS[sig], (sent - s.game_started_at) * 1000, START_PHASES[phase])
        s.log("%s: status %d, ended %s" % (what, status, ended))
        allowed = {255, -sig} if phase == 0 else {255}
        check(status in allowed, "%s: exit status %d, expected %s" % (what, status, " or ".join(map(str, allowed))))
        check(not ended.spent(), "%s: the game took longer than %s to end" % (what, ended))
        # A frame marked for removal goes once the X server, which hears of
        # the end a little later, lets go of it too.
        pid, before = s.games[-1]
        gone_by = time.monotonic() + 5
        while harness.shared_memory_of(pid) - before and time.monotonic() < gone_by:
            time.sleep(0.05)
        left = harness.shared_memory_of(pid) - before
        check(not left, "%s: shared memory segments %r left" % (what, sorted(left)))

    # The first start is seen through to the end, for the phases' lengths.
    one_start(signal.SIGTERM, len(START_PHASES) - 1)
    # One round aimed at every phase with every signal, then more at the
    # phases each signal must meet and has not yet.
    for phase in range(len(START_PHASES)):
        for sig in END_SIGNALS:
            one_start(sig, phase)
    def short():
        return [(sig, START_PHASES.index(p)) for sig in END_SIGNALS for p in MUST_MEET
                if met[sig, START_PHASES.index(p)] < MUST_MEET_TIMES]

    for _ in range(SPREAD_MORE_STARTS):
        if not short():
            break
        one_start(*rng.choice(short()))
    summary = "; ".join("%s: %s" % (name, ", ".join("%s %d" % (p, met[sig, n]) for n, p in enumerate(START_PHASES)
                                                   if met[sig, n]))
                        for sig, name in END_SIGNALS.items())
    s.log("%d starts; %s" % (len(s.games), summary))
    print("signals-across-start-up: %d starts; %s" % (len(s.games), summary), flush=True)
    check(not short(), "met fewer than %d times: %s" % (
        MUST_MEET_TIMES, ", ".join("%s in %s" % (END_SIGNALS[sig], START_PHASES[n]) for sig, n in short())))
