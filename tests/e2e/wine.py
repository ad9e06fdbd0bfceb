#!/usr/bin/env python3
"""The Windows build under Wine: real-window scenarios on the zip's contents.

    wine.py [--zip out/silo-buster-1.0.0-windows.zip] [--setup out/...-setup.exe] [--build-dir build]
            [--repeat N] [NAME...]
    wine.py --list

The zip is unpacked and its silo-buster.exe runs as `wine silo-buster.exe`
in a folder with its datafiles, under the same harness as the Linux
scenarios (own Xvfb, HOME with the .asoundrc capture, bounded waits,
artifacts). The Linux build directory gives the e2e_probe helper and the
Linux game, whose title screen the Windows one is compared with.
Scenarios run one after another: they share one private Wine prefix, and
`wineserver -w` separates them. The installer next to the zip is tried in
that prefix too, and uninstalled again.
"""
import argparse
import contextlib
import copy
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

from game_constants import BACKGROUND_DUNES, STAGE_2_SECONDS, TICKS_PER_SECOND  # noqa: E402
import harness  # noqa: E402
import run  # noqa: E402
from harness import Failure, check  # noqa: E402
import scenarios  # noqa: E402
import windows_files  # noqa: E402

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


class WinePaths(harness.Paths):
    """The unpacked zip is both the program and the data under test."""

    def __init__(self, unpacked, build_dir, artifacts_dir, setup):
        super().__init__(build_dir, unpacked, artifacts_dir)
        self.exe = os.path.join(self.data_dir, EXE)
        self.setup = setup
        self.game = EXE  # started by wine in the game folder, as a double-click does
        self.linux = harness.Paths(build_dir, os.path.join(HERE, "..", "..", "data"), artifacts_dir)
        self.windows_build = os.path.join(HERE, "..", "..", "build-windows")


class WineSession(harness.Session):
    # Wine's ALSA output writes float32 stereo.
    CAPTURE_SAMPLE = ("f", 0.0, 32768)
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


# --- scenarios ----------------------------------------------------------------

WINE_SCENARIOS = {}  # name -> (function, expected seconds)
STOPPED = False  # set by a SIGTERM from outside


def wine_scenario(name, seconds):
    def register(function):
        WINE_SCENARIOS[name] = (function, seconds)
        return function
    return register


CHANNEL_SLACK = 8  # one step of 5 or 6 bits, widened to 8: colour rounding


@wine_scenario("wine-title-screen", 25)
def title_like_linux(s, sc):
    """The title as drawn from the datafile, and the same pixels as the Linux build's."""
    scenarios.title_screen(s, sc)
    windows = s.last_frame
    with harness.Session(s.paths.linux, s.name + "-linux") as linux:
        scenarios.start_on_title(linux, sc)
        linux.grab()
        other = linux.last_frame
    differing = sum(1 for a, b in zip(windows.rgb, other.rgb) if abs(a - b) > CHANNEL_SLACK)
    s.log("%d of %d channel values differ by more than %d" % (differing, len(windows.rgb), CHANNEL_SLACK))
    check(differing <= len(windows.rgb) // 1000,
          "the title differs from the Linux build's in %d channel values" % differing)


wine_scenario("wine-exit-from-title", 15)(scenarios.exit_from_title)


@wine_scenario("wine-selection-sound", 15)
def selection_sound(s, sc):
    """ENTER on the title plays the selection sound on the right channel
    only. Under Wine on a busy machine the game's passes come from a few ms
    to over a second apart (its busy wait and the software-rendered window
    update share the processors), and it works off the ticks it fell behind
    in bursts of passes: no tap length both meets the title's ENTER (live one
    pass in six) and stops short of the next menu's gate (eleven passes). So
    ENTER is held until the title is left, and any later screen counts: every
    menu's ENTER plays the same sound."""
    scenarios.start_on_title(s, sc)
    check(s.sound_peaks() == (0, 0), "sound before any choice: %r" % (s.sound_peaks(),))
    s.hold_until("Return", scenarios.past(sc, "title"), "a screen past the title")
    scenarios.check_selection_sound(s)


