"""One scenario's world: its own X server, HOME, message stub and game.

A Session starts everything it needs, waits only with time limits, and on
leaving ends exactly the processes it started: the game by its clean path
(SIGTERM, which it takes as a close request), SIGKILL only when that does not
end it. Shared memory left by a game it started fails the scenario and is
removed. When the scenario failed it first saves the last window picture,
the game's output and its own log to the scenario's artifact folder.
"""
import array
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from game_constants import ALSA_OUTPUT_RATE, DRAWS_PER_HIT, WINDOW_H, WINDOW_W
from session_core import Budget, Failure, Overshot, SessionSteps, check, end_process  # noqa: F401

WINDOW_TITLE = "Silo Buster"
WIDTH, HEIGHT = WINDOW_W, WINDOW_H  # the window's size, from the game's header

_TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
# The numbers of select and pselect6 in /proc/PID/syscall, by machine: this
# one's also for a game of another under qemu-user, which makes its
# pselect6 as this machine's.
_SELECT_CALLS = {"x86_64": {23, 270}, "aarch64": {72}, "i686": {82, 142, 308}}.get(os.uname().machine, set())


def start_watcher(s, label, argv, on_line, env=None):
    """Starts one of the rig's real-time watchers (e2e_stall_watch,
    e2e_screen_watch) for the session `s`: its first line is "ready rt" or
    "ready normal"; each later line goes, split into fields, to on_line, on a
    thread of its own. Whether the watcher has real-time priority."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    s.started.append((label, proc))
    first = []
    ready = threading.Event()

    def read():
        first.extend(proc.stdout.readline().split())
        ready.set()
        for line in proc.stdout:
            on_line(line.split())

    threading.Thread(target=read, daemon=True).start()
    check(ready.wait(20) and first[:1] == ["ready"], "%s did not start: %r" % (os.path.basename(argv[0]), first))
    s.log("%s, pid %d, %s" % (label, proc.pid, "real-time" if first[1:] == ["rt"] else "NOT real-time"))
    return first[1:] == ["rt"]


def _elf_machine(path):
    """The machine field of an ELF file's header."""
    with open(path, "rb") as f:
        return f.read(20)[18:]


