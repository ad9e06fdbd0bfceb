"""Starts that fail, plainly and once: datafiles the game cannot use, no
display, the graphics swapped while the game starts; and starts that go on
without sound."""
import os
import select
import shutil
import signal
import threading
import time

import pytest

import folder_watch
from game_constants import BACKGROUND_DUNES
import harness
from harness import check
from rig import rows
from steps import NO_SOUND_LINE, check_first_play_frame, enter_game, graphics_without_tank, start_on_title, start_or_clear_failure, wait_ended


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


@pytest.mark.seconds(5)
@pytest.mark.parametrize("make, message", rows(FATAL_STARTS))
def test_fatal_start(s, sc, make, message):
    s.start_game(**make(s))
    status = s.wait_exit()
    check(status == 1, "exit status %d, expected 1" % status)
    shown = s.messages()
    check(len(shown) == 1 and shown[0].startswith(message),
          "message box %r, expected one starting %r" % (shown, message))


@pytest.mark.seconds(3)
def test_fail_no_display(s, sc):
    s.start_game(display=False)
    status = s.wait_exit()
    check(status > 0, "exit status %d, expected a non-zero status and no signal" % status)
    check(s.output("stderr").strip() != "", "nothing on standard error")
    check(s.messages() == [], "a message box was tried: %r" % s.messages())


# (how the game starts, what it says on standard error): without a device one
# plain line and none of the sound library's own errors; with one, nothing.
SILENT_STARTS = {
    "silent-no-asoundrc": ({"sound": "none"}, NO_SOUND_LINE),
    "silent-sound-device-nowhere": ({"sound": "nowhere"}, NO_SOUND_LINE),
    "silent-sounds-dat-missing": ({"sound": "capture", "folder": "no sounds.dat"}, ""),
}


@pytest.mark.seconds(12)
@pytest.mark.parametrize("options, stderr", rows(SILENT_STARTS))
def test_silent_start(s, sc, options, stderr):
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


@pytest.mark.seconds(25)
def test_graphics_swapped_during_start(s, sc):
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
