#!/usr/bin/env python3
"""Runs the real-window scenarios of Silo Buster.

    run.py --list                       names and expected seconds
    run.py --build-dir build NAME...    the named scenarios (all when none)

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
from scenarios import SCENARIOS  # noqa: E402
import low_memory  # noqa: E402,F401  (adds its scenario to SCENARIOS)


def run_scenario(name, function, paths, open_session, on_stop=None):
    """Runs one scenario in the session open_session() makes; prints PASS or
    FAIL and returns whether it passed. A time limit from outside (CTest's
    SIGTERM) still ends what the session started and saves its artifacts;
    on_stop, when given, hears of it first."""
    started = time.monotonic()

    def stopped(signum, _frame):
        if on_stop:
            on_stop()
        raise harness.Failure("stopped by signal %d" % signum)

    signal.signal(signal.SIGTERM, stopped)
    try:
        with open_session() as s:
            sc = screens.Screens(screens.Assets(paths.probe, os.path.join(paths.data_dir, "graphics.dat")))
            function(s, sc)
    except harness.Failure as e:
        print("FAIL %s (%.1fs): %s" % (name, time.monotonic() - started, e), flush=True)
        return False
    print("PASS %s (%.1fs)" % (name, time.monotonic() - started), flush=True)
    return True


def run_one(args, name):
    paths = harness.Paths(args.build_dir, args.data_dir,
                          args.artifacts or os.path.join(args.build_dir, "e2e-artifacts"))
    function, _ = SCENARIOS[name]
    return run_scenario(name, function, paths, lambda: harness.Session(paths, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--build-dir", default=os.path.join(HERE, "..", "..", "build"))
    parser.add_argument("--data-dir", default=os.path.join(HERE, "..", "..", "data"))
    parser.add_argument("--artifacts", help="default: <build-dir>/e2e-artifacts")
    parser.add_argument("-j", "--jobs", type=int, default=2)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()

    if args.list:
        for name, (_, seconds) in SCENARIOS.items():
            print(name, seconds)
        return 0
    names = args.names or list(SCENARIOS)
    unknown = [n for n in names if n not in SCENARIOS]
    if unknown:
        parser.error("unknown scenario(s): %s" % ", ".join(unknown))
    if len(names) == 1:
        return 0 if run_one(args, names[0]) else 1

    # Several: one child per scenario, longest first, so each has a process
    # (and an X connection) of its own.
    names.sort(key=lambda n: -SCENARIOS[n][1])
    me = [sys.executable, os.path.abspath(__file__), "--build-dir", args.build_dir,
          "--data-dir", args.data_dir] + (["--artifacts", args.artifacts] if args.artifacts else [])
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda n: subprocess.run(me + [n]).returncode == 0, names))
    passed = sum(results)
    print("%d passed, %d failed" % (passed, len(results) - passed))
    return 0 if passed == len(results) else 1


if __name__ == "__main__":
    sys.exit(main())
