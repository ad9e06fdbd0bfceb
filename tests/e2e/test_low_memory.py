"""The game under a limit of its address space: every start below the
room it needs ends plainly, and the library's aborts it meets are known."""
import signal
import subprocess
import time

import pytest

import harness
from harness import check
from steps import check_no_shared_memory_left, start_or_clear_failure, wait_ended
from low_memory import x_library_abort_in

FROM_KIB = 16 * 1024  # nothing can start
STEP_KIB = 512
# Between two limits that end differently, the limits are halved down to
# this: where one part of start-up stops fitting, what it half did is seen.
EDGE_KIB = 32
STARTS_PAST_FIRST_TITLE = 6
# Bounds of the whole sweep: about 55 steps and 10 edges of 4 starts here,
# a start taking a second on a quiet machine and up to five on a busy one.
MAX_STARTS = 200
SWEEP_SECONDS = 400

# Standard error at an end -> the releases the abort is known from (None:
# not one of low_memory.X_LIBRARY_ABORTS).
ABORT_TEXTS = [
    ("silo-buster: ../../src/xcb_io.c:149: append_pending_request: Assertion `node' failed", "Debian 13 and testing"),
    ("silo-buster: ../../src/xcb_io.c:158: append_pending_request: Assertion `node' failed.\n",
     "Debian 13 and testing"),
    # the same assertion after an update moved it, built in another folder
    ("ALSA lib pcm.c:2664:(snd_pcm_open_noupdate) Unknown PCM default\n"
     "silo-buster: /build/libx11-1.8.13/src/xcb_io.c:171: append_pending_request: Assertion `node' failed.\n",
     "Debian 13 and testing"),
    ("[xcb] Extra reply data still left in queue\n[xcb] This is most likely caused by a broken X extension library\n"
     "[xcb] Aborting, sorry about that.\n"
     "silo-buster: ../../src/xcb_io.c:702: _XReply: Assertion `!xcb_xlib_extra_reply_data_left' failed.\n",
     "Debian 13 and testing"),
    ("Unexpected error.\n", "Debian 12"),
    # the reply assertion without the lines libxcb writes before it
    ("silo-buster: ../../src/xcb_io.c:673: _XReply: Assertion `!xcb_xlib_extra_reply_data_left' failed.", None),
    # another assertion in the same function, or the game's own
    ("silo-buster: ../../src/xcb_io.c:149: append_pending_request: Assertion `node->sequence' failed.", None),
    ("silo-buster: ../src/play.cpp:40: void step(GameState&): Assertion `node' failed.", None),
    ("silo-buster: out of memory\n", None),
    ("", None),
]


@pytest.mark.seconds(1)
def test_library_abort_texts():
    """The X library's aborts are told by their text whatever the line
    numbers in it (see ABORT_TEXTS), and nothing else is taken for one."""
    for stderr, releases in ABORT_TEXTS:
        found = x_library_abort_in(stderr)
        check(found == releases, "%r taken for %r, expected %r" % (stderr, found, releases))


@pytest.mark.seconds(120)
def test_low_memory_sweep(s, sc):
    """Starts the game under address-space limits rising from where nothing
    can start by small steps to some way past the lowest that reaches the
    title (the bands where the timer thread, the window, the sound, the
    frame or the datafiles fail lie in between and differ by machine), then
    narrows every step across which the ending changed."""
    s.start_x()
    folder = s.game_folder()
    deadline = time.monotonic() + SWEEP_SECONDS
    endings = {}  # limit in KiB -> (outcome, its messages, the game's own lines)

    def start(limit):
        left = deadline - time.monotonic()
        check(len(endings) < MAX_STARTS, "more than %d starts: %r" % (MAX_STARTS, endings))
        check(left > 0, "the sweep took over %ds: %r" % (SWEEP_SECONDS, endings))
        shown = len(s.messages())
        s.start_game(folder=folder, argv_prefix=["prlimit", "--as=%d" % (limit * 1024), "--"])
        outcome = start_or_clear_failure(s, sc, "limit %d KiB" % limit, timeout=min(s.START_SECONDS, left))
        if outcome == "title":
            s.game.send_signal(signal.SIGTERM)
            check(wait_ended(s) == 255, "limit %d KiB: TERM on the title did not end with 255" % limit)
        if outcome == "X library abort":
            # Killed inside the X library, the game could not give back the
            # frame's shared memory when the window was being made; every
            # other ending must (checked at the end).
            pid, before = s.games[-1]
            for shmid in harness.shared_memory_of(pid) - before:
                subprocess.run(["ipcrm", "-m", str(shmid)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=10)
                s.log("limit %d KiB: removed shared memory %d left by the aborted game" % (limit, shmid))
        own = [l for l in s.output("stderr").splitlines() if l.startswith("silo-buster:")]
        endings[limit] = (outcome, tuple(s.messages()[shown:]), tuple(own))
        return endings[limit]

    limit, past = FROM_KIB, None
    while past is None or limit < past:
        if start(limit)[0] == "title" and past is None:
            past = limit + STARTS_PAST_FIRST_TITLE * STEP_KIB
        limit += STEP_KIB
    check(endings[FROM_KIB][0] != "title", "the lowest limit let the game start: %r" % endings)

    steps = sorted(endings)
    for low, high in zip(steps, steps[1:]):
        while high - low > EDGE_KIB and endings[low] != endings[high]:
            middle = (low + high) // 2 // EDGE_KIB * EDGE_KIB
            if start(middle) == endings[low]:
                low = middle
            else:
                high = middle
    s.log("%d starts; endings by limit (KiB): %r" % (len(endings), sorted(endings.items())))
    check_no_shared_memory_left(s)