@wine_scenario("wine-from-another-folder", 15)
def from_another_folder(s, sc):
    """Started by its full path in a folder without the datafiles (a
    shortcut without "Start in", the Run dialog, cmd in C:\\), the game reads
    them beside its program: the title shows, and Exit ends it with 255."""
    elsewhere = os.path.join(s.dir, "elsewhere")
    os.makedirs(elsewhere)
    s.launch = (elsewhere, windows_files.to_windows(os.path.join(s.game_folder(), EXE)))
    scenarios.exit_from_title(s, sc)


# The program's folder for the missing-data cases: a space and letters beyond
# ASCII, which the message must show as they are.
MISSING_DATA_FOLDER = "Silo B\u00fcster \u2013 Spiel"


def missing_graphics(started_elsewhere):
    def run(s, sc):
        """With graphics.dat neither in the working folder nor beside the
        program, the game ends with status 1 and one message box that names
        the program's folder, the last place it looked."""
        folder = os.path.join(s.dir, MISSING_DATA_FOLDER)
        os.makedirs(folder)
        shutil.copy(s.paths.exe, folder)
        shutil.copy(os.path.join(s.paths.data_dir, "sounds.dat"), folder)
        if started_elsewhere:
            elsewhere = os.path.join(s.dir, "elsewhere")
            os.makedirs(elsewhere)
            s.launch = (elsewhere, windows_files.to_windows(os.path.join(folder, EXE)))
        s.start_game(folder)
        # Start-up under Wine alone can take half a minute on a busy machine.
        status = s.wait_exit(timeout=120)
        check(status == 1, "exit status %d, expected 1" % status)
        expected = "Could not load graphics.dat from %s: no such file" % windows_files.to_windows(folder)
        check(s.messages() == [expected], "message boxes %r, expected [%r]" % (s.messages(), expected))
    return run


for _name, _elsewhere in (("wine-fail-missing-graphics", False), ("wine-fail-missing-graphics-elsewhere", True)):
    wine_scenario(_name, 10)(missing_graphics(_elsewhere))

wine_scenario("wine-graphics-swapped-during-start", 150)(scenarios.graphics_swapped_during_start)


