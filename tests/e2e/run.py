#!/usr/bin/env python3
"""Runs the real-window scenarios of Silo Buster.

    run.py --list                       names, expected seconds, time limits, alone or shared
    run.py --list-by-name               the same for the scenarios run only when named
    run.py --build-dir build NAME...    the named scenarios (all but those when none)
    run.py --game PROGRAM NAME...       the same, with PROGRAM started as the game

Scenarios run in parallel (-j), each with its own X server. Artifacts of a
failed scenario go to <build-dir>/e2e-artifacts/<name>/.
"""
import argparse
import concurrent.futures
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # keep the source tree clean

# None of these loads libX11: a scenario does when it starts its X server,
# so --list works where X is not installed.
import harness  # noqa: E402
import screens  # noqa: E402
from scenarios import ALONE, BY_NAME_ONLY, SCENARIOS  # noqa: E402


def time_limit(seconds):
    """The most a scenario expected to take `seconds` may run, on a busy
    machine too; CTest's limit (and run.py -j's) allows 90 s more for the
    clean-up, which the alarm does not cut short."""
    return seconds * 3 + 60


def run_scenario(name, function, paths, open_session, on_stop=None, limit=None):
    """Runs one scenario in the session open_session() makes; prints PASS or
    FAIL and returns whether it passed. A time limit from outside (CTest's
    SIGTERM) or its own `limit` in seconds (an alarm) still ends what the
    session started and saves its artifacts; on_stop, when given, hears of
    a stop from outside first."""
    started = time.monotonic()

    def stopped(signum, _frame):
        signal.alarm(0)
        if signum == signal.SIGALRM:
            raise harness.Failure("still running after its limit of %ds" % limit)
        if on_stop:
            on_stop()
        raise harness.Failure("stopped by signal %d" % signum)

    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGALRM, stopped)
    if limit:
        signal.alarm(limit)
    try:
        with open_session() as s:
            sc = screens.Screens(screens.Assets(paths.probe, os.path.join(paths.data_dir, "graphics.dat")))
            function(s, sc)
    except harness.Failure as e:
        print("FAIL %s (%.1fs): %s" % (name, time.monotonic() - started, e), flush=True)
        return False
    finally:
        signal.alarm(0)
    print("PASS %s (%.1fs)" % (name, time.monotonic() - started), flush=True)
    return True


def run_one(args, name):
    paths = harness.Paths(args.build_dir, args.data_dir,
                          args.artifacts or os.path.join(args.build_dir, "e2e-artifacts"), args.game)
    function, seconds = SCENARIOS[name]
    return run_scenario(name, function, paths, lambda: harness.Session(paths, name), limit=time_limit(seconds))


def run_child(command, limit):
    """Runs one scenario's own process, in a process group of its own; true
    when it passed. Past `limit` seconds (its own alarm should have ended it
    by then, unless a call blocks where no signal reaches Python) it gets
    SIGTERM, on which it still cleans up, and 30 s later its whole group
    (its X server and game too) SIGKILL. So does a run.py interrupted."""
    child = subprocess.Popen(command, preexec_fn=os.setpgrp)
    try:
        try:
            return child.wait(timeout=limit) == 0
        except subprocess.TimeoutExpired:
            print("FAIL %s: still running after %ds" % (command[-1], limit), flush=True)
            return False
    finally:
        if child.poll() is None:
            child.terminate()
            try:
                child.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            child.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--list-by-name", action="store_true")
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--data-dir", default=os.path.join(HERE, "..", "..", "data"))
    parser.add_argument("--artifacts", help="default: <build-dir>/e2e-artifacts")
    parser.add_argument("--game", help="the program started as the game (default: <build-dir>/silo-buster)")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()

    if args.list or args.list_by_name:
        for name, (_, seconds) in SCENARIOS.items():
            if (name in BY_NAME_ONLY) == args.list_by_name:
                print(name, seconds, time_limit(seconds), "alone" if name in ALONE else "shared")
        return 0
    names = args.names or [n for n in SCENARIOS if n not in BY_NAME_ONLY]
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        parser.error("unknown scenario(s): %s" % ", ".join(unknown))
    if len(names) == 1:
        return 0 if run_one(args, names[0]) else 1

    # Several: one child per scenario, longest first, so each has a process
    # (and an X connection) of its own.
    names.sort(key=lambda n: -SCENARIOS[n][1])
    me = [sys.executable, os.path.abspath(__file__), "--build-dir", args.build_dir,
          "--data-dir", args.data_dir] + (["--artifacts", args.artifacts] if args.artifacts else []) \
        + (["--game", args.game] if args.game else [])
    def run_named(n):
        return run_child(me + [n], time_limit(SCENARIOS[n][1]) + 90)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(run_named, [n for n in names if n not in ALONE]))
    results += [run_named(n) for n in names if n in ALONE]
    passed = sum(results)
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
