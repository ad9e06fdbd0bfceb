"""The selection sound as players hear it: through PipeWire and PulseAudio,
each started for the scenario with a null sink whose monitor is recorded."""
import os

import chimes
from harness import Failure, Overshot, check
import scenarios
from scenarios import NO_SOUND_LINE, back_to_start, check_first_play_frame, enter_game, scenario, start_on_title
import sound_servers
import stalls

# Server -> whether a scenario whose every walk met a chime torn where the
# whole machine stood still (see stalls.py) passes: PipeWire's graph skips a
# stream in the cycles after such a stall, whatever the game had queued, and
# on a busy virtual machine every walk can meet one; PulseAudio holds what
# the game queued and plays it whole after a stall, so one of its walks must
# come out clear.
SERVERS = {"pipewire": True, "pulseaudio": False}
# Walks into the menus; one more after each chime torn while the machine
# stood still.
ATTEMPTS = 3


class MachineStood(Failure):
    """A chime was torn where the whole machine stood still (see stalls.py):
    the server's own threads could not run either."""


def start_with_server(s, sc, kind):
    """The server, its recorder, the stall watch and the game on the title;
    (recording, chime, watch)."""
    server = sound_servers.SoundServer(s, kind).start()
    sound_servers.give_game(s, server)
    rec = server.record()
    watch = stalls.StallWatch(s)
    chime = chimes.Chime(s.paths.probe, os.path.join(s.paths.data_dir, "sounds.dat"))
    start_on_title(s, sc, sound="none")
    server.check_route(s.game.pid)
    rec.wait_running(s)
    return rec, chime, watch


def check_chimes(s, rec, chime, watch, since, count, what):
    """Exactly `count` chimes after frame `since` of the recording, each
    whole and on the right channel only; MachineStood when one is torn
    while the machine stood still."""
    onsets = sound_servers.chimes_heard(s, rec, chime, since, count)
    check(len(onsets) == count, "%s: %d chimes heard, expected %d" % (what, len(onsets), count))
    left, _ = rec.channels(since)
    wrong = chimes.right_only(left)
    check(wrong is None, "%s: sound on the left channel (%s): pan is not 255" % (what, wrong))
    s.log("recording: %d frames from frame %d; chimes at %s" % (rec.frames(), since, onsets))
    for n, onset in enumerate(onsets, 1):
        lead = min(chimes.LEAD, onset)
        first = onset - lead
        _, right = rec.channels(first, onset + chime.length + chimes.TRAIL)
        wrong, torn_at, stood = stalls.judge(chime, right, lead, lambda frame: rec.time_of(first + frame), watch)
        if wrong:
            # The right channel as heard, 48 kHz signed 16 bit, for a look.
            os.makedirs(s.artifacts, exist_ok=True)
            with open(os.path.join(s.artifacts, "chime-%d.raw" % n), "wb") as f:
                f.write(right.tobytes())
            if stood:
                raise MachineStood("%s: chime %d of %d %s, where the machine stood still (%s)" % (
                    what, n, count, wrong, stalls.describe(stood)))
        check(wrong is None, "%s: chime %d of %d %s, with no stall of the machine near it (%s)" % (
            what, n, count, wrong, watch.nearest(torn_at) if torn_at else "its time not known"))
    s.log("%s: %d chimes whole, right channel only" % (what, count))


def walked_until_clear(s, sc, rec, chime, walk, machine_tears_pass):
    """walk(since) from the title, `since` the recording's frame before it;
    walked again from the title after a press taken twice (Overshot) or a
    chime torn where the machine stood still (MachineStood), at most
    ATTEMPTS times. With `machine_tears_pass`, walks that all ended so, at
    least one with such a tear, pass."""
    stood = []
    for _ in range(ATTEMPTS):
        since = rec.frames()
        try:
            return walk(since)
        except (Overshot, MachineStood) as e:
            s.log("%s; back to the title" % e)
            if isinstance(e, MachineStood):
                stood.append(str(e))
            else:  # two chimes may be on top of each other: heard out first
                sound_servers.chimes_heard(s, rec, chime, since, 2)
            back_to_start(s, sc)
    if stood and machine_tears_pass:
        s.log("no walk of %d was clear; every chime torn was torn where the machine stood still, the "
              "machine's doing, not the game's: %s" % (ATTEMPTS, "; ".join(stood)))
        return None
    raise Failure("no walk of %d was clear: %s" % (ATTEMPTS, "; ".join(stood) or "every one went past a screen"))


def _cut(at, ms):
    """Silence for `ms` milliseconds from `at` ms into the chime: a gap."""
    def spoil(right, start):
        a = start + at * chimes.MS
        right[a:a + ms * chimes.MS] = [0] * (ms * chimes.MS)
    return spoil


