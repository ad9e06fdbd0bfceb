"""The Windows build under Wine: its session, paths and prefix.

The zip is unpacked and its silo-buster.exe runs as `wine silo-buster.exe`
in a folder with its datafiles, under the same harness as the Linux
scenarios (own Xvfb, HOME with the .asoundrc capture, bounded waits,
artifacts). The Linux build directory gives the e2e_probe helper and the
Linux game, whose title screen the Windows one is compared with. Sessions
share one private Wine prefix, and `wineserver -w` separates them, so they
run one after another.
"""
import contextlib
import copy
import os
import re
import shutil
import subprocess
import tempfile
import time
import zipfile

import harness
from harness import Failure, end_process
from rig import ROOT

EXE = "silo-buster.exe"
# Wine prints each message box's text on this debug channel; it stands in
# for the xmessage stub, which Windows does not use.
WINEDEBUG = "-all,+msgbox"
_MSGBOX = re.compile(r'trace:msgbox:MSGBOX_OnInit L"(.*)"')
# How that channel writes a character: \n, \r, \t, \", \\, or \ and four hex digits.
_MSGBOX_ESCAPE = re.compile(r'\\(?:([nrt"\\])|([0-9a-fA-F]{4}))')
_MSGBOX_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", '"': '"', "\\": "\\"}
# Under Wine a pass can take longer than a tick, so a tap covers fewer
# passes: 0.18 s still reaches the title's ENTER (live one pass in six) at
# 40 passes a second, and stays short of the next menu's gate (eleven
# passes) at the full 60.
KEY_SECONDS = 0.18
REACT_SECONDS = 2.0


def _unescape(match):
    return _MSGBOX_ESCAPES[match.group(1)] if match.group(1) else chr(int(match.group(2), 16))


def wine_env(prefix):
    env = dict(os.environ)
    # No menu entries on the Linux desktop for the shortcuts the installer makes.
    env.update(WINEPREFIX=prefix, WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEDEBUG=WINEDEBUG)
    env.pop("DISPLAY", None)
    return env


