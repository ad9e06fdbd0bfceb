"""Whole games and long runs: the bot's stage 1, stage 2 left to its end,
the soak, and the loop's clock after the game was kept from running."""
import os
import random
import signal
import time

import pytest

from game_constants import BACKGROUND_DUNES, BACKGROUND_FARMS
from game_constants import STAGE_2_SECONDS
from harness import Budget, check
import screens as S
from steps import check_countdown_at_start, check_other_keys_keep_report, fresh_game, in_play, play_to_win, start_on_title, steer


@pytest.mark.seconds(45)
def test_bot_stage_1(s, sc):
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


@pytest.mark.seconds(60)
def test_idle_stage_2(s, sc, on_start=None):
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


@pytest.mark.seconds(SOAK_SECONDS + 15)
def test_soak(s, sc):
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


@pytest.mark.seconds(20)
def test_backlog_after_stop(s, sc):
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


@pytest.mark.seconds(15)
def test_tick_after_long_stop(s, sc):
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
