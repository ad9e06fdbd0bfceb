#!/usr/bin/env python3
"""Key press to selection sound, through the sound servers desktops run.

    sound_latency.py [--build-dir build] [--presses 50] [--no-load] [--wine] [SERVER...]

SERVER is pipewire or pulseaudio (both when none is named). For each, the
real-window rig of tests/e2e starts its own X server, the server with a null
sink, a recorder on the sink's monitor and the game, whose HOME sends ALSA's
default to the server; beside them `stress-ng --cpu 2 --hdd 1 --vm 1
--vm-bytes 256M` keeps the machine busy (unless --no-load). Then, PRESSES
times: ENTER on the title's Start, the time of that key press; the chime
found in the recording, the time it came out of the server; back to the
title (ESC, UP). Prints per server the key-to-onset median, 95th percentile
and maximum, and how many chimes came out damaged (a gap, a missing start,
a click, sound on the left channel), with the date, the commit and the load.
With --wine the game is the Windows build under Wine (which sends its sound
to PulseAudio itself where it finds one, and otherwise through ALSA).
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path.insert(0, E2E)
sys.dont_write_bytecode = True

import chimes  # noqa: E402
import harness  # noqa: E402
import screens  # noqa: E402
import scenarios  # noqa: E402
import sound_servers  # noqa: E402
import stalls  # noqa: E402
from harness import Failure, check  # noqa: E402

LOAD = ["stress-ng", "--cpu", "2", "--hdd", "1", "--vm", "1", "--vm-bytes", "256M"]


def start_load(s):
    proc = subprocess.Popen(LOAD, cwd=s.dir, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    s.started.append(("stress-ng", proc))
    s.log("load: %s, pid %d" % (" ".join(LOAD), proc.pid))


def press_start(s, sc):
    """ENTER on the title's Start until the background menu shows; the times
    of the key presses (a tap the screen did not seem to take may have been
    the one taken)."""
    taps = []
    hold = s.hold
    s.hold = lambda *keys, seconds=0.15: (taps.append(time.monotonic()), hold(*keys, seconds=seconds))
    try:
        s.press_until("Return", sc.background_menu_at(10), "background menu", react=1.0,
                      beyond=scenarios.past(sc, "background menu"))
    finally:
        s.hold = hold
    return taps


def one_chime(s, sc, rec, chime, watch):
    """One press; (seconds from key to onset, what was wrong or None, the
    machine's stalls that could have torn or delayed it)."""
    since = rec.frames()
    try:
        taps = press_start(s, sc)
    except harness.Overshot as e:
        # Two choices taken at once, two chimes on top of each other: again.
        s.log("%s; back to the title" % e)
        sound_servers.chimes_heard(s, rec, chime, since, 2)
        scenarios.back_to_start(s, sc)
        return None
    onsets = sound_servers.chimes_heard(s, rec, chime, since, 1)
    check(onsets, "no chime in the recording after ENTER")
    onset = onsets[0]
    left, right = rec.channels(onset - chimes.LEAD, onset + chime.length + chimes.TRAIL)
    wrong = chimes.judge(chime, right, chimes.LEAD) or chimes.right_only(left)
    heard = rec.time_of(onset)
    # From the last press before the sound.
    pressed = max([t for t in taps if t <= heard] or taps[:1])
    latency = heard - pressed
    stood = watch.during(pressed - stalls.BEFORE, heard + chime.seconds)
    if wrong:
        os.makedirs(s.artifacts, exist_ok=True)
        with open(os.path.join(s.artifacts, "chime-%d.raw" % onset), "wb") as f:
            f.write(right.tobytes())
    s.press_until("Escape", sc.title_at(1), "title after ESC")
    s.press_until("Up", sc.title_at(0), "title cursor on start")
    return latency, wrong, stood


def run_server(paths, kind, presses, load, session=harness.Session):
    with session(paths, "bench-sound-" + kind) as s:
        sc = screens.Screens(screens.Assets(paths.probe, os.path.join(paths.data_dir, "graphics.dat")))
        chime = chimes.Chime(paths.probe, os.path.join(paths.data_dir, "sounds.dat"))
        server = sound_servers.SoundServer(s, kind).start()
        sound_servers.give_game(s, server)
        rec = server.record()
        watch = stalls.StallWatch(s)
        if load:
            start_load(s)
        s.start_game(sound="none")
        s.wait_window()
        s.wait_until(sc.title_at(0), "title", timeout=30)
        rec.wait_running(s)
        results = []
        began = time.monotonic()
        for _ in range(2 * presses):
            if len(results) == presses:
                break
            result = one_chime(s, sc, rec, chime, watch)
            if result is None:
                continue
            latency, wrong, stood = result
            results.append(result)
            print("  %s press %2d: %5.0f ms%s%s" % (
                kind, len(results), 1000 * latency, "  " + wrong if wrong else "",
                "  [machine stood still: %s]" % stalls.describe(stood) if stood else ""), flush=True)
        check(len(results) == presses, "half the presses went past the background menu")
        count, longest = watch.summary(began, time.monotonic())
        print("  %s: the machine stood still %d times for %.0f ms or more (longest %.0f ms) in %.0f s%s" % (
            kind, count, 1000 * stalls.STALL, 1000 * longest, time.monotonic() - began,
            "" if watch.real_time else " (not known: the watch has no real-time priority)"), flush=True)
        return results


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--data-dir", default=os.path.join(HERE, "..", "data"))
    parser.add_argument("--presses", type=int, default=50)
    parser.add_argument("--no-load", action="store_true")
    parser.add_argument("--wine", action="store_true",
                        help="the Windows build (out/'s zip, as tests/e2e/wine.py runs it) instead of the Linux one")
    parser.add_argument("servers", nargs="*", default=["pipewire", "pulseaudio"])
    args = parser.parse_args()

    def stopped(signum, _frame):
        raise Failure("stopped by signal %d" % signum)

    # A time limit from outside still ends what the session started.
    signal.signal(signal.SIGTERM, stopped)
    artifacts = os.path.join(args.build_dir, "bench-artifacts")
    if args.wine:
        import wine
        wine.prepare_prefix(wine.DEFAULT_PREFIX)
        with wine.unpacked(wine.default_zip()) as folder:
            return report(args, wine.WinePaths(folder, args.build_dir, artifacts, None),
                          lambda paths, name: wine.WineSession(paths, name, wine.DEFAULT_PREFIX))
    return report(args, harness.Paths(args.build_dir, args.data_dir, artifacts), harness.Session)


def report(args, paths, session):
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True,
                            text=True).stdout.strip()
    print("%s, commit %s, %s build, load: %s" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), commit,
                                                  "Windows (Wine)" if args.wine else "Linux",
                                                  "none" if args.no_load else " ".join(LOAD)), flush=True)
    rows = []
    for kind in args.servers:
        try:
            results = run_server(paths, kind, args.presses, not args.no_load, session)
        except Failure as e:
            print("%s: FAILED: %s" % (kind, e), flush=True)
            return 1
        ms = [1000 * r[0] for r in results]
        damaged = sum(1 for r in results if r[1])
        clear = [1000 * r[0] for r in results if not r[2]]
        rows.append((kind, len(ms), statistics.median(ms), percentile(ms, 0.95), max(ms), damaged,
                     len(clear), "%.0f ms" % statistics.median(clear) if clear else "-",
                     "%.0f ms" % max(clear) if clear else "-", sum(1 for r in results if r[1] and not r[2]),
                     os.getloadavg()[0]))
    # "Clear": no stall of the machine from the key press to the chime's end.
    print("\n| server | presses | median | p95 | max | damaged | clear | clear median | clear max "
          "| clear damaged | load |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for row in rows:
        print("| %s | %d | %.0f ms | %.0f ms | %.0f ms | %d | %d | %s | %s | %d | %.1f |" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
