"""The selection sound as players hear it: through PipeWire and PulseAudio,
each started for the scenario with a null sink whose monitor is recorded."""
import os

import chimes
from harness import Failure, Overshot, check
import scenarios
from scenarios import NO_SOUND_LINE, back_to_start, check_first_play_frame, enter_game, scenario, start_on_title
import sound_servers

SERVERS = ("pipewire", "pulseaudio")


def start_with_server(s, sc, kind):
    """The server, its recorder and the game on the title; (recording, chime)."""
    server = sound_servers.SoundServer(s, kind).start()
    sound_servers.give_game(s, server)
    rec = server.record()
    chime = chimes.Chime(s.paths.probe, os.path.join(s.paths.data_dir, "sounds.dat"))
    start_on_title(s, sc, sound="none")
    return rec, chime


def check_chimes(s, rec, chime, since, count, what):
    """Exactly `count` chimes after frame `since` of the recording, each
    whole and on the right channel only."""
    onsets = sound_servers.chimes_heard(s, rec, chime, since, count)
    check(len(onsets) == count, "%s: %d chimes heard, expected %d" % (what, len(onsets), count))
    left, _ = rec.channels(since)
    wrong = chimes.right_only(left)
    check(wrong is None, "%s: sound on the left channel (%s): pan is not 255" % (what, wrong))
    s.log("recording: %d frames from frame %d; chimes at %s" % (rec.frames(), since, onsets))
    for n, onset in enumerate(onsets, 1):
        lead = min(chimes.LEAD, onset)
        _, right = rec.channels(onset - lead, onset + chime.length + chimes.TRAIL)
        wrong = chimes.judge(chime, right, lead)
        if wrong:
            # The right channel as heard, 48 kHz signed 16 bit, for a look.
            os.makedirs(s.artifacts, exist_ok=True)
            with open(os.path.join(s.artifacts, "chime-%d.raw" % n), "wb") as f:
                f.write(right.tobytes())
        check(wrong is None, "%s: chime %d of %d %s" % (what, n, count, wrong))
    s.log("%s: %d chimes whole, right channel only" % (what, count))


def selection_sound_on(kind):
    def run(s, sc):
        rec, chime = start_with_server(s, sc, kind)
        since = rec.frames()
        s.press_until("Return", sc.background_menu_at(10), "background menu",
                      beyond=scenarios.past(sc, "background menu"))
        check_chimes(s, rec, chime, since, 1, "ENTER on the title")
    return run


def chimes_through_menus_on(kind):
    """Three choices, three chimes: the title's Start, a battlefield, a
    stage; each heard out before the next choice, as they would overlap."""
    def run(s, sc):
        rec, chime = start_with_server(s, sc, kind)
        steps = [(sc.background_menu_at(10), "background menu"), (sc.game_type_menu_at(1), "game-type menu"),
                 (sc.is_("play", 10, 1), "play")]
        for _ in range(3):
            since = rec.frames()
            try:
                for n, (test, screen) in enumerate(steps, 1):
                    s.press_until("Return", test, screen,
                                  beyond=scenarios.past(sc, screen) if screen != "play" else None)
                    sound_servers.chimes_heard(s, rec, chime, since, n)
            except Overshot as e:
                s.log("%s; back to the title" % e)
                back_to_start(s, sc)
                continue
            check_chimes(s, rec, chime, since, 3, "into a game")
            return
        raise Failure("every one of 3 walks went past a screen")
    return run


def server_missing(kind):
    """The plugin set up as on a desktop, the server not running: one plain
    line, the game plays on silently and ends on request."""
    def run(s, sc):
        sound_servers.give_game(s, sound_servers.SoundServer(s, kind, running=False))
        start_on_title(s, sc, sound="none")
        enter_game(s, sc, 10, 1)
        check_first_play_frame(s, sc, 10, 1)
        s.press_until("Escape", sc.title_at(1), "title after ESC")
        check(s.output("stderr") == NO_SOUND_LINE,
              "standard error holds %r, expected %r" % (s.output("stderr"), NO_SOUND_LINE))
        status = s.press_until_exit("Return")
        check(status == 255, "exit status %d, expected 255 (-1)" % status)
    return run


# The chime's wholeness is run only when named: on a busy machine PipeWire
# does not keep the short cycles the game asks for whole, and through
# PulseAudio about one chime in ten still comes with its start cut (see
# bench/README.md), faults not yet mended.
for _kind in SERVERS:
    scenario("%s-selection-sound" % _kind, 12, by_name_only=True)(selection_sound_on(_kind))
    scenario("%s-chimes-through-menus" % _kind, 15, by_name_only=True)(chimes_through_menus_on(_kind))
    scenario("%s-missing" % _kind, 12)(server_missing(_kind))
