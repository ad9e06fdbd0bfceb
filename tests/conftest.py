"""The rig's registry, the same for every target: each scenario is a test
function (a table's rows are its parameters, each id a scenario's name),
with the marks of pytest.ini. Names, time limits and the by-name-only rule
live here; each target's conftest.py gives its session and its paths.

    python3 -m pytest tests/e2e --list-scenarios --co -q    what CTest registers
"""
import os
import signal
import sys
import time

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path[:0] = [os.path.join(HERE, "e2e"), os.path.join(HERE, "web"), os.path.join(HERE, "windows")]
sys.dont_write_bytecode = True  # keep the source tree clean

import chimes  # noqa: E402
from rig import scenario_name, seconds_of, time_limit  # noqa: E402
import screens  # noqa: E402
from session_core import Failure  # noqa: E402


def pytest_configure(config):
    """Between scenarios a stop from outside ends the run as Ctrl+C does, so
    that what the run shares (a browser, a sound server) is still ended.
    --repeat adds its rounds."""
    def interrupted(signum, _frame):
        raise KeyboardInterrupt("stopped by signal %d" % signum)
    signal.signal(signal.SIGTERM, interrupted)
    if config.option.repeat > 1:
        config.pluginmanager.register(Repeat(), "silo-repeat")


def pytest_addoption(parser):
    group = parser.getgroup("silo", "Silo Buster's rig")
    group.addoption("--build-dir", default=os.path.join(ROOT, "build"),
                    help="the Linux build (its game, e2e_probe and helpers); default build/")
    group.addoption("--data-dir", default=os.path.join(ROOT, "data"), help="the datafiles under test; default data/")
    group.addoption("--artifacts", help="what a failed scenario leaves; default <build-dir>/e2e-artifacts "
                                        "(web-artifacts for pages)")
    group.addoption("--game", help="the program started as the game (default <build-dir>/silo-buster)")
    group.addoption("--game-helpers", metavar="DIR",
                    help="the folder of the helpers loaded into the game (libe2e_rand_draws.so and the test "
                         "device), built for its machine; default <build-dir>/tests/e2e")
    group.addoption("--scenario", action="append", default=[], metavar="NAME",
                    help="run the scenario of this name (any number of times; by-name-only ones too)")
    group.addoption("--list-scenarios", action="store_true",
                    help='with --co: a line "scenario NAME SECONDS LIMIT alone|shared default|by-name NODEID" each')
    group.addoption("--zip", help="the web zip or the Windows zip a target plays (default: the one in out/)")
    group.addoption("--browser", default="chromium", help="chromium, firefox or webkit")
    group.addoption("--prefix", help="the Wine prefix, made when missing (default build-windows/wine-prefix)")
    group.addoption("--setup", help="the Windows installer (default: beside the zip, its name -setup.exe)")
    group.addoption("--repeat", type=int, default=1, metavar="N", help="run each scenario N times")


def named(config, item):
    """Whether the run names this item: by -k, or by its node id."""
    if config.option.keyword or scenario_name(item) in config.option.scenario:
        return True
    return any("::" in arg and item.nodeid.split("::", 1)[1].startswith(arg.split("::", 1)[1])
               for arg in config.args)


def pytest_collection_modifyitems(config, items):
    seen = {}
    for item in items:
        name = scenario_name(item)
        if name in seen:
            raise pytest.UsageError("two scenarios named %s: %s and %s" % (name, seen[name], item.nodeid))
        seen[name] = item.nodeid
        if seconds_of(item) is None:
            raise pytest.UsageError("%s has no seconds mark" % item.nodeid)
    if config.option.list_scenarios:
        return
    if config.option.scenario:
        unknown = set(config.option.scenario) - set(seen)
        if unknown:
            raise pytest.UsageError("no scenario named %s" % ", ".join(sorted(unknown)))
        others = [i for i in items if scenario_name(i) not in config.option.scenario]
        config.hook.pytest_deselected(items=others)
        items[:] = [i for i in items if i not in others]
    for item in items:
        item.extra_keyword_matches.add(scenario_name(item))  # so that -k takes the name too
    dropped = [i for i in items if i.get_closest_marker("by_name_only") and not named(config, i)]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = [i for i in items if i not in dropped]


class Repeat:
    """--repeat N: the run's scenarios N times over, round after round,
    once -k has chosen them."""

    @pytest.hookimpl(trylast=True)
    def pytest_collection_modifyitems(self, config, items):
        if not config.option.list_scenarios:
            items[:] = [again(i, n) for n in range(1, config.option.repeat + 1) for i in items]


def again(item, n):
    """The item's nth run (the item itself for the first): the same
    scenario, named alike, its node id ending in #n."""
    if n == 1:
        return item
    copy = pytest.Function.from_parent(item.parent, name="%s#%d" % (item.name, n),
                                       callspec=getattr(item, "callspec", None), callobj=item.obj,
                                       fixtureinfo=item._fixtureinfo, originalname=item.originalname)
    copy.extra_keyword_matches.update(item.extra_keyword_matches)
    return copy


def pytest_collection_finish(session):
    if session.config.option.list_scenarios:
        for item in session.items:
            seconds = seconds_of(item)
            print("scenario %s %d %d %s %s %s" % (
                scenario_name(item), seconds, time_limit(seconds),
                "alone" if item.get_closest_marker("alone") else "shared",
                "by-name" if item.get_closest_marker("by_name_only") else "default", item.nodeid))


@pytest.fixture(scope="session")
def sc(paths):
    """Every screen as it should look, from the target's graphics.dat."""
    return screens.Screens(screens.Assets(paths.probe, os.path.join(paths.data_dir, "graphics.dat")))


@pytest.fixture(scope="session")
def chime(paths):
    """The selection sound as the target's sounds.dat holds it."""
    return chimes.Chime(paths.probe, os.path.join(paths.data_dir, "sounds.dat"))


@pytest.fixture(autouse=True)
def scenario_limit(request):
    """The scenario's own time limit (an alarm), and a stop from outside
    (CTest's SIGTERM), each a Failure, so that what the session started is
    still ended and its artifacts saved; after a stop no other scenario
    starts."""
    item = request.node
    limit = time_limit(seconds_of(item))
    item.started = time.monotonic()

    def stopped(signum, _frame):
        signal.alarm(0)
        if signum == signal.SIGALRM:
            raise Failure("still running after its limit of %ds" % limit)
        request.session.shouldstop = "stopped by signal %d" % signum
        raise Failure("stopped by signal %d" % signum)

    before = signal.signal(signal.SIGTERM, stopped), signal.signal(signal.SIGALRM, stopped)
    signal.alarm(limit)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGTERM, before[0])
        signal.signal(signal.SIGALRM, before[1])


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Keeps what the scenario raised for its session's clean-up (entered()),
    and words a Failure as the scenario's own line."""
    outcome = yield
    report = outcome.get_result()
    if call.excinfo is not None and call.when == "call":
        item.failed_with = call.excinfo
    if call.excinfo is not None and call.excinfo.errisinstance(Failure):
        where = [e for e in call.excinfo.traceback if e.name not in ("check", "stopped")][-1:]
        at = " (%s:%d)" % (os.path.basename(str(where[0].path)), where[0].lineno + 1) if where else ""
        report.longrepr = "FAIL %s (%.1fs): %s%s" % (
            scenario_name(item), time.monotonic() - getattr(item, "started", time.monotonic()),
            call.excinfo.value, at)
