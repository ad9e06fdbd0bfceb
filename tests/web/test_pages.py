"""The game in a page, judged against the Linux build: the title byte for
byte and the pace, the canvas's keys and focus, the ESC paths, a whole
stage 1, the stage-2 countdown to its end screen, Exit, the selection sound
(the page's audio started by a click and by a key), datafiles the game
cannot use (the page must say what the Linux build says for the same
files), and a page served with the isolation headers. Every menu, a game's
first frames, the tank turned and both end screens must equal, pixel for
pixel, the Linux build's own drawing of the state they show.
"""
import os
import shutil
import time

import pytest

import game_constants as G
from game_frames import check_play
import harness
from page_session import MENU_MODES, PACE, Server, check_game_start, check_menu
from page_sound import selection_sound
from rig import rows, scenario_name
import screens as S
from session_core import Budget, check
from sites import site_copy
from steps import check_other_keys_keep_report, expectation, fresh_game, graphics_without_tank, past, play_to_win
from steps import retried, start_on_title
import test_games  # the desktop's stage 2, which a page plays as it is
import test_menus  # the desktop's ways through the menus


@pytest.mark.seconds(5)
def test_title(s, sc, linux_title):
    start_on_title(s, sc)
    st = s.state()
    check(st["focused"] and not st["hint"], "the canvas has the keys on load, no hint shown")
    check_menu(s, "title", 0)
    frame = s.still_frame("title").exact
    # The judge itself tells the cursor's two places apart.
    other = s.frames.compare(frame, ["menu %d 1" % MENU_MODES["title"]])[0][0]
    check(other > 0, "the title with the cursor on start equals the game's drawing of it on exit")
    # Every byte, as the Linux build's window shows it: 5-6-5 widened to
    # 8 bits a channel the same way.
    wrong = sum(1 for i in range(0, len(frame), 3) if frame[i:i + 3] != linux_title[i:i + 3])
    check(wrong == 0, "the title differs from the Linux build's window in %d of %d pixels" % (wrong, S.W * S.H))
    rate = s.pace()
    s.log("pace %.1f passes a second" % rate)
    check(PACE[0] <= rate <= PACE[1], "the game ran %.1f passes a second of page time" % rate)


# The game's keys that a page acts on itself: arrows and Space scroll it.
PAGE_KEYS = ["Down", "Up", "Right", "Left", "space"]
# Keys the game's screens do not act on: the browser's (F11 makes the window
# full screen, Tab moves the focus on).
BROWSER_KEYS = ["F11", "a", "Tab"]


@pytest.mark.seconds(5)
def test_focus_and_keys(s, sc):
    """The canvas takes the keys on load and on a click; while it has not,
    a hint shows and the game gets no key; the game's keys neither scroll
    the page nor move the focus, and the keys it does not act on stay the
    browser's (Tab takes the focus on); a key held as the canvas loses the
    focus is let go."""
    start_on_title(s, sc)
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
    fresh_game(s, sc, G.BACKGROUND_DUNES, 1)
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


@pytest.mark.seconds(7)
def test_escape_paths(s, sc):
    start_on_title(s, sc)
    for name, steps in test_menus.WAYS.items():
        s.log(name)

        def walk():
            for step in steps:
                beyond = past(sc, step[1]) if step[0] != "Escape" else None
                s.press_until(step[0], expectation(sc, step), "%s: %s after %s" % (name, step[1:], step[0]),
                              beyond=beyond)
                if step[1] == "play":
                    check_game_start(s, sc, *step[2:])
                else:
                    check_menu(s, *step[1:])
        retried(s, sc, walk)
        s.press_until("Up", sc.title_at(0), "title cursor back on start")


@pytest.mark.seconds(1)
def test_exit(s, sc):
    start_on_title(s, sc)
    s.press_until("Down", sc.title_at(1), "title cursor on exit")
    s.hold("Return")
    st = s.wait_ended("ENTER on exit", 10)
    check(st["ended_text"] and "The game has ended" in st["ended_text"] and "Play again" in st["ended_text"],
          "the page says %r" % st["ended_text"])


# The page's audio started by a click on the canvas, or by a key; seconds.
UNLOCKS = {"sound": ("click", 5), "sound-after-key": ("key", 6)}


@pytest.mark.parametrize("unlock", rows(UNLOCKS, seconds_at=1))
def test_selection_sound(s, sc, unlock):
    selection_sound(s, sc, unlock)


