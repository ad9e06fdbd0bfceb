"""The title, leaving from it, the selection sound, and the ways through the
menus into a game and back out."""

import pytest

from game_constants import BACKGROUND_DUNES, BACKGROUND_FARMS, CELL_DUNES, CELL_FARMS, TANK_START
from harness import check
import pictures
from rig import rows
import screens as S
from steps import check_first_play_frame, choose_and_hear, enter_game, expectation, past, retried, start_on_title


@pytest.mark.seconds(6)
def test_title_screen(s, sc):
    start_on_title(s, sc)
    frame = s.grab()
    expected = S.title_menu(sc.a, 0)
    for what, box in (("backdrop with the game's name", (0, 0, S.W, 96)),
                      ("title panel", (160, 220, 460, 350))):
        share = pictures.agreement(frame, expected, box)
        check(share >= 0.98, "%s: %.0f%% as drawn" % (what, 100 * share))
    check(sc.cursor(frame, S.TITLE_CURSOR, S.title_menu) == 0,
          "the cursor stands at the first entry only")


@pytest.mark.seconds(6)
def test_exit_from_title(s, sc):
    start_on_title(s, sc)
    s.press_until("Down", sc.title_at(1), "cursor on the second entry")
    status = s.press_until_exit("Return")
    check(status == 255, "exit status %d, expected 255 (-1)" % status)
    check(s.messages() == [], "a message box appeared: %r" % s.messages())
    check(s.output("stdout") == "", "the game printed: %r" % s.output("stdout"))


@pytest.mark.seconds(8)
def test_selection_sound(s, sc):
    start_on_title(s, sc)
    check(s.sound_peaks() == (0, 0), "sound before any choice: %r" % (s.sound_peaks(),))
    choose_and_hear(s, sc)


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


@pytest.mark.seconds(12)
@pytest.mark.parametrize("steps", rows(WAYS))
def test_way(s, sc, steps):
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


@pytest.mark.seconds(12)
def test_first_frame_hit(s, sc):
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
