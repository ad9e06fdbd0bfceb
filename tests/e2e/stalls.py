"""When the machine itself stood still, from e2e_stall_watch (see its source).

A chime torn while a processor stood still for STALL seconds or more was
torn by the machine: a sound server's own threads, at real-time priority,
waited as long. A chime torn with no such stall near it is the game's (or
its server's) fault. Started by the session; ended with it, by process id.
"""
import os
import threading

import harness

# What e2e_stall_watch is asked to report: a wake-up this late or later
# (seconds).
STALL = 0.010
# Sound queued before a chime's first sample comes out of the server is
# torn by a stall this long before it, too.
BEFORE = 0.100


class StallWatch:
    def __init__(self, s):
        self.stalls = []  # (start, seconds, cpu)
        self.lock = threading.Lock()
        exe = os.path.join(s.paths.build_dir, "tests", "e2e", "e2e_stall_watch")
        # Without real-time priority it waits for the processor like any
        # other thread and would blame the machine for the game's waits:
        # then no stall is taken as the machine's.
        self.real_time = harness.start_watcher(s, "stall-watch", [exe, "%g" % (1000 * STALL)], self._line)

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

    def around_chime(self, heard, chime):
        """The stalls that could have torn `chime` (a chimes.Chime), first
        heard at `heard`."""
        return self.during(heard - BEFORE, heard + chime.seconds)

    def summary(self, start, end):
        """How many stalls in start..end, and the longest (seconds)."""
        found = self.during(start, end)
        return len(found), max((x[1] for x in found), default=0.0)


def describe(stalls):
    return ", ".join("%.0f ms on processor %d" % (1000 * x[1], x[2]) for x in stalls)