def cpu_seconds(pid, waited_children=False):
    """Seconds of CPU time the process has used (with `waited_children`,
    also the children it has waited for); None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(") ", 1)[1].split()
    except (OSError, IndexError):
        return None
    ticks = [int(v) for v in fields[11:15 if waited_children else 13]]
    return sum(ticks) / _TICKS_PER_SECOND


class Paths:
    def __init__(self, build_dir, data_dir, artifacts_dir, game=None, game_helpers=None):
        self.build_dir = os.path.abspath(build_dir)
        # Another build of the game (the portable one, say) may stand in for
        # the one built here; the probe and the icon are still read from here.
        self.game = os.path.abspath(game) if game else os.path.join(self.build_dir, "silo-buster")
        self.probe = os.path.join(self.build_dir, "tests", "e2e", "e2e_probe")
        self.frames = os.path.join(self.build_dir, "tests", "e2e", "e2e_frames")
        # What is loaded into the game's own process, built for its machine
        # (another than this one's, for a game run under emulation).
        helpers = os.path.abspath(game_helpers) if game_helpers else os.path.join(self.build_dir, "tests", "e2e")
        self.rand_draws_helper = os.path.join(helpers, "libe2e_rand_draws.so")
        self.test_device = os.path.join(helpers, "libasound_module_pcm_e2e_device.so")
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
    # The game's ALSA output writes its mix to a file: stereo, signed 16 bit.
    "capture": 'pcm.!default {{ type file; slave.pcm "null"; file "{capture}"; format "raw" }}\n',
    # A device that is not there: opening it fails.
    "nowhere": 'pcm.!default {{ type hw; card 29 }}\nctl.!default {{ type hw; card 29 }}\n',
    # No .asoundrc at all: the machine's own (absent) sound card.
    "none": None,
}
# The scenarios' own device (tests/e2e/test_device.c), writing to the capture
# as "capture" does, with its log beside it; it sticks once the capture's
# ".stall" file is there. The sizes it grants, in frames:
_TEST_DEVICE = ('pcm_type.e2e_device {{ lib "{device}" }}\n'
                'pcm.!default {{ type e2e_device; file "{capture}"; log "{capture}.log"; stall "{capture}.stall"; '
                'period_frames %d; periods %d }}\n')
SOUND_SETUPS.update({
    # What the game's ALSA output asks for.
    "test-device": _TEST_DEVICE % (512, 32),
    # Smaller than the game's ALSA output can use (src/platform/alsa/alsa_output.cpp).
    "small-buffer": _TEST_DEVICE % (500, 2),
})


def shared_memory_of(creator):
    """Ids of the System V shared memory segments that the process `creator`
    made (all of them for None), from `ipcs -m -p`."""
    done = subprocess.run(["ipcs", "-m", "-p"], capture_output=True, text=True, timeout=10)
    ids = set()
    for line in done.stdout.splitlines():
        fields = line.split()
        # shmid owner cpid lpid
        if len(fields) >= 4 and fields[0].isdigit() and (creator is None or fields[2] == str(creator)):
            ids.add(int(fields[0]))
    return ids


class Session(SessionSteps):
    # Seconds a start may take to show its title or end with a failure.
    START_SECONDS = 30
    # Whether TERM ends the game through its own handler, with 255.
    TERM_ENDS_GAME = True

    def __init__(self, paths, name):
        self.paths = paths
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="silo-e2e-%s-" % name)
        self.artifacts = os.path.join(paths.artifacts_dir, name)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.started = []  # (label, Popen) of everything this session started
        self.game = None
        self.game_started_at = None  # time.monotonic() when the last game started
        self.games = []  # (pid, shared memory ids that existed before it started)
        self.game_env = {}  # set in the game's environment besides HOME and DISPLAY
        self.rand_draws = None  # the file of the game's own rand() draws, once watched
        self.display = None
        self.xauthority = None  # the display's cookie file, when it asks for one
        self.x = None
        self.window = None
        self.last_frame = None
        self._cpu = 0.0
        self.capture = os.path.join(self.dir, "sound.raw")
        self.message_log = os.path.join(self.dir, "messages.txt")
        self.start_log()
        self.bin_dir = os.path.join(self.dir, "bin")
        os.makedirs(self.bin_dir)
        stub = os.path.join(self.bin_dir, "xmessage")
        with open(stub, "w") as f:
            f.write(_XMESSAGE_STUB)
        os.chmod(stub, 0o755)

    # --- bookkeeping -------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, kind, value, tb):
        # Every step runs whatever the ones before it met, and none raises:
        # nothing started may outlive the session. What the clean-up itself
        # found wrong fails a scenario that had passed, once all is done.
        # The clean-up has bounds of its own: the scenario's alarm (tests/conftest.py)
        # must not cut it short and leave a process running. A session inside
        # a scenario (a page's, beside the Linux build) hands the rest of the
        # alarm back.
        left_of_alarm, cleaning_since = signal.alarm(0), time.monotonic()
        problems = []
        if kind is not None:
            self.log("FAILED: %s" % value)
            self._quietly(problems, "saving the artifacts", self._save_artifacts,
                          "".join(traceback.format_exception(kind, value, tb)))
        self._quietly(problems, "stopping what the session started", self._stop_all, problems)
        left = self._quietly(problems, "looking for shared memory left", self._remove_shared_memory_left)
        shutil.rmtree(self.dir, ignore_errors=True)
        if left:
            problems.append("the game left shared memory behind: %s" % left)
        if left_of_alarm:
            signal.alarm(max(1, left_of_alarm - int(time.monotonic() - cleaning_since)))
        if problems and kind is None:
            raise Failure("; ".join(problems))
        return False

    def _quietly(self, problems, what, step, *args):
        """step(*args); an exception it raises is noted in `problems`, not raised."""
        try:
            return step(*args)
        except BaseException as e:  # a SIGTERM from outside too: go on cleaning up
            problems.append("%s failed: %r" % (what, e))
            self.log(problems[-1])
            return None

    def _save_artifacts(self, reason):
        os.makedirs(self.artifacts, exist_ok=True)
        # The scenario's own log first: the rest can take long on a busy machine.
        with open(os.path.join(self.artifacts, "log.txt"), "w") as f:
            f.write("\n".join(self.log_lines) + "\n\n" + reason)
        if self.x and self.window:
            try:
                self.grab()
            except Exception:  # the window may be gone; keep the last grab
                pass
        if self.last_frame:
            self.last_frame.save_png(os.path.join(self.artifacts, "last-frame.png"))
        # The servers' and window managers' logs are NAME.log.
        logs = sorted(name for name in os.listdir(self.dir) if name.endswith(".log"))
        for name in ["game.stdout", "game.stderr", "messages.txt", os.path.basename(self.capture)] + logs:
            src = os.path.join(self.dir, name)
            if os.path.exists(src):
                shutil.copy(src, os.path.join(self.artifacts, name))
        if self.game and self.game.poll() is None:
            self._save_process_state(os.path.join(self.artifacts, "game.threads"))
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

    def _stop_all(self, problems):
        """Ends everything the session started, the game first while its X
        server still runs; a process that outlives even SIGKILL is noted in
        `problems` and the rest are still ended."""
        if self.x:
            x, self.x = self.x, None
            self._quietly(problems, "closing the X connection", x.close)
        for label, proc in reversed(self.started):
            self._quietly(problems, "ending %s" % label, self._stop, label, proc, problems)

    def _stop(self, label, proc, problems):
        # The game by its clean path; CONT too, as a stopped game never acts
        # on TERM. Xvfb gets the chance to remove its socket first.
        first = (signal.SIGTERM, signal.SIGCONT) if label == "game" else (signal.SIGTERM,)
        problem = end_process(proc, label, self.log, first)
        if problem:
            problems.append(problem)

    def _remove_shared_memory_left(self):
        """Removes the shared memory segments the games of this session
        created and left; returns them. Other programs' segments on the same
        machine (other test runs, say) are never touched."""
        left = []
        for pid, before in self.games:
            for shmid in shared_memory_of(pid):
                if shmid in before:
                    continue  # an older segment whose creator had this pid
                left.append(shmid)
                subprocess.run(["ipcrm", "-m", str(shmid)], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=10)
        if left:
            self.log("removed shared memory segments %r left by the game" % left)
        return left

    # --- X server ----------------------------------------------------------

    def start_x(self, timeout=15):
        """Starts Xvfb; its display. It may take `timeout` seconds of its
        own time (see Budget; with the keyboard map it compiles) to report
        the display: on a busy machine it can take far more on the clock."""
        read_end, write_end = os.pipe()
        try:
            with open(os.path.join(self.dir, "xvfb.log"), "w") as log:  # the child keeps its own copy
                proc = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                     "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        except BaseException:
            os.close(read_end)
            raise
        finally:
            os.close(write_end)
        self.started.append(("Xvfb", proc))
        text = b""
        budget = Budget(self, timeout, cpu=lambda: cpu_seconds(proc.pid, waited_children=True) or 0.0,
                        whose="Xvfb's")
        try:
            while not text.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], 0.1)
                if not ready:
                    if budget.spent():
                        raise Failure("Xvfb did not report a display within %s" % budget)
                    continue
                chunk = os.read(read_end, 64)
                if not chunk:
                    raise Failure("Xvfb ended before reporting a display")
                text += chunk
        finally:
            os.close(read_end)
        self.display = ":" + text.decode().strip()
        import xclient  # loads libX11: not needed to list the scenarios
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
        with open(os.path.join(self.dir, "openbox.log"), "w") as log:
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

    def x_env(self):
        """The environment of an X client of this session's display."""
        env = {k: v for k, v in os.environ.items() if k != "XAUTHORITY"}
        env["DISPLAY"] = self.display
        if self.xauthority:
            env["XAUTHORITY"] = self.xauthority
        return env

    def xprop(self, *args):
        """xprop's output for the arguments, on this session's display."""
        done = subprocess.run(["xprop", "-display", self.display] + list(args), env=self.x_env(),
                              capture_output=True, text=True, timeout=30)
        return done.stdout

    def window_manager_command(self, *args):
        """Runs wmctrl on this session's display; e.g. ("-i", "-c", id) asks
        the window manager to close a window."""
        subprocess.run(["wmctrl"] + list(args), env=self.x_env(),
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
                f.write(setup.format(capture=self.capture, device=self.paths.test_device))
        return home

    def watch_rand_draws(self):
        """Has the games this session starts write down the values of rand()
        their own code draws (a preloaded helper), in self.rand_draws."""
        check(os.path.exists(self.paths.rand_draws_helper),
              "the rand() helper %s is not built" % self.paths.rand_draws_helper)
        self.rand_draws = os.path.join(self.dir, "rand-draws.log")
        self.game_env.update(E2E_RAND_DRAWS=self.rand_draws, E2E_DRAWS_PER_HIT=str(DRAWS_PER_HIT))
        if _elf_machine(self.paths.rand_draws_helper) == _elf_machine(sys.executable):
            preload = [self.paths.rand_draws_helper] + [p for p in [os.environ.get("LD_PRELOAD")] if p]
            self.game_env.update(LD_PRELOAD=":".join(preload))
        else:
            # Built for another machine, so for a game under qemu-user: qemu
            # hands it to the game, and this machine's programs on the way
            # (a wrapper, chroot) are not asked to load what they cannot.
            self.game_env.update(QEMU_SET_ENV="LD_PRELOAD=" + self.paths.rand_draws_helper)

    def start_game(self, folder=None, sound="capture", display=True, argv_prefix=()):
        """Starts the real game in `folder` (a fresh one holding the project's
        datafiles by default)."""
        folder = folder or self.game_folder()
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "XAUTHORITY")}
        env["HOME"] = self.home(sound)
        env["PATH"] = self.bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        env["E2E_MESSAGE_LOG"] = self.message_log
        env.update(self.game_env)
        if display:
            env["DISPLAY"] = self.display or self.start_x()
            if self.xauthority:
                env["XAUTHORITY"] = self.xauthority
        before = shared_memory_of(None)
        # Before the start: on a busy machine Popen can return long after it.
        self.game_started_at = time.monotonic()
        # The game holds copies of the files; ours close once it has them.
        with open(os.path.join(self.dir, "game.stdout"), "w") as out, \
                open(os.path.join(self.dir, "game.stderr"), "w") as err:
            self.game = subprocess.Popen(list(argv_prefix) + [self.paths.game], cwd=folder, env=env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        self.started.append(("game", self.game))
        self.games.append((self.game.pid, before))
        self.log("game started, pid %d" % self.game.pid)
        return self.game

    def wait_window(self, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.game.poll() is not None:
                raise self.ended_early()
            self.window = self.x.find_window(WINDOW_TITLE)
            # A window manager unmaps the window for a moment as it takes it
            # into its frame: with one running, the window is taken once the
            # manager has it.
            if self.window and self.x.window_manager_running() and not self.x.managed(self.window):
                self.window = None
            if self.window:
                geometry = self.x.geometry(self.window)
                check(geometry[2:] == (WIDTH, HEIGHT), "window is %dx%d, not %dx%d" % (geometry[2:] + (WIDTH, HEIGHT)))
                self.x.focus(self.window)
                self.log("window at %s" % (geometry,))
                return
            time.sleep(0.1)
        raise Failure("no window named %r within %ds" % (WINDOW_TITLE, timeout))

    def ended_early(self):
        """The failure of a game that ended before its window showed, with
        its last lines on standard error: the artifacts of a run elsewhere
        may not be at hand."""
        said = self.output("stderr").strip().splitlines()[-5:]
        return Failure("the game ended with status %s before its window appeared%s"
                       % (self.game.returncode, "; it said: " + " | ".join(said) if said else ""))

    def grab(self):
        unviewable = None
        while True:
            frame = self.x.grab(self.window, WIDTH, HEIGHT)
            if frame is not None:
                break
            # A window manager taking the window into its frame and placing
            # it has it unreadable for a moment (kwin after it has put
            # WM_STATE on it).
            check(self.x.map_state(self.window) is not None,
                  "the game's window is gone (status %s)" % self.game.poll())
            unviewable = unviewable or Budget(self, 2)
            check(not unviewable.spent(), "the game's window could not be read for %s (map state %s)"
                  % (unviewable, self.x.map_state(self.window)))
            time.sleep(0.05)
        self.last_frame = frame
        return frame.quantised()

    def game_cpu(self):
        """Seconds of CPU time the game has used so far (its last known
        figure once it has ended); none before one is started, when a wait
        is bounded by wall time alone."""
        if self.game is None:
            return 0.0
        used = cpu_seconds(self.game.pid)
        if used is not None:
            self._cpu = used
        return self._cpu

    def hold(self, *keys, seconds=0.15):
        """Holds the X keys (keysym names such as "Return") together, then
        releases them. The game reads the live key state once a pass, so a
        key must stay down for several passes to be seen; the X server times
        the release, so that a busy machine delaying this process cannot
        stretch a hold (a long one goes through a menu's gate into the next)."""
        for k in keys:
            self.x.key(k, True)
        for i, k in enumerate(reversed(keys)):
            self.x.key(k, False, delay_ms=int(seconds * 1000) if i == 0 else 0)
        self.log("held %s for %.2fs" % ("+".join(keys), seconds))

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

    def waits_for_key(self):
        """Whether the game's main thread sleeps in the library's rest(): the
        running game calls it only while an end screen waits for a key, and
        only with the key buffer empty."""
        try:
            with open("/proc/%d/syscall" % self.game.pid) as f:  # the main thread's
                fields = f.read().split()
        except OSError:
            return False
        # rest() is select(0, NULL, NULL, NULL, &t), made as select or pselect6.
        return (len(fields) > 1 and fields[0].isdigit() and int(fields[0]) in _SELECT_CALLS
                and int(fields[1], 16) == 0)

    def wait_waiting_for_key(self, what, timeout=5):
        """Until the end screen waits for a key (see waits_for_key), seen on
        two looks in a row. The game spends no CPU time while it waits, so
        the bound is the wall clock's share of `timeout` (see Budget)."""
        budget = Budget(self, timeout)
        seen = 0
        while seen < 2:
            check(self.game.poll() is None,
                  "the game ended with status %s while waiting for %s" % (self.game.returncode, what))
            seen = seen + 1 if self.waits_for_key() else 0
            if budget.spent():
                raise Failure("%s: not seen within %s" % (what, budget))
            time.sleep(0.05)

    def resident_kib(self):
        with open("/proc/%d/status" % self.game.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Failure("no VmRSS for the game")

    # --- what the game said ------------------------------------------------

    def answer_messages(self):
        """Answers a message box the game waits on. Under X the xmessage
        stand-in answers its own."""

    def messages(self):
        """The texts the game showed in message boxes, in order."""
        if not os.path.exists(self.message_log):
            return []
        with open(self.message_log) as f:
            return [m.strip("\n") for m in f.read().split("\036") if m]

    def output(self, stream):
        with open(os.path.join(self.dir, "game." + stream)) as f:
            return f.read()

    # The capture's samples: stereo, interleaved, of this array type, with
    # this value for silence and this factor to the 16-bit scale; and their rate.
    CAPTURE_SAMPLE = ("h", 0, 1)  # the game's ALSA output (src/platform/alsa/alsa_output.cpp): signed 16 bit
    CAPTURE_RATE = ALSA_OUTPUT_RATE

    def capture_channels(self, start=0):
        """The left and the right channel of everything captured from frame
        `start` on, on the 16-bit scale with silence at 0; empty when
        nothing was."""
        if not os.path.exists(self.capture):
            return [], []
        with open(self.capture, "rb") as f:
            data = f.read()
        typecode, silence, scale = self.CAPTURE_SAMPLE
        samples = array.array(typecode)
        frame = 2 * samples.itemsize
        samples.frombytes(data[start * frame:len(data) // frame * frame])
        if silence == 0 and scale == 1:
            return samples[0::2], samples[1::2]
        return ([(v - silence) * scale for v in samples[0::2]],
                [(v - silence) * scale for v in samples[1::2]])

    def capture_frames(self):
        """How many frames the capture holds."""
        if not os.path.exists(self.capture):
            return 0
        return os.path.getsize(self.capture) // (2 * array.array(self.CAPTURE_SAMPLE[0]).itemsize)

    def sound_peaks(self, start=0):
        """Largest distance from silence on the left and the right channel of
        everything captured from frame `start` on, on the 16-bit scale;
        (0, 0) when nothing was."""
        left, right = self.capture_channels(start)
        return (int(max((abs(v) for v in left), default=0)),
                int(max((abs(v) for v in right), default=0)))