def _skip(at, ms):
    """`ms` milliseconds from `at` ms into the chime left out, the rest
    earlier by as much: a piece skipped."""
    def spoil(right, start):
        a = start + at * chimes.MS
        del right[a:a + ms * chimes.MS]
        right.extend([0] * (ms * chimes.MS))
    return spoil


# Made-up recordings of the chime judged as the scenarios above judge a
# heard one: how it is spoiled (None: whole), the machine's stalls (start
# and length in seconds, from the chime's first frame) and the verdict:
# whole, torn by the machine (walk again) or torn by the game (fail).
JUDGED = [
    ("whole", None, [], "whole"),
    ("whole beside a stall", None, [(0.05, 0.04)], "whole"),
    ("gap, no stall", _cut(60, 5), [], "game"),
    ("gap in a stall", _cut(60, 5), [(0.04, 0.03)], "machine"),
    ("gap just after a stall", _cut(60, 5), [(-0.02, 0.03)], "machine"),
    ("gap, a stall long before it", _cut(60, 5), [(-0.5, 0.05)], "game"),
    ("gap, a stall long after it", _cut(60, 5), [(0.4, 0.05)], "game"),
    ("gap early, a stall late in the chime", _cut(30, 5), [(0.17, 0.03)], "game"),
    ("piece skipped, no stall", _skip(100, 10), [], "game"),
    ("piece skipped in a stall", _skip(100, 10), [(0.09, 0.02)], "machine"),
]


@scenario("chime-judge", 5)
def chime_judge(s, sc):
    """The judge of the sound scenarios on made-up recordings (see JUDGED):
    a tear with no stall of the machine near it fails the scenario, one
    where the machine stood still does not, a whole chime passes."""
    chime = chimes.Chime(s.paths.probe, os.path.join(s.paths.data_dir, "sounds.dat"))
    peak = 12000  # about the chime's peak through either server
    heard_at = 1000.0  # time.monotonic of the chime's first frame
    for what, spoil, stood_at, expected in JUDGED:
        start = chimes.LEAD + 100 * chimes.MS
        right = [0] * start + [int(peak * v) for v in chime.samples] + [0] * chimes.LEAD
        if spoil:
            spoil(right, start)
        onsets = chimes.find_onsets(right, chime.length)
        check(len(onsets) == 1, "%s: %d chimes found, expected 1" % (what, len(onsets)))
        lead = min(chimes.LEAD, onsets[0])
        first = onsets[0] - lead
        heard = right[first:onsets[0] + chime.length + chimes.TRAIL]
        watch = stalls.StallWatch.replay([(heard_at + a, length, 0) for a, length in stood_at])
        wrong, _, stood = stalls.judge(chime, heard, lead,
                                    lambda frame: heard_at + (first + frame - start) / chimes.RATE, watch)
        got = "whole" if wrong is None else "machine" if stood else "game"
        check(got == expected, "%s: judged %s (%s; stalls %s), expected %s" % (
            what, got, wrong, stalls.describe(stood), expected))
        s.log("%s: %s%s" % (what, got, ": %s" % wrong if wrong else ""))


def selection_sound_on(kind):
    def run(s, sc):
        rec, chime, watch = start_with_server(s, sc, kind)

        def walk(since):
            s.press_until("Return", sc.background_menu_at(10), "background menu",
                          beyond=scenarios.past(sc, "background menu"))
            check_chimes(s, rec, chime, watch, since, 1, "ENTER on the title")
        walked_until_clear(s, sc, rec, chime, walk, SERVERS[kind])
    return run


def chimes_through_menus_on(kind):
    """Three choices, three chimes: the title's Start, a battlefield, a
    stage; each heard out before the next choice, as they would overlap."""
    def run(s, sc):
        rec, chime, watch = start_with_server(s, sc, kind)
        steps = [(sc.background_menu_at(10), "background menu"), (sc.game_type_menu_at(1), "game-type menu"),
                 (sc.is_("play", 10, 1), "play")]

        def walk(since):
            for n, (test, screen) in enumerate(steps, 1):
                s.press_until("Return", test, screen,
                              beyond=scenarios.past(sc, screen) if screen != "play" else None)
                sound_servers.chimes_heard(s, rec, chime, since, n)
            check_chimes(s, rec, chime, watch, since, 3, "into a game")
        walked_until_clear(s, sc, rec, chime, walk, SERVERS[kind])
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


for _kind in SERVERS:
    scenario("%s-selection-sound" % _kind, 12)(selection_sound_on(_kind))
    scenario("%s-chimes-through-menus" % _kind, 15)(chimes_through_menus_on(_kind))
    scenario("%s-missing" % _kind, 12)(server_missing(_kind))
