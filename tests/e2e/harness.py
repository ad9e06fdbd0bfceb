"""One scenario's world: its own X server, HOME, message stub and game.

A Session starts everything it needs, waits only with time limits, and on
leaving kills exactly the processes it started. When the scenario failed it
first saves the last window picture, the game's output and its own log to
the scenario's artifact folder.
"""
import array
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
import traceback

import xclient

WINDOW_TITLE = "Silo Buster"
WIDTH, HEIGHT = 640, 480


class Failure(Exception):
    """The game did not do what the scenario expects."""


def check(condition, what):
    if not condition:
        raise Failure(what)


class Paths:
    def __init__(self, build_dir, data_dir, artifacts_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.game = os.path.join(self.build_dir, "silo-buster")
        self.probe = os.path.join(self.build_dir, "tests", "e2e", "e2e_probe")
        self.data_dir = os.path.abspath(data_dir)
        self.artifacts_dir = os.path.abspath(artifacts_dir)


# A stand-in for xmessage, which allegro_message runs under X and waits for:
# it records the text (the last argument) and answers as if OK was clicked,
# which Allegro's call expects as exit status 101.
_XMESSAGE_STUB = """#!/bin/sh
for arg; do text=$arg; done
printf '%s\\036' "$text" >> "$E2E_MESSAGE_LOG"
exit 101
"""

SOUND_SETUPS = {
    # Allegro's ALSA driver writes its mix to a file: stereo, unsigned 16 bit.
    "capture": 'pcm.!default {{ type file; slave.pcm "null"; file "{capture}"; format "raw" }}\n',
    # A device that is not there: opening it fails.
    "nowhere": 'pcm.!default {{ type hw; card 29 }}\nctl.!default {{ type hw; card 29 }}\n',
    # No .asoundrc at all: the machine's own (absent) sound card.
    "none": None,
}


class Session:
    def __init__(self, paths, name):
        self.paths = paths
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="silo-e2e-%s-" % name)
        self.artifacts = os.path.join(paths.artifacts_dir, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.started = []  # (label, Popen) of everything this session started
        self.game = None
        self.display = None
        self.x = None
        self.window = None
        self.last_frame = None
        self.capture = os.path.join(self.dir, "sound.raw")
        self.message_log = os.path.join(self.dir, "messages.txt")
        self.log_lines = []
        self.t0 = time.monotonic()
        self.bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(self.bin_dir)
        stub = os.path.join(self.bin_dir, "xmessage")
        with open(stub, "w") as f:
            f.write(_XMESSAGE_STUB)
        os.chmod(stub, 0o755)

    # --- bookkeeping -------------------------------------------------------

    def log(self, text):
        line = "%7.2fs %s" % (time.monotonic() - self.t0, text)
        self.log_lines.append(line)
        if os.environ.get("E2E_VERBOSE"):
            print(line, flush=True)

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        if kind is not None:
            self.log("FAILED: %s" % value)
            self._save_artifacts("".join(traceback.format_exception(kind, value, tb)))
        self._stop_all()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    def _save_artifacts(self, reason):
        os.makedirs(self.artifacts, exist_ok=True)
        if self.x and self.window:
            try:
                self.grab()
            except Exception:  # the window may be gone; keep the last grab
                pass
        if self.last_frame:
            self.last_frame.save_png(os.path.join(self.artifacts, "last-frame.png"))
        for name in ("game.stdout", "game.stderr", "messages.txt", "xvfb.log", "openbox.log"):
            src = os.path.join(self.dir, name)
            if os.path.exists(src):
                shutil.copy(src, os.path.join(self.artifacts, name))
        if self.game and self.game.poll() is None:
            self._save_process_state(os.path.join(self.artifacts, "game.threads"))
        with open(os.path.join(self.artifacts, "log.txt"), "w") as f:
            f.write("\n".join(self.log_lines) + "\n\n" + reason)
        print("artifacts of %s: %s" % (self.name, self.artifacts), flush=True)

    def _save_process_state(self, path):
        """Where each thread of a game that should have ended is waiting."""
        pid = self.game.pid
        with open(path, "w") as f:
            for tid in sorted(os.listdir("/proc/%d/task" % pid)):
                try:
                    with open("/proc/%d/task/%s/stat" % (pid, tid)) as st, \
                            open("/proc/%d/task/%s/wchan" % (pid, tid)) as wc:
                        f.write("thread %s: state %s, wchan %s\n"
                                % (tid, st.read().split(") ")[1][0], wc.read()))
                except OSError:
                    pass
            if shutil.which("gdb"):
                try:
                    done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                          capture_output=True, text=True, timeout=30)
                    f.write(done.stdout)
                except subprocess.TimeoutExpired:
                    f.write("gdb did not finish\n")

    def _stop_all(self):
        if self.x:
            self.x.close()
            self.x = None
        for label, proc in reversed(self.started):
            if proc.poll() is not None:
                continue
            # SIGKILL also ends a stopped process; Xvfb gets the chance to
            # remove its socket first.
            proc.send_signal(signal.SIGTERM if label == "Xvfb" else signal.SIGKILL)
            try:
                proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=5)

    # --- X server ----------------------------------------------------------

    def start_x(self, timeout=15):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.dir, "xvfb.log"), "w")
        proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.started.append(("Xvfb", proc))
        os.close(write_end)
        text = b""
        deadline = time.monotonic() + timeout
        while not text.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            if not ready:
                os.close(read_end)
                raise Failure("Xvfb did not report a display within %ds" % timeout)
            chunk = os.read(read_end, 64)
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb ended before reporting a display")
            text += chunk
        os.close(read_end)
        self.display = ":" + text.decode().strip()
        self.x = xclient.XClient(self.display)
        self.log("Xvfb on %s" % self.display)
        return self.display

    # --- window manager -----------------------------------------------------

    def start_window_manager(self, timeout=15):
        """Starts openbox on this session's X server (started first if need
        be) and waits until it has taken over the screen: it then frames the
        game's window and turns close requests into WM_DELETE_WINDOW."""
        display = self.display or self.start_x()
        env = dict(os.environ, DISPLAY=display, HOME=os.path.join(self.dir, "wm-home"))
        os.makedirs(env["HOME"], exist_ok=True)
        log = open(os.path.join(self.dir, "openbox.log"), "w")
        proc = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                                stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.started.append(("openbox", proc))
        # Ready when it frames a window: one mapped while it is still starting
        # can be left unmanaged, and a game's window would then never show.
        deadline = time.monotonic() + timeout
        while True:
            probe = self.x.map_new_window()
            framed_by = time.monotonic() + 1
            while self.x.parent(probe) == self.x.root and time.monotonic() < framed_by:
                time.sleep(0.05)
            framed = self.x.parent(probe) != self.x.root
            self.x.destroy_window(probe)
            if framed:
                break
            check(proc.poll() is None, "openbox ended with status %s" % proc.returncode)
            if time.monotonic() > deadline:
                raise Failure("openbox framed no window within %ds" % timeout)
        self.log("openbox running, pid %d" % proc.pid)

    def xprop(self, *args):
        """xprop's output for the arguments, on this session's display."""
        done = subprocess.run(["xprop", "-display", self.display] + list(args),
                              capture_output=True, text=True, timeout=30)
        return done.stdout

    def window_manager_command(self, *args):
        """Runs wmctrl on this session's display; e.g. ("-i", "-c", id) asks
        the window manager to close a window."""
        subprocess.run(["wmctrl"] + list(args), env=dict(os.environ, DISPLAY=self.display),
                       check=True, timeout=30)
        self.log("wmctrl %s" % " ".join(args))

    # --- the game ----------------------------------------------------------

    def game_folder(self, graphics="data", sounds="data"):
        """A folder holding the datafiles under test: "data" copies the
        project's file, None leaves it out, a path copies that file."""
        folder = os.path.join(self.dir, "game")
        os.makedirs(folder, exist_ok=True)
        for name, source in (("graphics.dat", graphics), ("sounds.dat", sounds)):
            if source == "data":
                source = os.path.join(self.paths.data_dir, name)
            if source:
                shutil.copy(source, os.path.join(folder, name))
        return folder

    def home(self, sound="capture"):
        home = os.path.join(self.dir, "home")
        os.makedirs(home, exist_ok=True)
        setup = SOUND_SETUPS[sound]
        if setup:
            with open(os.path.join(home, ".asoundrc"), "w") as f:
                f.write(setup.format(capture=self.capture))
        return home

    def start_game(self, folder=None, sound="capture", display=True, argv_prefix=()):
        """Starts the real game in `folder` (a fresh one holding the project's
        datafiles by default)."""
        folder = folder or self.game_folder()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
        env["HOME"] = self.home(sound)
        env["PATH"] = self.bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["E2E_MESSAGE_LOG"] = self.message_log
        if display:
            env["DISPLAY"] = self.display or self.start_x()
        out = open(os.path.join(self.dir, "game.stdout"), "w")
        err = open(os.path.join(self.dir, "game.stderr"), "w")
        self.game = subprocess.Popen(list(argv_prefix) + [self.paths.game], cwd=folder, env=env,
                                     stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.started.append(("game", self.game))
        self.log("game started, pid %d" % self.game.pid)
        return self.game

    def wait_window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.game.poll() is None,
                  "the game ended with status %s before its window appeared" % self.game.returncode)
            self.window = self.x.find_window(WINDOW_TITLE)
            if self.window:
                geometry = self.x.geometry(self.window)
                check(geometry[2:] == (WIDTH, HEIGHT), "window is %dx%d, not 640x480" % geometry[2:])
                self.x.focus(self.window)
                self.log("window at %s" % (geometry,))
                return
            time.sleep(0.1)
        raise Failure("no window named %r within %ds" % (WINDOW_TITLE, timeout))

    def grab(self):
        frame = self.x.grab(self.window, WIDTH, HEIGHT)
        check(frame is not None, "the game's window is gone (status %s)" % self.game.poll())
        self.last_frame = frame
        return frame.quantised()

    def wait_until(self, test, what, timeout=10, poll=0.05):
        """Grabs frames until test(frame) gives a true value, which it returns."""
        deadline = time.monotonic() + timeout
        while True:
            check(self.game.poll() is None,
                  "the game ended with status %s while waiting for %s" % (self.game.returncode, what))
            result = test(self.grab())
            if result:
                return result
            if time.monotonic() > deadline:
                raise Failure("%s: not seen within %ss" % (what, timeout))
            time.sleep(poll)

    def hold(self, *keys, seconds=0.15):
        """Holds the X keys (keysym names such as "Return") together, then
        releases them. The game reads the live key state once a pass, so a
        key must stay down for several passes to be seen."""
        for k in keys:
            self.x.key(k, True)
        time.sleep(seconds)
        for k in reversed(keys):
            self.x.key(k, False)
        self.log("held %s for %.2fs" % ("+".join(keys), seconds))

    def press_until(self, key, test, what, timeout=10, seconds=0.12, react=1.0):
        """Taps `key` until test(frame) holds. After each tap the game gets
        `react` seconds to show the effect (a busy machine can delay it); a
        tap that fell in passes where the game does not look (the ENTER
        gates) shows none and is repeated."""
        deadline = time.monotonic() + timeout
        while True:
            self.hold(key, seconds=seconds)
            shown_by = time.monotonic() + react
            while True:
                result = test(self.grab())
                if result:
                    return result
                check(self.game.poll() is None,
                      "the game ended with status %s after %s" % (self.game.returncode, key))
                if time.monotonic() > shown_by:
                    break
                time.sleep(0.05)
            if time.monotonic() > deadline:
                raise Failure("%s: not reached by pressing %s within %ss" % (what, key, timeout))

    def press_until_exit(self, key, tries=3, timeout=5):
        """Taps `key` until the game ends; its exit status."""
        for _ in range(tries):
            self.hold(key)
            try:
                return self.wait_exit(timeout)
            except Failure:
                self.log("still running after %s" % key)
        raise Failure("the game did not end after %d presses of %s" % (tries, key))

    def wait_exit(self, timeout=20):
        try:
            status = self.game.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the game did not end within %ds" % timeout)
        self.log("game ended with status %d; messages %r" % (status, self.messages()))
        return status

    def stop_game(self, sig):
        self.game.send_signal(sig)
        self.log("sent signal %d" % sig)

    def resident_kib(self):
        with open("/proc/%d/status" % self.game.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Failure("no VmRSS for the game")

    # --- what the game said ------------------------------------------------

    def messages(self):
        """The texts the game showed in message boxes, in order."""
        if not os.path.exists(self.message_log):
            return []
        with open(self.message_log) as f:
            return [m.strip("\n") for m in f.read().split("\036") if m]

    def output(self, stream):
        with open(os.path.join(self.dir, "game." + stream)) as f:
            return f.read()

    def sound_peaks(self):
        """Largest distance from silence (0x8000) on the left and the right
        channel of everything captured so far; (0, 0) when nothing was."""
        if not os.path.exists(self.capture):
            return 0, 0
        with open(self.capture, "rb") as f:
            data = f.read()
        samples = array.array("H")
        samples.frombytes(data[:len(data) // 4 * 4])
        left = max((abs(v - 0x8000) for v in samples[0::2]), default=0)
        right = max((abs(v - 0x8000) for v in samples[1::2]), default=0)
        return left, right