@pytest.mark.seconds(51)
def test_stage_1(s, sc):
    """A whole stage 1: its first frame, the tank turned right and down, then
    steered by the rig's bot to the end screen, each frame equal to the Linux
    build's drawing of its state; then SPACE back to the title."""
    background = G.BACKGROUND_FARMS
    start_on_title(s, sc)
    fresh_game(s, sc, background, 1)
    check_game_start(s, sc, background, 1)
    for key in ("Right", "Down"):
        s.hold(key, seconds=0.2)
        places = check_play(s.frames, sc, s.still_frame("play after %s" % key), background, 1, G.HEADINGS[key],
                            "play on %d, stage 1, after %s" % (background, key))
        s.log("after %s the tank stands at %r, the silo at %r" % (key, places[:2], places[2:]))
    scores = [int(x) for x in play_to_win(s, sc, background)]
    check(scores == sorted(scores) and scores[-1] >= 8, "the score counted up towards ten hits: %r" % scores)
    s.wait_waiting_for_key("the end screen waiting for a key")
    frame = s.still_frame("the stage-1 end screen")
    check(sc.which(frame) == ("end", background, 1), "stage-1 end screen")
    taken = sc.end_number(frame, 1)
    check(taken is not None and taken.isdigit(), "seconds taken read %r" % taken)
    s.frames.check(frame.exact, "end %d 1 0 %s" % (background, taken), "the stage-1 end screen")
    check_other_keys_keep_report(s, sc, background, int(taken))
    s.press_until("space", sc.title_at(0), "title with the cursor on start after SPACE")


@pytest.mark.seconds(48)
def test_stage_2(s, sc):
    """The stage-2 countdown to its end screen, which waits for a key and
    stays for one other than SPACE; the first frame and the end screen
    equal the Linux build's drawing of their state; SPACE to the title."""
    background = G.BACKGROUND_DUNES
    test_games.test_idle_stage_2(s, sc, on_start=lambda: check_game_start(s, sc, background, 2))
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


def cut_short(path):
    with open(path, "r+b") as f:
        f.truncate(os.path.getsize(path) // 2)


# Datafiles the game cannot use, each made in a game folder holding both:
# what the session `ls` makes of the folder; seconds.
BAD_DATAFILES = {
    "missing-datafile": (lambda ls, folder: os.remove(os.path.join(folder, "graphics.dat")), 1),
    "datafile-cut-short": (lambda ls, folder: cut_short(os.path.join(folder, "graphics.dat")), 1),
    "tank-not-a-bitmap": (lambda ls, folder: shutil.copy(graphics_without_tank(ls),
                                                          os.path.join(folder, "graphics.dat")), 2),
}


@pytest.mark.parametrize("change", rows(BAD_DATAFILES, seconds_at=1))
def test_bad_datafile(request, page, paths, site, work, change):
    """The page stops with the very message the Linux build shows for the
    same datafiles, and says it has stopped."""
    name = scenario_name(request.node)
    with harness.Session(paths, "linux-" + name) as ls:
        folder = ls.game_folder()
        change(ls, folder)
        ls.start_game(folder=folder)
        status, desktop = ls.wait_exit(), ls.messages()
        check(status == 1 and len(desktop) == 1, "the Linux build ended with %s, saying %r" % (status, desktop))

        def the_folders_datafiles(copy):
            for datafile in ("graphics.dat", "sounds.dat"):
                os.remove(os.path.join(copy, datafile))
                if os.path.exists(os.path.join(folder, datafile)):
                    shutil.copy(os.path.join(folder, datafile), copy)
        changed = site_copy(site, work, name, the_folders_datafiles)
    server = Server(changed)
    try:
        s = page(name, server.url)
        s.start_game()
        st = s.wait_ended("the start with these datafiles")
        s.log("the page says %r" % st["messages"])
        check(st["messages"] == desktop, "the page says %r, the Linux build %r" % (st["messages"], desktop))
        check(st["ended"] == 1, "the game in the page ended with %r, the Linux build with 1" % st["ended"])
        check("The game has stopped" in (st["ended_text"] or ""), "the page says %r" % st["ended_text"])
    finally:
        server.stop()


@pytest.mark.seconds(1)
def test_with_isolation(page, site, sc):
    """Served with the cross-origin isolation headers, which the game does
    not need, it plays all the same (every other scenario's server sends
    none)."""
    server = Server(site, isolation=True)
    try:
        s = page("with-isolation", server.url)
        start_on_title(s, sc)
        check(s.browser.ask(eval="crossOriginIsolated")["value"], "the page was not isolated by the headers")
        s.press_until("Down", sc.title_at(1), "the title cursor on exit")
        check(not s.state()["notes"], "the page says %r" % s.state()["notes"])
    finally:
        server.stop()
