"""Ends from outside: signals, the Ctrl+Alt+End keys, a lost display, and
no shared memory left where the game has an IPC namespace of its own."""
import os
import signal
import subprocess

import pytest

from harness import check
from rig import rows
from steps import check_no_shared_memory_left, past, start_on_title, wait_ended, in_play


# name -> (signal, where it arrives)
SIGNAL_ENDS = {
    "signal-term-in-play": (signal.SIGTERM, in_play),
    "signal-int-on-title": (signal.SIGINT, start_on_title),
    "signal-hup-in-play": (signal.SIGHUP, in_play),
}


@pytest.mark.seconds(12)
@pytest.mark.parametrize("sig, reach", rows(SIGNAL_ENDS))
def test_signal_end(s, sc, sig, reach):
    reach(s, sc)
    s.stop_game(sig)
    status = wait_ended(s)
    check(status == 255, "exit status %d after signal %d, expected 255 (-1), as for a close request"
          % (status, sig))
    check(s.messages() == [], "a message box appeared: %r" % s.messages())
    check_no_shared_memory_left(s)


@pytest.mark.seconds(12)
def test_ctrl_alt_end_in_play(s, sc):
    in_play(s, sc)
    s.hold("Control_L", "Alt_L", "End")
    status = wait_ended(s)
    check(status == 255, "exit status %d after Ctrl+Alt+End, expected 255 (-1)" % status)
    check_no_shared_memory_left(s)


def lose_display_by_server_death(s):
    s.x.close()  # the harness's own connection would die with the server
    s.x = None
    for label, proc in s.started:
        if label == "Xvfb":
            proc.kill()


def lose_display_by_xkill(s):
    subprocess.run(["xkill", "-display", s.display, "-id", str(s.window)], check=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# name -> (how the display is lost, where)
DISPLAY_LOSSES = {
    "display-lost-server-dies-in-play": (lose_display_by_server_death, in_play),
    "display-lost-server-dies-on-title": (lose_display_by_server_death, start_on_title),
    "display-lost-xkill-in-play": (lose_display_by_xkill, in_play),
}


@pytest.mark.seconds(12)
@pytest.mark.parametrize("lose, reach", rows(DISPLAY_LOSSES))
def test_display_lost(s, sc, lose, reach):
    reach(s, sc)
    lose(s)
    s.log("display taken away")
    status = wait_ended(s)
    check(status == 1, "exit status %d after the display was lost, expected 1" % status)
    check("the X display was lost" in s.output("stderr"),
          "no word of the lost display on standard error: %r" % s.output("stderr")[-300:])
    check_no_shared_memory_left(s)


@pytest.mark.seconds(12)
def test_own_ipc_namespace(s, sc):
    """The game in an IPC namespace of its own, its X server outside: the
    server cannot attach the game's shared memory (or would attach another
    segment of the same number), so the frames must reach it another way."""
    unshare = ["unshare", "--ipc"] if os.geteuid() == 0 else ["unshare", "--user", "--map-root-user", "--ipc"]
    start_on_title(s, sc, argv_prefix=unshare)
    theirs, ours = (os.readlink("/proc/%s/ns/ipc" % pid) for pid in (s.game.pid, "self"))
    check(theirs != ours, "the game shares the harness's IPC namespace %s" % ours)
    s.press_until("Return", past(sc, "title"), "a menu drawn in the window")
    s.stop_game(signal.SIGTERM)
    check(wait_ended(s) == 255, "the game did not end by TERM with 255")
