"""The window under a window manager: closed on every screen, and its
name, class and icon."""
import os
import re
import socket
import time

import pytest

from game_constants import BACKGROUND_DUNES, CELL_DUNES
from game_constants import STAGE_2_SECONDS
from harness import Failure, check
from rig import rows
from steps import fresh_game, past, retried, start_on_title


DESKTOP_ENTRY = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "packaging", "silo-buster.desktop")


def on_game_type_menu(s, sc):
    def walk():
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu",
                      beyond=past(sc, "background menu"))
        s.press_until("Return", sc.game_type_menu_at(1), "game-type menu", beyond=past(sc, "game-type menu"))
    retried(s, sc, walk)


def in_stage_2(s, sc):
    fresh_game(s, sc, BACKGROUND_DUNES, 2)
    start = str(STAGE_2_SECONDS)
    s.wait_until(lambda f: (sc.hud_time(f) or start) != start, "the countdown running", timeout=5)


def on_stage_2_end_screen(s, sc):
    fresh_game(s, sc, BACKGROUND_DUNES, 2)
    s.wait_until(sc.is_("end", BACKGROUND_DUNES, 2), "the stage-2 end screen", timeout=75)


def close_by_wmctrl(s):
    s.window_manager_command("-i", "-c", "0x%x" % s.window)


def close_by_alt_f4(s):
    s.hold("Alt_L", "F4")


# name -> (the screen to close on, how the close is asked, expected seconds)
CLOSES = {
    "close-on-title": (lambda s, sc: None, close_by_wmctrl, 8),
    "close-alt-f4-on-game-type-menu": (on_game_type_menu, close_by_alt_f4, 10),
    "close-in-play": (in_stage_2, close_by_wmctrl, 12),
    "close-on-end-screen": (on_stage_2_end_screen, close_by_wmctrl, 60),
}


@pytest.mark.parametrize("reach, ask", rows(CLOSES, seconds_at=2))
def test_close_window(s, sc, reach, ask):
    s.start_window_manager()
    start_on_title(s, sc)
    reach(s, sc)
    asked = time.monotonic()
    ask(s)
    # A few ticks are enough; the bound is for a busy machine.
    status = s.wait_exit(timeout=5)
    s.log("ended %.2fs after the close request" % (time.monotonic() - asked))
    check(status == 255, "exit status %d after a close, expected 255 as after Exit" % status)
    check(s.messages() == [], "a message box appeared: %r" % s.messages())
    check(s.output("stdout") == "", "the game printed: %r" % s.output("stdout"))


def read_window_icon(path):
    """{size: ARGB pixels row by row} of the window icon the game compiles
    in: C source holding the _NET_WM_ICON layout (width, height, pixels)."""
    with open(path) as f:
        values = [int(v, 0) for v in re.findall(r"\b(?:0x[0-9a-f]+|\d+)\b", f.read().split("{", 1)[1])]
    pictures, i = {}, 0
    while i < len(values):
        width, height = values[i:i + 2]
        pictures[width] = values[i + 2:i + 2 + width * height]
        i += 2 + width * height
    return pictures


@pytest.mark.seconds(8)
def test_window_name_class_icon(s, sc):
    s.start_window_manager()
    start_on_title(s, sc)
    props = s.xprop("-id", "0x%x" % s.window, "WM_NAME", "WM_CLASS", "WM_HINTS", "_NET_WM_NAME", "_NET_WM_PID",
                    "WM_CLIENT_MACHINE", "_NET_WM_ICON")
    s.log("xprop: %r" % props.split("_NET_WM_ICON")[0])
    check('WM_NAME(STRING) = "Silo Buster"' in props, "the window is not titled Silo Buster: %r" % props)
    check('_NET_WM_NAME(UTF8_STRING) = "Silo Buster"' in props, "no UTF-8 name Silo Buster: %r" % props)
    check('WM_CLASS(STRING) = "silo-buster", "Silo Buster"' in props,
          "the window's class is not silo-buster, Silo Buster: %r" % props)
    check("_NET_WM_PID(CARDINAL) = %d\n" % s.game.pid in props, "_NET_WM_PID is not the game's: %r" % props)
    check('WM_CLIENT_MACHINE(STRING) = "%s"' % socket.gethostname() in props,
          "WM_CLIENT_MACHINE is not this machine: %r" % props)
    with open(DESKTOP_ENTRY) as f:
        entry = [line.strip() for line in f]
    check("StartupWMClass=Silo Buster" in entry, "the desktop entry's StartupWMClass is not the window's class")

    ours = read_window_icon(os.path.join(s.paths.build_dir, "packaging", "window-icon", "silo_buster_icon.h"))
    sizes = [int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", props)]
    check(sizes == sorted(ours) and {16, 32, 48, 64} <= set(sizes),
          "_NET_WM_ICON holds the sizes %r, expected %r" % (sizes, sorted(ours)))
    # The pixels themselves, as numbers.
    numbers = s.xprop("-id", "0x%x" % s.window, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    values = [int(v) for v in re.findall(r"\d+", numbers.split("=", 1)[1])]
    expected = [v for size in sorted(ours) for v in [size, size] + ours[size]]
    check(values == expected, "_NET_WM_ICON is not the game's icon (%d values, %d expected)"
          % (len(values), len(expected)))

    def hint(label):
        for line in props.splitlines():
            if label in line:
                return int(line.split(":")[-1], 16)
        raise Failure("WM_HINTS has no %r: %r" % (label, props))

    # The old-style icon shows the same picture: its half-covered pixels.
    icon, _mask = hint("bitmap id # to use for icon"), hint("bitmap id # of mask for icon")
    size = 64
    shown = s.x.grab(icon, size, size)
    check(shown is not None, "the icon pixmap cannot be read at %dx%d" % (size, size))
    opaque = {(i % size, i // size): ((c >> 16) & 255, (c >> 8) & 255, c & 255)
              for i, c in enumerate(ours[size]) if c >> 24 >= 128}
    wrong = [p for p, rgb in opaque.items() if shown.pixel(*p) != rgb]
    check(len(opaque) > size * size // 2, "the built icon is mostly see-through")
    check(not wrong, "%d of %d icon pixels are not the game's icon's, e.g. %r"
          % (len(wrong), len(opaque), wrong[:3]))
