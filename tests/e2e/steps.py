"""The steps the scenarios share, on whatever session plays the game (a real
window, Wine, a page): the walk to the title and into a game, walking
again when a press was taken twice, the checks of a game's first frame,
the bot's steering, the checks of the selection sound and of an ending.
Keys are X keysym names; every wait has a limit.
"""
import os
import signal
import subprocess
import time

from game_constants import BACKGROUND_FARMS, CELL_DUNES, CELL_FARMS, GRAPHICS_OBJECTS, TANK_START
from game_constants import STAGE_2_SECONDS, TANK_STEP, TICKS_PER_SECOND
import chimes
import harness
from harness import Budget, Failure, Overshot, check
import screens as S
import low_memory
import silo_places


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


def check_sound_heard(s, since=0):
    """Sound came from frame `since` of the capture on, on the right
    channel only."""
    heard = Budget(s, 5)
    while s.sound_peaks(since)[1] < 1000 and not heard.spent():
        time.sleep(0.2)
    left, right = s.sound_peaks(since)
    s.log("sound peaks left %d right %d" % (left, right))
    check(right >= 1000, "no selection sound on the right channel (peak %d)" % right)
    check(left == 0, "the left channel is not silent (peak %d): pan is not 255" % left)


def check_selection_sound(s, since):
    """The selection sound, played once from frame `since` of the capture
    on, came out whole (judged against sounds.dat's own) on the right
    channel only. A press taken twice makes two chimes on top of each other:
    the caller walks past one screen only (beyond=) so that it cannot pass."""
    check_sound_heard(s, since)
    chime = chimes.Chime(s.paths.probe, os.path.join(s.paths.data_dir, "sounds.dat"))
    whole = Budget(s, 5)
    while not chimes.captured_to_end(chime, s.capture_channels(since)[1], s.CAPTURE_RATE):
        check(not whole.spent(), "the capture did not reach the chime's end within %s: %d frames"
              % (whole, s.capture_frames() - since))
        time.sleep(0.2)
    fault = chimes.judge_chimes(chime, s.capture_channels(since)[1], s.CAPTURE_RATE)
    check(fault is None, "the selection sound after frame %d of the capture (%s, kept): %s"
          % (since, os.path.basename(s.capture), fault))
    s.log("the selection sound whole, after frame %d of the capture" % since)


def choose_and_hear(s, sc):
    """ENTER on the title (cursor on start) plays the selection sound, whole.
    A tap taken by a burst of passes after a stall can go through the next
    menu too, whose ENTER plays the same sound on top: walked again."""
    def walk():
        since = s.capture_frames()
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "the background menu",
                      beyond=past(sc, "background menu"))
        check_selection_sound(s, since)
    retried(s, sc, walk)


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


def check_countdown_at_start(s, seconds):
    """The countdown on the first play frame seen (`s.seen`) shows
    STAGE_2_SECONDS for the first second's ticks and one less every second
    after: since the ENTER that started the game, at most a second more
    than the wall clock has passed (a second more for ticks the game had in
    hand)."""
    since = s.seen_by - s.pressing_since
    check(seconds is not None and seconds.isdigit() and STAGE_2_SECONDS - int(since) - 1 <= int(seconds) <= STAGE_2_SECONDS,
          "countdown reads %r %.1fs after ENTER was first pressed" % (seconds, since))


def steer(s, block, tank):
    """One move of the tank's centre towards the silo's, on the longer axis."""
    dx, dy = block[0] - tank[0], block[1] - tank[1]
    if abs(dx) >= abs(dy):
        key, distance = ("Right" if dx > 0 else "Left"), abs(dx)
    else:
        key, distance = ("Down" if dy > 0 else "Up"), abs(dy)
    # Held as long as the tank takes to get there; short holds so each look is fresh.
    s.hold(key, seconds=min(max(distance / (TANK_STEP * TICKS_PER_SECOND), 0.05), 0.4))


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


NO_SOUND_LINE = "silo-buster: no sound device found, playing without sound\n"


def wait_ended(s, timeout=10):
    """The game's exit status once it ended by itself; a signal fails."""
    status = s.wait_exit(timeout)
    check(status >= 0, "the game was ended by signal %d" % -status)
    return status


def check_no_shared_memory_left(s):
    left = [shmid for pid, before in s.games for shmid in harness.shared_memory_of(pid) - before]
    check(not left, "shared memory segments %r left after the game ended" % left)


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


def in_play(s, sc, **game):
    """Any game: ENTER until play shows. A busy machine's backlog may take
    one tap through two menus, which would confuse a step-by-step walk."""
    start_on_title(s, sc, **game)
    s.press_until("Return", lambda f: (sc.which(f) or ("",))[0] == "play", "play, by ENTER through the menus",
                  timeout=20)
