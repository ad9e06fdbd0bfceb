"""The selection sound as players hear it: through PipeWire and PulseAudio,
each started for the scenario with a null sink whose monitor is recorded;
and the game's ALSA output at its edges, on a device of the scenarios' own."""
import os
import time

import pytest

import chimes
from game_constants import ALSA_OUTPUT_RATE, BACKGROUND_DUNES, CELL_DUNES
from harness import Budget, Failure, Overshot, check
from steps import NO_SOUND_LINE, back_to_start, check_first_play_frame, check_no_shared_memory_left, choose_and_hear, enter_game, past, start_on_title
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


@pytest.mark.seconds(5)
def test_chime_judge(s, chime):
    """The judge of the sound scenarios on made-up recordings (see JUDGED):
    a tear with no stall of the machine near it fails the scenario, one
    where the machine stood still does not, a whole chime passes."""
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


def _captured(chime, *starts_ms, gap_at=None):
    """The right channel of a made-up capture at the game's output rate:
    the chime at full volume beginning `starts_ms` milliseconds in (added
    together where they meet), silent for 5 ms from `gap_at` ms into the
    first, and 100 ms of silence after the last."""
    peak = 23000  # about the chime's peak in the capture
    one = chimes.resample([peak * v for v in chime.samples], chimes.RATE, ALSA_OUTPUT_RATE)
    per_ms = ALSA_OUTPUT_RATE // 1000
    right = [0.0] * ((max(starts_ms) + 100) * per_ms + len(one))
    for start in starts_ms:
        for i, v in enumerate(one):
            right[start * per_ms + i] += v
    if gap_at is not None:
        a = (starts_ms[0] + gap_at) * per_ms
        right[a:a + 5 * per_ms] = [0.0] * (5 * per_ms)
    return [int(v) for v in right]


# Made-up captures judged as the scenarios that hear the selection sound
# through a file judge theirs: (what, chime starts in ms, gap, passes).
CAPTURED = [
    ("whole", (100,), None, True),
    ("whole, at once", (0,), None, True),
    ("a 5 ms gap", (100,), 60, False),
    ("a 5 ms gap in the last note", (100,), 180, False),
    ("played twice, on top of each other", (100, 117), None, False),
    ("played twice, apart", (100, 500), None, False),
]