@wine_scenario("wine-bitmaps-above-4gib", 10)
def bitmaps_above_4gib(s, sc):
    """The library draws text, fills and blits on bitmaps that 64-bit
    Windows placed above 4 GiB (tests/windows/high_address.c)."""
    program = os.path.join(s.paths.windows_build, "tests", "high_address.exe")
    check(os.path.exists(program), "%s is missing: run tools/release/build-windows.sh" % program)
    env = wine_env(s.prefix)
    env["WINEDEBUG"] = "-all"
    try:
        done = subprocess.run(["wine", program], env=env, cwd=s.dir, timeout=60,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        raise Failure("high_address.exe did not end within 60s")
    s.log(done.stdout.strip())
    check(done.returncode == 0, "high_address.exe ended with status %d:\n%s%s"
          % (done.returncode, done.stdout, done.stderr[-2000:]))


@wine_scenario("wine-countdown", 60)
def countdown_rate(s, sc):
    """A stage-2 countdown falls one second per second of the wall clock:
    the game's timer runs at 60 ticks a second under Windows too. The game
    works off one tick per pass; a machine too busy to give it most of a
    core makes it fall behind (never ahead), so then only that is checked."""
    background = BACKGROUND_DUNES
    scenarios.start_on_title(s, sc)
    scenarios.fresh_game(s, sc, background, 2)
    changes = []  # (wall time, countdown, game's CPU seconds) at each change seen
    limit = time.monotonic() + 300
    while True:
        # Bounded by progress: the countdown must change every 30 s at least.
        last_change = changes[-1][0] if changes else time.monotonic()
        check(time.monotonic() < min(last_change + 30, limit),
              "the countdown stopped or no end screen came; seen %r" % [v for _, v, _ in changes])
        frame = s.grab()
        now = time.monotonic()
        kind = sc.which(frame)
        if kind == ("end", background, 2):
            break
        if kind == ("play", background, 2):
            left = sc.hud_time(frame)
            check(left is not None, "the countdown is readable")
            if not changes or changes[-1][1] != int(left):
                changes.append((now, int(left), s.game_cpu()))
        time.sleep(0.05)
    values = [v for _, v, _ in changes]
    check(values == sorted(values, reverse=True) and values[0] >= STAGE_2_SECONDS - 1 and len(values) >= 30 and values[-1] <= 2,
          "the countdown fell from %d towards 0: %r" % (STAGE_2_SECONDS, values))
    # From the first change seen to the last: whole seconds of the game's clock.
    (t0, v0, c0), (t1, v1, c1) = changes[1], changes[-1]
    fell, took = v0 - v1, t1 - t0
    share = (c1 - c0) / took
    s.log("countdown fell %d s in %.2f s of wall time; the game had %.0f%% of a core" % (fell, took, 100 * share))
    # Ahead of the clock is the timer's fault alone: 3%, so 64 ticks a second
    # would fail. Behind it, the game's passes also wait for Wine's server and
    # the X server, which a busy machine slows even while the game has its
    # core (seen: 43 s in 45.5 s): 6%, so 50 or 30 ticks a second still fail.
    ahead_slack = 0.03 * fell + 0.6
    behind_slack = 0.06 * fell + 0.6
    check(fell <= took + ahead_slack,
          "the countdown fell %d s in %.2f s: faster than %d ticks a second" % (fell, took, TICKS_PER_SECOND))
    if share >= 0.8:
        check(took <= fell + behind_slack,
              "the countdown fell %d s in %.2f s: slower than %d ticks a second" % (fell, took, TICKS_PER_SECOND))
    else:
        print("note: the machine gave the game %.0f%% of a core; only checked that the countdown "
              "does not run ahead of the clock" % (100 * share), flush=True)
    hits = sc.end_number(s.grab(), 2)
    check(hits == "0", "the end screen reports %r hits, expected 0" % hits)


# The picture sizes of the program's icon, 16 to 256 as Windows shows them.
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
_ASM = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
        "compat": "urn:schemas-microsoft-com:compatibility.v1",
        "ws": "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}


def project_version():
    with open(os.path.join(HERE, "..", "..", "CMakeLists.txt")) as f:
        return re.search(r"project\(silo-buster VERSION ([0-9.]+)", f.read()).group(1)


def licence_lines():
    """The licence's name and copyright line, as LICENSE states them."""
    with open(os.path.join(HERE, "..", "..", "LICENSE")) as f:
        lines = [line.strip() for line in f]
    return lines[0], next(line for line in lines if line.startswith("Copyright "))


def check_manifest(exe, what):
    """The program asks for no administrator rights."""
    root = ElementTree.fromstring(windows_files.manifest(exe))
    levels = [e.get("level") for e in root.iter("{%s}requestedExecutionLevel" % _ASM["v3"])]
    check(levels == ["asInvoker"], "%s: the manifest asks for %r, not asInvoker alone" % (what, levels))
    return root


def icon_argb(picture):
    """RGBA bytes as the 0xAARRGGBB numbers of _NET_WM_ICON."""
    return [a << 24 | r << 16 | g << 8 | b for r, g, b, a in zip(*[iter(picture)] * 4)]


@wine_scenario("wine-resources", 20)
def resources(s, sc):
    """silo-buster.exe carries the game's icon under the name the library
    gives its window, its version information and a manifest (no
    administrator rights, Windows 10 and 11, not DPI aware); the window
    shows that icon; the installer asks for no administrator rights; the
    zip holds the licence and the players' notes."""
    exe = s.paths.exe
    listed = windows_files.resources(exe)
    s.log("resources:\n" + "\n".join(listed))
    groups = [line for line in listed if "type=group_icon" in line]
    # Explorer shows the first icon group of the file.
    check(groups and "--name='ALLEGRO_ICON'" in groups[0], "the first icon group is not ALLEGRO_ICON: %r" % groups)
    pictures = windows_files.icon_pictures(exe, "ALLEGRO_ICON")
    check(sorted(pictures) == ICON_SIZES, "icon sizes %r, expected %r" % (sorted(pictures), ICON_SIZES))
    for size in (64, 128):  # the Linux build's icons, drawn by the same tool from the same art
        linux = os.path.join(s.paths.build_dir, "packaging", "icons", "silo-buster-%d.png" % size)
        check(os.path.exists(linux), "%s is missing: build the Linux tree first" % linux)
        check(pictures[size] == windows_files.rgba_of(linux), "the %d-pixel icon differs from the Linux one" % size)

    version = project_version()
    texts, fixed = windows_files.version_strings(exe)
    s.log("version information: %r %r" % (texts, fixed))
    licence, copyright_line = licence_lines()
    for key, value in (("ProductName", harness.WINDOW_TITLE), ("FileDescription", harness.WINDOW_TITLE),
                       ("ProductVersion", version), ("FileVersion", version), ("LegalCopyright", copyright_line)):
        check(texts.get(key) == value, "%s is %r, expected %r" % (key, texts.get(key), value))
    check(licence in texts.get("Comments", ""), "the version information names no licence: %r" % texts)
    check(fixed == tuple(int(n) for n in (version + ".0").split(".")),
          "the file version is %r, not %s" % (fixed, version))

    root = check_manifest(exe, EXE)
    systems = [e.get("Id") for e in root.iter("{%s}supportedOS" % _ASM["compat"])]
    check(systems == [WINDOWS_10_AND_11], "supported systems %r, expected Windows 10 and 11 alone" % systems)
    dpi = [e.text for e in root.iter("{%s}dpiAware" % _ASM["ws"])]
    check(dpi == ["false"], "DPI awareness %r, expected false" % dpi)
    check_manifest(s.paths.setup, os.path.basename(s.paths.setup))
    # The licence (its notice must go with every copy) and the players'
    # notes, with Windows line ends.
    with open(os.path.join(HERE, "..", "..", "LICENSE"), "rb") as f:
        licence_text = f.read().replace(b"\n", b"\r\n")
    with open(os.path.join(s.paths.data_dir, "LICENSE.txt"), "rb") as f:
        check(f.read() == licence_text, "LICENSE.txt is not LICENSE with Windows line ends")
    with open(os.path.join(s.paths.data_dir, "README.txt"), "rb") as f:
        notes = f.read()
    check(notes.count(b"\n") == notes.count(b"\r\n") > 0 and version.encode() in notes,
          "README.txt lacks Windows line ends or the version")
    setup_texts, _ = windows_files.version_strings(s.paths.setup)
    check(setup_texts.get("ProductVersion") == version, "the installer's version is %r" % setup_texts)

    # The window takes the icon from the program's resources (Wine hands the
    # 32-pixel picture of the window's class to X).
    scenarios.start_on_title(s, sc)
    shown = s.xprop("-id", "0x%x" % s.window, "-notype", "-f", "_NET_WM_ICON", "32c", " $0+", "_NET_WM_ICON")
    values = [int(v) for v in re.findall(r"\d+", shown.partition(" ")[2])]
    icons = {}
    while len(values) >= 2 and len(values) >= 2 + values[0] * values[1]:
        width, height = values[:2]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    s.log("window icons: %r" % sorted(icons))
    check((32, 32) in icons, "the window has no 32-pixel icon: %r" % shown[:200])
    check(icons[(32, 32)] == icon_argb(pictures[32]), "the window's icon is not the program's")


UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\silo-buster"
SHORTCUTS = os.path.join("drive_c", "users", "*", "AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                         "Programs", "Silo Buster.lnk")
INSTALLED = os.path.join("drive_c", "users", "*", "AppData", "Local", "Programs", "Silo Buster")
INSTALLED_FILES = ["LICENSE.txt", "README.txt", "graphics.dat", "silo-buster.exe", "sounds.dat", "uninstall.exe"]


def run_windows_program(s, argv, timeout=180):
    """Runs a Windows program to its end and waits for every process it
    started; its exit status."""
    env = wine_env(s.prefix)
    env["WINEDEBUG"] = "-all"
    s.log("running %s" % " ".join(argv))
    try:
        done = subprocess.run(["wine"] + argv, env=env, cwd=s.dir, timeout=timeout, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within %ds" % (argv[0], timeout))
    wait_wineserver(env)
    s.log("status %d; %s" % (done.returncode, (done.stdout + done.stderr).strip()[-500:]))
    return done.returncode


def registry_values(s, key):
    """The values of a registry key, {name: text}; None when it is not there."""
    env = wine_env(s.prefix)
    env["WINEDEBUG"] = "-all"
    done = subprocess.run(["wine", "reg", "query", key], env=env, timeout=120, capture_output=True,
                          text=True, errors="replace")
    wait_wineserver(env)
    if done.returncode != 0:
        return None
    return {m.group(1): m.group(2) for m in re.finditer(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", done.stdout, re.M)}


def remove_left_installs(s):
    """What a run stopped halfway may have left in the shared prefix."""
    left = glob.glob(os.path.join(s.prefix, SHORTCUTS)) + glob.glob(os.path.join(s.prefix, INSTALLED))
    if left or registry_values(s, UNINSTALL_KEY) is not None:
        s.log("removing an earlier install: %r" % left)
        for path in left:
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        subprocess.run(["wine", "reg", "delete", UNINSTALL_KEY, "/f"], env=wine_env(s.prefix), timeout=120,
                       capture_output=True)
        wait_wineserver(wine_env(s.prefix))


@wine_scenario("wine-installer", 90)
def installer(s, sc):
    """The installer's /S installs for this user alone: the files, a
    Start-menu shortcut to the game whose working folder is the install
    folder, and an Apps & features entry; the game started as the shortcut
    starts it shows its title and ends with 255 on Exit; the uninstaller's /S
    then leaves no file, folder, shortcut or registry entry behind."""
    remove_left_installs(s)
    files_before = windows_files.drive_c(s.prefix)
    registry_before = windows_files.registry_lines(s.prefix, "silo")

    status = run_windows_program(s, [s.paths.setup, "/S"])
    check(status == 0, "the installer ended with status %d" % status)
    entry = registry_values(s, UNINSTALL_KEY)
    check(entry is not None, "no %s after installing" % UNINSTALL_KEY)
    s.log("Apps & features entry: %r" % entry)
    folder = entry.get("InstallLocation", "")
    version = project_version()
    expected = {"DisplayName": harness.WINDOW_TITLE, "DisplayVersion": version,
                "UninstallString": '"%s\\uninstall.exe"' % folder,
                "QuietUninstallString": '"%s\\uninstall.exe" /S' % folder,
                "DisplayIcon": "%s\\%s,0" % (folder, EXE)}
    wrong = {k: entry.get(k) for k, v in expected.items() if entry.get(k) != v}
    check(not wrong, "Apps & features entry: %r, expected %r" % (wrong, expected))
    installed = glob.glob(os.path.join(s.prefix, INSTALLED))
    check(len(installed) == 1 and windows_files.to_linux(s.prefix, folder) == installed[0],
          "installed in %r, not in the user's own programs folder" % folder)
    check(sorted(os.listdir(installed[0])) == INSTALLED_FILES,
          "the install folder holds %r" % sorted(os.listdir(installed[0])))
    for name in ("silo-buster.exe", "graphics.dat", "sounds.dat", "README.txt", "LICENSE.txt"):
        with open(os.path.join(installed[0], name), "rb") as a, open(os.path.join(s.paths.data_dir, name), "rb") as b:
            check(a.read() == b.read(), "the installed %s is not the zip's" % name)

    shortcuts = glob.glob(os.path.join(s.prefix, SHORTCUTS))
    check(len(shortcuts) == 1, "Start-menu shortcuts: %r" % shortcuts)
    target, working_folder = windows_files.read_shortcut(shortcuts[0])
    s.log("shortcut: %r in %r" % (target, working_folder))
    check(target == "%s\\%s" % (folder, EXE), "the shortcut starts %r" % target)
    check(working_folder == folder, "the shortcut starts in %r, not in %r" % (working_folder, folder))

    s.launch = (windows_files.to_linux(s.prefix, working_folder), target)
    scenarios.exit_from_title(s, sc)
    wait_wineserver(wine_env(s.prefix))

    status = run_windows_program(s, [entry["UninstallString"].strip('"'), "/S"])
    check(status == 0, "the uninstaller ended with status %d" % status)
    left = sorted(windows_files.drive_c(s.prefix) - files_before)
    check(not left, "left on drive C: after uninstalling: %r" % left)
    check(registry_values(s, UNINSTALL_KEY) is None, "%s is still there" % UNINSTALL_KEY)
    left = sorted(windows_files.registry_lines(s.prefix, "silo") - registry_before)
    check(not left, "left in the registry after uninstalling: %r" % left)


# --- running ----------------------------------------------------------------------

DEFAULT_PREFIX = os.path.join(HERE, "..", "..", "build-windows", "wine-prefix")


def default_zip():
    return os.path.join(HERE, "..", "..", "out", "silo-buster-%s-windows.zip" % project_version())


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


def run_one(args, unpacked, name):
    paths = WinePaths(unpacked, args.build_dir, args.artifacts, args.setup)
    function, seconds = WINE_SCENARIOS[name]

    def stop_all():
        # Start no further scenario after a time limit from outside.
        global STOPPED
        STOPPED = True

    return run.run_scenario(name, function, paths, lambda: WineSession(paths, name, args.prefix), stop_all,
                            limit=run.time_limit(seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--zip", help="the Windows zip under test (default: out/silo-buster-<version>-windows.zip)")
    parser.add_argument("--setup", help="the installer under test (default: the zip's name, -setup.exe)")
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--prefix", default=DEFAULT_PREFIX,
                        help="the private Wine prefix (made when missing)")
    parser.add_argument("--artifacts", help="default: <build-dir>/e2e-artifacts")
    parser.add_argument("--repeat", type=int, default=1, help="run every scenario this many times")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()

    if args.list:
        for name, (_, seconds) in WINE_SCENARIOS.items():
            print(name, seconds)
        return 0
    args.zip = args.zip or default_zip()
    args.setup = os.path.abspath(args.setup or re.sub(r"\.zip$", "", args.zip) + "-setup.exe")
    names = args.names or list(WINE_SCENARIOS)
    unknown = [n for n in names if n not in WINE_SCENARIOS]
    if unknown:
        parser.error("unknown scenario(s): %s" % ", ".join(unknown))
    args.build_dir = os.path.abspath(args.build_dir)
    args.prefix = os.path.abspath(args.prefix)
    args.artifacts = os.path.abspath(args.artifacts or os.path.join(args.build_dir, "e2e-artifacts"))

    started = time.monotonic()
    prepare_prefix(args.prefix)
    print("Wine prefix ready (%.1fs)" % (time.monotonic() - started), flush=True)
    results = {}
    with unpacked(args.zip) as folder:
        for round_ in range(args.repeat):
            for name in names:
                if not STOPPED:
                    results.setdefault(name, []).append(run_one(args, folder, name))
    failed = 0
    for name, outcomes in results.items():
        failed += outcomes.count(False)
        if args.repeat > 1:
            print("%s: %d of %d passed" % (name, outcomes.count(True), len(outcomes)))
    print("%d passed, %d failed (%.0fs)" % (sum(len(o) for o in results.values()) - failed, failed,
                                           time.monotonic() - started))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
