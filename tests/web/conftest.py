"""The pages' sessions: the web zip unpacked once a run and served by its
own serve.py, one browser (--browser) started once a run, playing to a
PulseAudio server of the run's own (a null sink), as on a desktop: without
a sound server headless Firefox never lets a page's audio start. The Linux
build (--build-dir) reads the datafiles and draws the frames the pages are
judged by. A failed scenario leaves the canvas and the drawing it was
judged by in <artifacts>/BROWSER-NAME/.
"""
import os
import shutil
import tempfile
import zipfile

import pytest

from game_frames import GameFrames
import harness
from page_session import NOTES, Browser, PageSession, Server, note
from rig import release_file, scenario_name
import screens as S
from session_core import check
import sound_servers
from steps import start_on_title
import webkit

KINDS = ("chromium", "firefox", "webkit")


@pytest.fixture(scope="session")
def kind(request):
    """The browser of the run, as --browser names it."""
    name = request.config.option.browser
    if name not in KINDS:
        raise pytest.UsageError("--browser %s: one of %s" % (name, ", ".join(KINDS)))
    return name


@pytest.fixture(scope="session")
def work():
    """The run's own folder, gone with it."""
    folder = tempfile.mkdtemp(prefix="silo-web-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture(scope="session")
def site(request, work):
    """The web zip (--zip, default out/silo-buster-VERSION-web.zip), unpacked."""
    path = request.config.option.zip
    if not path:
        path = release_file("web.zip")
    folder = os.path.join(work, "site")
    with zipfile.ZipFile(path) as z:
        z.extractall(folder)
    return folder


@pytest.fixture(scope="session")
def paths(request, site, kind):
    """The Linux build's tools, the site's datafiles, and where failures
    leave their pictures (this browser's of an earlier run cleared)."""
    o = request.config.option
    artifacts = os.path.abspath(o.artifacts or os.path.join(o.build_dir, "web-artifacts"))
    if os.path.isdir(artifacts):
        for name in os.listdir(artifacts):
            if name.startswith(kind + "-"):
                shutil.rmtree(os.path.join(artifacts, name), ignore_errors=True)
    return harness.Paths(o.build_dir, site, artifacts)


@pytest.fixture(scope="session")
def linux_title(paths, sc):
    """The title's every byte as the Linux build's window shows it on a
    24-bit X display."""
    with harness.Session(paths, "linux-title") as ls:
        start_on_title(ls, sc)
        frame = ls.x.grab(ls.window, S.W, S.H)
        check(frame is not None, "the Linux build's window could not be read")
        return frame.rgb


@pytest.fixture(scope="session")
def browser_env(paths):
    """The environment the browsers start in: the run's sound server, ended
    with its holder."""
    with harness.Session(paths, "sound-server") as holder:
        sound = sound_servers.SoundServer(holder, "pulseaudio").start()
        yield dict(os.environ, XDG_RUNTIME_DIR=sound.runtime,
                   PULSE_SERVER="unix:" + os.path.join(sound.runtime, "pulse", "native"))


@pytest.fixture(scope="session")
def browser(kind, work, browser_env):
    """The run's one browser."""
    made = webkit.WebKit(work, browser_env) if kind == "webkit" else Browser(kind, work, browser_env)
    note("%s: %s" % (kind, made.version))
    yield made
    made.close()


@pytest.fixture(scope="session")
def server(site):
    """serve.py for the site, sending no headers."""
    made = Server(site)
    yield made
    made.stop()


@pytest.fixture
def page(request, browser, site, paths, chime, kind):
    """page(name, url, cls=PageSession, **more): a session on the run's
    browser, its failures' pictures in <artifacts>/BROWSER-NAME/. The last
    one made is told of when the scenario fails."""
    made = request.node.page_sessions = []

    def make(name, url, cls=PageSession, **more):
        s = cls(browser, url, name, **more)
        s.chime = chime
        s.frames = GameFrames(paths.frames, site, os.path.join(paths.artifacts_dir, kind + "-" + name))
        made.append(s)
        return s
    return make


@pytest.fixture
def s(request, page, server):
    """The scenario's session on the run's own server."""
    return page(scenario_name(request.node), server.url)


def told(item):
    """What a failed scenario leaves: its session's last lines, the last
    frame it looked at, the page's last logs."""
    sections = []
    sessions = getattr(item, "page_sessions", None)
    if sessions:
        last = sessions[-1]
        lines = last.log_lines[-20:]
        if last.looked:
            os.makedirs(last.frames.artifacts, exist_ok=True)
            last.looked.save_png(os.path.join(last.frames.artifacts, "last-looked.png"))
            lines.append("the last frame looked at: %s/last-looked.png" % last.frames.artifacts)
        sections.append(("the session's last lines", "\n".join(lines)))
    browser = item.funcargs.get("browser")
    if browser is not None:
        try:
            logs = browser.ask(logs=True)["logs"][-10:]
        except Exception as e:  # a browser gone says so
            logs = ["none to be had: %r" % e]
        sections.append(("the page's last logs", "\n".join(logs)))
    return [(title, text) for title, text in sections if text]


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    if call.when == "call" and call.excinfo is not None:
        outcome.get_result().sections.extend(told(item))


def pytest_terminal_summary(terminalreporter):
    if NOTES:
        terminalreporter.section("what the browser and the pages said")
        for line in NOTES:
            terminalreporter.write_line(line)
