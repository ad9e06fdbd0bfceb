"""When the machine itself stood still, from e2e_stall_watch (see its source).

A chime torn where a processor stood still for STALL seconds or more was
torn by the machine: a sound server's own threads, at real-time priority,
waited as long. A chime torn with no such stall near the tear is the game's
(or its server's) fault. Started by the session; ended with it, by process
id.
"""
import os
import threading

import chimes
import harness

# What e2e_stall_watch is asked to report: a wake-up this late or later
# (seconds).
STALL = 0.010
# Sound queued before a chime's first sample comes out of the server is
# torn by a stall this long before it, too.
BEFORE = 0.100
# A tear that came out of the server this close to a stall, either way, is
# the stall's: PipeWire skips a stream in the cycles just after one, and the
# time the recorder gives a frame can be off by about as much either way
# (late by the recorder's own queue; early when the server catches up after
# the stall in a burst).
NEAR = 0.100


class StallWatch:
    def __init__(self, s):
        self.stalls = []  # (start, seconds, cpu)
        self.lock = threading.Lock()
        exe = os.path.join(s.paths.build_dir, "tests", "e2e", "e2e_stall_watch")
        # Without real-time priority it waits for the processor like any
        # other thread and would blame the machine for the game's waits:
        # then no stall is taken as the machine's.
        self.real_time = harness.start_watcher(s, "stall-watch", [exe, "%g" % (1000 * STALL)], self._line)

    @classmethod
    def replay(cls, stalls):
        """A watch that saw `stalls` (start, seconds, cpu) and nothing
        else, as a real-time one: for judging recordings made up in tests."""
        watch = cls.__new__(cls)
        watch.stalls, watch.lock, watch.real_time = list(stalls), threading.Lock(), True
        return watch

    def _line(self, fields):
        if len(fields) == 4 and fields[0] == "stall":
            with self.lock:
                self.stalls.append((float(fields[2]), float(fields[3]), int(fields[1])))

    def during(self, start, end):
        """The stalls (start, seconds, cpu) that overlap start..end
        (time.monotonic); none when the watch is not real-time."""
        if not self.real_time:
            return []
        with self.lock:
            return [x for x in self.stalls if x[0] < end and x[0] + x[1] > start]

    def near(self, when):
        """The stalls that could have torn what came out of the server at
        `when` (time.monotonic)."""
        return self.during(when - NEAR, when + NEAR)

    def nearest(self, when):
        """What the stall nearest to `when` was, and how far from it."""
        with self.lock:
            if not self.stalls:
                return "no stall seen" if self.real_time else "stalls not watched: no real-time priority"
            start, seconds, cpu = min(self.stalls, key=lambda x: abs(x[0] + x[1] / 2 - when))
        return "the nearest stall, %.0f ms on processor %d, began %+.0f ms from it" % (
            1000 * seconds, cpu, 1000 * (start - when))

    def summary(self, start, end):
        """How many stalls in start..end, and the longest (seconds)."""
        found = self.during(start, end)
        return len(found), max((x[1] for x in found), default=0.0)


def describe(stalls):
    return ", ".join("%.0f ms on processor %d" % (1000 * x[1], x[2]) for x in stalls)


def judge(chime, right, onset, time_of, watch):
    """(None, None, []) when the chime (a chimes.Chime) starting near frame
    `onset` of `right` is whole; else (what is wrong with it, when the tear
    came out of the server, the stalls of `watch` near it, which make it the
    machine's: none, and it is the game's). time_of(frame) is when frame
    `frame` of `right` came out of the server."""
    found = chimes.flaw(chime, right, onset)
    if found is None:
        return None, None, []
    wrong, frame = found
    torn_at = time_of(frame)
    return wrong, torn_at, [] if torn_at is None else watch.near(torn_at)
