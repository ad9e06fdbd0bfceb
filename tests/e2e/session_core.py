"""What every session of the rig does alike, whatever the game runs on (a
real window, Wine, a page): its log, a look at the game's picture, waiting
until a look shows something, pressing a key until one does, and ending a
process it started within a bound.

A session class built on SessionSteps gives `grab()` (the picture, as
pictures.Picture), `hold(key, seconds=...)`, `game_cpu()` (seconds of the
game's progress, for Budget) and `game` (with `poll()` and `returncode`).
"""
import os
import signal
import subprocess
import time

# The game busy-waits between its ticks, so on an idle machine a second of
# its CPU time is a second of play. Waits are measured in that time, so that
# on a busy machine, where the game runs less often, they stretch with it;
# at most this many times on the wall clock, so that a hung game still fails.
WALL_STRETCH = 6


class Failure(Exception):
    """The game did not do what the scenario expects."""


class Overshot(Failure):
    """A press was taken on more passes than one screen's gate: the screen
    went past the one expected. On a busy machine the game, kept off the
    processor, works off the missed ticks in a burst of passes that all read
    the key held at that moment."""


def check(condition, what):
    if not condition:
        raise Failure(what)


class Budget:
    """A limit of `seconds` of the game's progress for one wait: spent when
    the game has used that much CPU time, or `stretch` (WALL_STRETCH) times
    as much wall time has gone by. Another process's progress is measured
    when `cpu` (giving its CPU seconds) and `whose` are given."""

    def __init__(self, session, seconds, stretch=None, cpu=None, whose="the game's"):
        self.cpu = cpu or session.game_cpu
        self.whose = whose
        self.seconds = seconds
        self.stretch = stretch or WALL_STRETCH
        self.cpu0 = self.cpu()
        self.t0 = time.monotonic()

    def spent(self):
        return (self.cpu() - self.cpu0 >= self.seconds
                or time.monotonic() - self.t0 >= self.seconds * self.stretch)

    def __str__(self):
        return "%ss of %s time (%.1fs of CPU in %.1fs)" % (
            self.seconds, self.whose, self.cpu() - self.cpu0, time.monotonic() - self.t0)


def end_process(proc, label, log, first=(signal.SIGTERM,), grace=10):
    """Ends `proc` (a Popen, or anything with its poll, send_signal, kill and
    wait): the signals in `first`, up to `grace` seconds to end by them, then
    SIGKILL. Never raises an error of its own; says in `log` what it had to
    do, and returns a problem when even SIGKILL left the process running 5 s
    on, else None."""
    problem = None
    try:
        if proc.poll() is None:
            for sig in first:
                proc.send_signal(sig)
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                log("%s (pid %d) still running %ds after %s: killed" % (
                    label, proc.pid, grace, "+".join(signal.Signals(s).name for s in first)))
    except OSError as e:
        log("%s: %r; killed" % (label, e))
    finally:
        # Also when a signal from outside broke off the clean path.
        if proc.poll() is None:
            try:
                proc.kill()
                proc.wait(timeout=5)
            except (OSError, subprocess.TimeoutExpired):
                pass
            if proc.poll() is None:
                problem = "%s (pid %d) still running 5s after SIGKILL" % (label, proc.pid)
                log(problem)
    return problem


class SessionSteps:
    """The steps of a scenario that are the same for every session."""

    def start_log(self):
        self.t0 = time.monotonic()
        self.log_lines = []
        self.seen = None  # the frame on which the last wait's test held
        self.seen_at = None  # and when it was grabbed (time.monotonic())
        self.seen_by = None  # and when that grab had surely returned
        self.looked = None  # the last frame a wait looked at
        self.pressing_since = None  # when the last press_until began

    def log(self, text):
        line = "%7.2fs %s" % (time.monotonic() - self.t0, text)
        self.log_lines.append(line)
        if os.environ.get("E2E_VERBOSE"):
            print(line, flush=True)

    def _look(self, test):
        """test(frame) on a fresh grab; a frame it holds on is kept in `seen`."""
        grabbed = time.monotonic()
        frame = self.looked = self.grab()
        result = test(frame)
        if result:
            self.seen, self.seen_at, self.seen_by = frame, grabbed, time.monotonic()
        return result

    def wait_until(self, test, what, timeout=10, poll=0.05):
        """Grabs frames until test(frame) gives a true value, which it
        returns; the frame is kept in `seen`. `timeout` is in the game's
        time (see Budget)."""
        budget = Budget(self, timeout)
        while True:
            check(self.game.poll() is None,
                  "the game ended with status %s while waiting for %s" % (self.game.returncode, what))
            result = self._look(test)
            if result:
                return result
            if budget.spent():
                raise Failure("%s: not seen within %s" % (what, budget))
            time.sleep(poll)

    def press_until(self, key, test, what, timeout=10, seconds=0.15, react=0.5, beyond=None):
        """Taps `key` until test(frame) holds; returns its value and keeps
        the frame in `seen`. After each tap the game gets `react` seconds of
        its own time to show the effect; a tap that it did not see (one that
        fell in passes where the game does not look, as at the ENTER gates,
        or while a busy machine kept the game from running) shows none and is
        repeated. Both times are in the game's time (see Budget). When
        beyond(frame) holds, the screen went past the one expected: Overshot."""
        budget = Budget(self, timeout)
        self.pressing_since = time.monotonic()
        taps = 0
        while True:
            self.hold(key, seconds=seconds)
            taps += 1
            shown = Budget(self, react)
            while True:
                result = self._look(test)
                if result:
                    return result
                if beyond and beyond(self.looked):
                    raise Overshot("%s: went past it after pressing %s" % (what, key))
                check(self.game.poll() is None,
                      "the game ended with status %s after %s" % (self.game.returncode, key))
                if shown.spent():
                    break
                time.sleep(0.05)
            if budget.spent():
                raise Failure("%s: not reached by pressing %s %d times within %s" % (what, key, taps, budget))