def wait_wineserver(env, timeout=60):
    """Until every process of the prefix has ended; killed if it will not."""
    try:
        subprocess.run(["wineserver", "-w"], env=env, timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        try:
            subprocess.run(["wineserver", "-k"], env=env, timeout=30, check=False)
        except subprocess.TimeoutExpired:
            pass
        raise Failure("the Wine prefix still had running processes after %ds" % timeout)


def prepare_prefix(prefix, timeout=180):
    """A private Wine prefix with the crash dialog off: a crashing game
    otherwise leaves a modal window and its process never ends."""
    env = wine_env(prefix)
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        os.makedirs(prefix, exist_ok=True)
        subprocess.run(["wineboot", "-i"], env=env, timeout=timeout, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog",
                    "/t", "REG_DWORD", "/d", "0", "/f"], env=env, timeout=timeout, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_wineserver(env, timeout)


DEFAULT_PREFIX = os.path.join(ROOT, "build-windows", "wine-prefix")


def setup_beside(zip_path):
    """The installer made with the zip: its name, -setup.exe."""
    return re.sub(r"\.zip$", "", zip_path) + "-setup.exe"


@contextlib.contextmanager
def unpacked(zip_path):
    """The zip's one top folder, unpacked into a temporary folder for the while."""
    root = tempfile.mkdtemp(prefix="silo-wine-zip-")
    try:
        with zipfile.ZipFile(zip_path) as z:
            z.extractall(root)
        (top,) = os.listdir(root)
        yield os.path.join(root, top)
    finally:
        shutil.rmtree(root, ignore_errors=True)


class WinePaths(harness.Paths):
    """The unpacked zip is both the program and the data under test."""

    def __init__(self, unpacked, build_dir, artifacts_dir, setup):
        super().__init__(build_dir, unpacked, artifacts_dir)
        self.exe = os.path.join(self.data_dir, EXE)
        self.setup = setup
        self.game = EXE  # started by wine in the game folder, as a double-click does
        self.linux = harness.Paths(build_dir, os.path.join(ROOT, "data"), artifacts_dir)
        self.windows_build = os.path.join(ROOT, "build-windows")


class WineSession(harness.Session):
    # Wine's ALSA output writes float32 stereo, at a rate of Wine's choosing:
    # held ENTER goes through menus whose chimes sound on top of each other
    # (see test_wine_selection_sound), so only their peaks are checked.
    CAPTURE_SAMPLE = ("f", 0.0, 32768)
    CAPTURE_RATE = None
    # Start-up under Wine alone can take half a minute on a busy machine.
    START_SECONDS = 120
    # Wine ends a Windows program on TERM by the signal itself.
    TERM_ENDS_GAME = False

    def __init__(self, paths, name, prefix):
        super().__init__(copy.copy(paths), name)
        self.prefix = prefix
        self.answered = 0
        # (Linux working folder, Windows path of the program) for a game not
        # started as a double click in its own folder does.
        self.launch = None

    def __exit__(self, kind, value, tb):
        try:
            return super().__exit__(kind, value, tb)
        finally:
            # The prefix's processes are ended whatever the session met; that
            # they would not end fails only a scenario that had passed.
            try:
                wait_wineserver(wine_env(self.prefix))
            except Failure as e:
                self.log(str(e))
                if kind is None:
                    raise

    def game_folder(self, graphics="data", sounds="data"):
        folder = super().game_folder(graphics, sounds)
        shutil.copy(self.paths.exe, os.path.join(folder, EXE))
        return folder

    def watch_rand_draws(self):
        """The rand() helper is a Linux library: Windows builds go unwatched."""

    def run_program(self, argv, timeout=180):
        """Runs a Windows program (or one of Wine's, as reg) under `wine` in
        the session's folder, to its end, then waits for every process of the
        prefix; (exit status, standard output, standard error). Past
        `timeout` seconds it is ended and the scenario fails. Its output is
        kept as PROGRAM-N.*.log, among a failed scenario's artifacts."""
        env = wine_env(self.prefix)
        env["WINEDEBUG"] = "-all"
        label = os.path.basename(argv[0].replace("\\", "/"))
        out = os.path.join(self.dir, "%s-%d.stdout.log" % (label, len(self.started)))
        err = os.path.join(self.dir, "%s-%d.stderr.log" % (label, len(self.started)))
        self.log("running %s" % " ".join(argv))
        with open(out, "w") as stdout, open(err, "w") as stderr:
            proc = subprocess.Popen(["wine"] + list(argv), env=env, cwd=self.dir, stdin=subprocess.DEVNULL,
                                    stdout=stdout, stderr=stderr)
        self.started.append((label, proc))
        try:
            status = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            end_process(proc, label, self.log)
            raise Failure("%s did not end within %ds" % (label, timeout))
        wait_wineserver(env)
        with open(out, errors="replace") as o, open(err, errors="replace") as e:
            return status, o.read(), e.read()

    def start_game(self, folder=None, sound="capture", display=True, argv_prefix=()):
        self.answered = 0  # each start's messages go to a fresh game.stderr
        if self.launch:
            folder, self.paths.game = self.launch
        saved = dict(os.environ)
        os.environ.update(wine_env(self.prefix))
        try:
            return super().start_game(folder, sound, display, ("wine",) + tuple(argv_prefix))
        finally:
            os.environ.clear()
            os.environ.update(saved)

    def wait_window(self, timeout=30):
        # Wine maps the window before the graphics mode gives it its size.
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.game.poll() is not None:
                raise self.ended_early()
            window = self.x.find_window(harness.WINDOW_TITLE)
            if window and self.x.geometry(window)[2:] == (harness.WIDTH, harness.HEIGHT):
                return super().wait_window(1)
            time.sleep(0.1)
        raise Failure("no %dx%d window named %r within %ds"
                      % (harness.WIDTH, harness.HEIGHT, harness.WINDOW_TITLE, timeout))

    def hold(self, *keys, seconds=KEY_SECONDS):
        # Wine's DirectInput reads keys only while the window is active; give
        # it the focus again in case a late activation during start-up took it.
        if self.window:
            self.x.focus(self.window)
        super().hold(*keys, seconds=max(seconds, KEY_SECONDS))

    def hold_until(self, key, test, what, timeout=10):
        """Holds `key` down until test(frame) holds (bounded in the game's
        time, see Budget), then releases it: for a gate whose passes a tap
        of any fixed length may miss."""
        if self.window:
            self.x.focus(self.window)
        self.x.key(key, True)
        self.log("holding %s" % key)
        try:
            return self.wait_until(test, what, timeout)
        finally:
            self.x.key(key, False)
            self.log("released %s" % key)

    def press_until(self, key, test, what, timeout=20, seconds=KEY_SECONDS, react=REACT_SECONDS, beyond=None):
        # Under Wine the game's passes come unevenly on a busy machine, so a
        # tap can fall between the passes that look (the title's ENTER is
        # live one pass in six). Longer taps would run through the next
        # menu's ENTER gate, so the tap is repeated, for longer than on Linux
        # (in the game's time).
        return super().press_until(key, test, what, max(timeout, 20), max(seconds, KEY_SECONDS),
                                   max(react, REACT_SECONDS), beyond)

    def wait_exit(self, timeout=30):
        """As the Linux harness, but a message box is answered with ENTER,
        as the xmessage stub answers OK."""
        deadline = time.monotonic() + timeout
        while self.game.poll() is None and time.monotonic() < deadline:
            self.answer_messages()
            time.sleep(0.1)
        return super().wait_exit(max(deadline - time.monotonic(), 1))

    def answer_messages(self):
        if len(self.messages()) > self.answered and self._answer_box():
            self.answered += 1

    def _answer_box(self):
        """Presses ENTER on the message box: the window with the game's
        title that is neither the game's (640x480) nor Wine's hidden one."""
        if not self.x:
            return False
        boxes = [w for w in self._windows_named(harness.WINDOW_TITLE)
                 if 20 <= self.x.geometry(w)[3] < harness.HEIGHT]
        if not boxes:
            return False  # not mapped yet
        self.x.focus(boxes[0])
        harness.Session.hold(self, "Return", seconds=KEY_SECONDS)
        self.log("answered the message box with ENTER")
        return True

    def _windows_named(self, name):
        found, pending = [], self.x.children(self.x.root)
        while pending:
            w = pending.pop(0)
            if self.x._name(w) == name and self.x._viewable(w):
                found.append(w)
            pending.extend(self.x.children(w))
        return found

    def messages(self):
        path = os.path.join(self.dir, "game.stderr")
        if not os.path.exists(path):
            return []
        with open(path, errors="replace") as f:
            found = _MSGBOX.findall(f.read())
        return [_MSGBOX_ESCAPE.sub(_unescape, m) for m in found]