@pytest.mark.seconds(5)
def test_captured_chime_judge(s, chime):
    """The judge of a captured selection sound (steps.check_selection_sound)
    on made-up captures at the game's rate (see CAPTURED): one whole chime
    passes; a gap, or a second chime, fails."""
    for what, starts, gap_at, passes in CAPTURED:
        right = _captured(chime, *starts, gap_at=gap_at)
        check(chimes.captured_to_end(chime, right, ALSA_OUTPUT_RATE), "%s: the capture was taken as unfinished" % what)
        check(not chimes.captured_to_end(chime, right[:len(right) - 100 * ALSA_OUTPUT_RATE // 1000], ALSA_OUTPUT_RATE)
              or len(starts) > 1, "%s: a capture cut at the chime's end was taken as finished" % what)
        fault = chimes.judge_chimes(chime, right, ALSA_OUTPUT_RATE)
        check((fault is None) == passes, "%s: judged %s" % (what, fault or "whole"))
        s.log("%s: %s" % (what, fault or "whole"))


# The chimes are judged whole against the sample, and a chime torn while the
# game's output thread waited for a core is torn for the player too; so they
# run with no other scenario taking the machine's two cores.
@pytest.mark.seconds(12)
@pytest.mark.alone
@pytest.mark.parametrize("kind", [pytest.param(k, id="%s-selection-sound" % k) for k in SERVERS])
def test_selection_sound_on(s, sc, kind):
    rec, chime, watch = start_with_server(s, sc, kind)

    def walk(since):
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu",
                      beyond=past(sc, "background menu"))
        check_chimes(s, rec, chime, watch, since, 1, "ENTER on the title")
    walked_until_clear(s, sc, rec, chime, walk, SERVERS[kind])


@pytest.mark.seconds(15)
@pytest.mark.alone
@pytest.mark.parametrize("kind", [pytest.param(k, id="%s-chimes-through-menus" % k) for k in SERVERS])
def test_chimes_through_menus_on(s, sc, kind):
    """Three choices, three chimes: the title's Start, a battlefield, a
    stage; each heard out before the next choice, as they would overlap."""
    rec, chime, watch = start_with_server(s, sc, kind)
    steps = [(sc.background_menu_at(CELL_DUNES), "background menu"), (sc.game_type_menu_at(1), "game-type menu"),
             (sc.is_("play", BACKGROUND_DUNES, 1), "play")]

    def walk(since):
        for n, (test, screen) in enumerate(steps, 1):
            s.press_until("Return", test, screen,
                          beyond=past(sc, screen) if screen != "play" else None)
            sound_servers.chimes_heard(s, rec, chime, since, n)
        check_chimes(s, rec, chime, watch, since, 3, "into a game")
    walked_until_clear(s, sc, rec, chime, walk, SERVERS[kind])


@pytest.mark.seconds(12)
@pytest.mark.parametrize("kind", [pytest.param(k, id="%s-missing" % k) for k in SERVERS])
def test_server_missing(s, sc, kind):
    """The plugin set up as on a desktop, the server not running: one plain
    line, the game plays on silently and ends on request."""
    sound_servers.give_game(s, sound_servers.SoundServer(s, kind, running=False))
    start_on_title(s, sc, sound="none")
    enter_game(s, sc, BACKGROUND_DUNES, 1)
    check_first_play_frame(s, sc, BACKGROUND_DUNES, 1)
    s.press_until("Escape", sc.title_at(1), "title after ESC")
    check(s.output("stderr") == NO_SOUND_LINE,
          "standard error holds %r, expected %r" % (s.output("stderr"), NO_SOUND_LINE))
    status = s.press_until_exit("Return")
    check(status == 255, "exit status %d, expected 255 (-1)" % status)


# --- the game's ALSA output at its edges, on the scenarios' own device ----------
# (tests/e2e/test_device.c; see "test-device" and "small-buffer" in harness.py)

def start_on_test_device(s, sc, sound):
    check(os.path.exists(s.paths.test_device), "%s is not built" % s.paths.test_device)
    start_on_title(s, sc, sound=sound)


def device_log(s):
    """The test device's events so far, each as its words: ["open", "1"],
    ["configured", "1", "buffer", "1000", "period", "500"], ["wrote", "1"],
    ["closed", "1", "frames", "0"], ["stalled", "1"]..."""
    try:
        with open(s.capture + ".log") as f:
            return [line.split() for line in f if line.strip()]
    except FileNotFoundError:
        return []


@pytest.mark.seconds(10)
def test_sound_small_buffer_falls_back(s, sc):
    """A device that grants 1000 frames, less than the game's ALSA output
    keeps queued while quiet and a piece more (it once took such a device
    and never played on it), is refused before anything is written to it,
    and the library's own ALSA driver, tried next, opens it again and plays
    the selection sound on it."""
    start_on_test_device(s, sc, "small-buffer")
    events = device_log(s)
    s.log("device: %r" % events)
    configured = [e for e in events if e[0] == "configured"]
    check(configured and configured[0][3] == "1000", "the device was not set up with its 1000 frames: %r" % events)
    ours = configured[0][1]  # the game's own output comes first
    refused = ["closed", ours, "frames", "0"]
    check(refused in events, "opening %s (the game's own output) was kept or written to: %r" % (ours, events))
    after = events[events.index(refused) + 1:]
    check(any(e[0] == "configured" for e in after),
          "no driver set the device up after the game's own output refused it: %r" % events)
    check(s.sound_peaks() == (0, 0), "sound before any choice: %r" % (s.sound_peaks(),))
    choose_and_hear(s, sc)
    events = device_log(s)
    writers = {e[1] for e in events if e[0] == "wrote"}
    check(writers and ours not in writers, "the sound came from openings %r, expected a later one than %s: %r"
          % (sorted(writers), ours, events))
    s.log("the library's driver played it, through opening(s) %s" % ", ".join(sorted(writers)))


@pytest.mark.seconds(12)
def test_sound_thread_stuck_at_exit(s, sc):
    """The game's sound thread is stuck inside the sound plugin (the test
    device's call that never returns) when the player chooses Exit: the game
    waits a second for it and then ends with 255, before the exit handlers
    that would tear down what the stuck call comes back to (the device
    aborts the process when they run), and leaves no shared memory."""
    start_on_test_device(s, sc, "test-device")
    with open(s.capture + ".stall", "w"):
        pass
    stuck = Budget(s, 5)
    while not any(e[0] == "stalled" for e in device_log(s)):
        check(not stuck.spent(), "the sound thread did not reach the device's stuck call within %s: %r"
              % (stuck, device_log(s)))
        time.sleep(0.05)
    events = device_log(s)
    s.log("device: %r" % events)
    stalled = next(e[1] for e in events if e[0] == "stalled")
    check(["configured", stalled, "buffer", "16384", "period", "512"] in events,
          "the stuck opening %s is not the game's own output: %r" % (stalled, events))
    s.press_until("Down", sc.title_at(1), "cursor on the second entry")
    status = s.press_until_exit("Return")
    check(status == 255, "exit status %d, expected 255 (-1)" % status)
    events = device_log(s)
    check(not any(e[0] == "returned" for e in events), "the exit handlers ran under the stuck call: %r" % events)
    check_no_shared_memory_left(s)
