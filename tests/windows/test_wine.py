"""The Windows build's scenarios under Wine, on the zip's contents and its
installer (tests/windows/conftest.py): the title as the Linux build draws
it, leaving, sound, starts from elsewhere and without graphics, the library
on high addresses, the timer's pace, the program's resources, and the
installer and uninstaller. They share one Wine prefix, so they run one
after another."""
import glob
import os
import re
import shutil
import time
from xml.etree import ElementTree

import pytest

from game_constants import BACKGROUND_DUNES, STAGE_2_SECONDS, TICKS_PER_SECOND
import harness
from harness import check
import rig
from rig import ROOT, rows
from steps import check_sound_heard, fresh_game, past, start_on_title
import test_menus
import test_start
import windows_files
from wine_session import EXE, wait_wineserver, wine_env

CHANNEL_SLACK = 8  # one step of 5 or 6 bits, widened to 8: colour rounding


@pytest.mark.seconds(25)
def test_wine_title_screen(s, sc):
    """The title as drawn from the datafile, and the same pixels as the Linux build's."""
    test_menus.test_title_screen(s, sc)
    windows = s.last_frame
    with harness.Session(s.paths.linux, s.name + "-linux") as linux:
        start_on_title(linux, sc)
        linux.grab()
        other = linux.last_frame
    differing = sum(1 for a, b in zip(windows.rgb, other.rgb) if abs(a - b) > CHANNEL_SLACK)
    s.log("%d of %d channel values differ by more than %d" % (differing, len(windows.rgb), CHANNEL_SLACK))
    check(differing <= len(windows.rgb) // 1000,
          "the title differs from the Linux build's in %d channel values" % differing)


@pytest.mark.seconds(15)
def test_wine_exit_from_title(s, sc):
    test_menus.test_exit_from_title(s, sc)


@pytest.mark.seconds(15)
def test_wine_selection_sound(s, sc):
    """ENTER on the title plays the selection sound on the right channel
    only. Under Wine on a busy machine the game's passes come from a few ms
    to over a second apart (its busy wait and the software-rendered window
    update share the processors), and it works off the ticks it fell behind
    in bursts of passes: no tap length both meets the title's ENTER (live one
    pass in six) and stops short of the next menu's gate (eleven passes). So
    ENTER is held until the title is left, and any later screen counts: every
    menu's ENTER plays the same sound."""
    start_on_title(s, sc)
    check(s.sound_peaks() == (0, 0), "sound before any choice: %r" % (s.sound_peaks(),))
    s.hold_until("Return", past(sc, "title"), "a screen past the title")
    check_sound_heard(s)


@pytest.mark.seconds(15)
def test_wine_from_another_folder(s, sc):
    """Started by its full path in a folder without the datafiles (a
    shortcut without "Start in", the Run dialog, cmd in C:\\), the game reads
    them beside its program: the title shows, and Exit ends it with 255."""
    elsewhere = os.path.join(s.dir, "elsewhere")
    os.makedirs(elsewhere)
    s.launch = (elsewhere, windows_files.to_windows(os.path.join(s.game_folder(), EXE)))
    test_menus.test_exit_from_title(s, sc)


# The program's folder for the missing-data cases: a space and letters beyond
# ASCII, which the message must show as they are.
MISSING_DATA_FOLDER = "Silo B\u00fcster \u2013 Spiel"


# Each case: whether the game is started from another folder.
MISSING_GRAPHICS = {"wine-fail-missing-graphics": False, "wine-fail-missing-graphics-elsewhere": True}


@pytest.mark.seconds(10)
@pytest.mark.parametrize("started_elsewhere", rows(MISSING_GRAPHICS))
def test_wine_missing_graphics(s, sc, started_elsewhere):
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
    status = s.wait_exit(timeout=s.START_SECONDS)
    check(status == 1, "exit status %d, expected 1" % status)
    expected = "Could not load graphics.dat from %s: no such file" % windows_files.to_windows(folder)
    check(s.messages() == [expected], "message boxes %r, expected [%r]" % (s.messages(), expected))


@pytest.mark.seconds(150)
def test_wine_graphics_swapped_during_start(s, sc):
    test_start.test_graphics_swapped_during_start(s, sc)


@pytest.mark.seconds(10)
def test_wine_bitmaps_above_4gib(s, sc, high_address_exe):
    """The library draws text, fills and blits on bitmaps that 64-bit
    Windows placed above 4 GiB (tests/windows/high_address.c)."""
    status, stdout, stderr = s.run_program([high_address_exe], timeout=60)
    s.log(stdout.strip())
    check(status == 0, "high_address.exe ended with status %d:\n%s%s" % (status, stdout, stderr[-2000:]))


@pytest.mark.seconds(60)
def test_wine_countdown(s, sc):
    """A stage-2 countdown falls one second per second of the wall clock:
    the game's timer runs at 60 ticks a second under Windows too. The game
    works off one tick per pass; a machine too busy to give it most of a
    core makes it fall behind (never ahead), so then only that is checked."""
    background = BACKGROUND_DUNES
    start_on_title(s, sc)
    fresh_game(s, sc, background, 2)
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


def licence_lines():
    """The licence's name and copyright line, as LICENSE states them."""
    with open(os.path.join(ROOT, "LICENSE")) as f:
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


@pytest.mark.seconds(20)
def test_wine_resources(s, sc):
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

    version = rig.version()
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
    with open(os.path.join(ROOT, "LICENSE"), "rb") as f:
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
    start_on_title(s, sc)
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


def run_windows_program(s, argv):
    """Runs a Windows program to its end and waits for every process it
    started; its exit status."""
    status, stdout, stderr = s.run_program(argv)
    s.log("status %d; %s" % (status, (stdout + stderr).strip()[-500:]))
    return status


def registry_values(s, key):
    """The values of a registry key, {name: text}; None when it is not there."""
    status, stdout, _ = s.run_program(["reg", "query", key], timeout=120)
    if status != 0:
        return None
    return {m.group(1): m.group(2) for m in re.finditer(r"^\s+(\S+)\s+REG_\w+\s+(.*?)\s*$", stdout, re.M)}


def remove_left_installs(s):
    """What a run stopped halfway may have left in the shared prefix."""
    left = glob.glob(os.path.join(s.prefix, SHORTCUTS)) + glob.glob(os.path.join(s.prefix, INSTALLED))
    if left or registry_values(s, UNINSTALL_KEY) is not None:
        s.log("removing an earlier install: %r" % left)
        for path in left:
            shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        s.run_program(["reg", "delete", UNINSTALL_KEY, "/f"], timeout=120)


@pytest.mark.seconds(90)
def test_wine_installer(s, sc):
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
    version = rig.version()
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
    test_menus.test_exit_from_title(s, sc)
    wait_wineserver(wine_env(s.prefix))

    status = run_windows_program(s, [entry["UninstallString"].strip('"'), "/S"])
    check(status == 0, "the uninstaller ended with status %d" % status)
    left = sorted(windows_files.drive_c(s.prefix) - files_before)
    check(not left, "left on drive C: after uninstalling: %r" % left)
    check(registry_values(s, UNINSTALL_KEY) is None, "%s is still there" % UNINSTALL_KEY)
    left = sorted(windows_files.registry_lines(s.prefix, "silo") - registry_before)
    check(not left, "left in the registry after uninstalling: %r" % left)
