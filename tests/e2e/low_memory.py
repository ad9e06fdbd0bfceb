"""The low-memory sweep: the game started under address-space limits, each
start ending with the title or a clear failure, never a signal or a hang."""
import signal
import subprocess
import time

import harness
from harness import check
import scenarios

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
START_SECONDS = 30


@scenarios.scenario("low-memory-sweep", 120)
def low_memory_sweep(s, sc):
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
        outcome = scenarios.start_or_clear_failure(s, sc, "limit %d KiB" % limit, timeout=min(START_SECONDS, left))
        if outcome == "title":
            s.game.send_signal(signal.SIGTERM)
            check(scenarios.wait_ended(s) == 255, "limit %d KiB: TERM on the title did not end with 255" % limit)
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
    scenarios.check_no_shared_memory_left(s)
