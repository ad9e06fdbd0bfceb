"""When the game's picture changed, from e2e_screen_watch (see its source):
the sound bench times the screen's change after a key press beside the
chime, to tell the key's way into the game from the sound's way out.
Started by the session; ended with it, by process id.
"""
import os
import threading

import harness


def _exe(s):
    return os.path.join(s.paths.build_dir, "tests", "e2e", "e2e_screen_watch")


def built(s):
    """Whether the build has it (only with X Damage's headers installed)."""
    return os.path.exists(_exe(s))


class ScreenWatch:
    def __init__(self, s, window):
        self.changes = []  # time.monotonic of each change, in order
        self.lock = threading.Lock()
        # Whether it runs at real-time priority is in the session's log.
        harness.start_watcher(s, "screen-watch", [_exe(s), str(window)], self._line,
                              env=s.x_env())

    def _line(self, fields):
        if len(fields) == 3 and fields[0] == "screen":
            with self.lock:
                self.changes.append(float(fields[1]))

    def changed_after(self, start):
        """The first time after `start` (time.monotonic) that the picture
        changed, or None."""
        with self.lock:
            return next((t for t in self.changes if t > start), None)
