#!/usr/bin/env python3
"""The web build's figures in each browser, each beside its limit: one
pass's time on a page against the Linux build's (bench/pass_time.cpp, both
builds), page load to first frame, the game's pace over a whole stage 2,
and the whole browser's CPU while the title idles, shown and hidden. The
browsers are tests/web's (page_session.py, webkit.py); the machine should be
idle.

    python3 bench/web_figures.py --site SITE --pass-page DIR --build BUILD [--browsers chromium,firefox,webkit]

SITE is the unpacked web zip, DIR holds bench/pass_time.html as index.html
beside pass-time-page.{js,wasm,data} and the zip's serve.py, BUILD the Linux build (pass-time, and
tests/e2e's probe, which reads the screens).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "web"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
sys.dont_write_bytecode = True  # keep the source tree clean
import page_session  # noqa: E402
import game_constants as G  # noqa: E402
import harness  # noqa: E402
from harness import Failure, check  # noqa: E402
import steps  # noqa: E402
import screens as S  # noqa: E402
import webkit  # noqa: E402

PASS_RATIO = 1.5      # a pass in the page, at most this many times the Linux build's
FIRST_FRAME = 0.5     # seconds from navigation
PACE = (G.TICKS_PER_SECOND, 0.005)    # passes a second, and how far off
CPU_SHARE = 0.10      # of one core, the whole browser
PASSES = 3000         # a round of passes takes about 0.1 s: enough for a browser's coarse clock
LOADS = 5
CPU_SECONDS = 10
HZ = os.sysconf("SC_CLK_TCK")


def shares(values):
    return " and ".join("%.1f%%" % (x * 100) for x in values)


def holds(ok):
    return "holds" if ok else "MISSED"


def open_browser(kind, workdir):
    return webkit.WebKit(workdir) if kind == "webkit" else page_session.Browser(kind, workdir)


def browser_root(browser):
    """The process whose descendants are the browser: the driver (node, or
    WebKitWebDriver), itself left out."""
    if isinstance(browser, webkit.WebKit):
        return next(proc.pid for label, proc in browser.x.started if label == "WebKitWebDriver")
    return browser.proc.pid


def display_pid(browser):
    """WebKit's own Xvfb, which draws its window: counted apart, since the
    headless browsers have none."""
    if isinstance(browser, webkit.WebKit):
        return next(proc.pid for label, proc in browser.x.started if label == "Xvfb")
    return None


def all_ticks():
    """utime + stime and the parent of every process, by pid."""
    parent, ticks = {}, {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        parent[int(pid)] = int(fields[1])
        ticks[int(pid)] = int(fields[11]) + int(fields[12])
    return parent, ticks


def tree_ticks(root, parent, ticks):
    below, todo = {}, [root]
    while todo:
        p = todo.pop()
        for child, up in parent.items():
            if up == p and child not in below:
                below[child] = ticks[child]
                todo.append(child)
    return below


def cpu_share(root, seconds, also=None):
    """The CPU of the tree below `root` (and of the process `also`) over
    `seconds` of wall time, as shares of one core; a process that ended
    meanwhile is not counted."""
    def look():
        parent, ticks = all_ticks()
        return tree_ticks(root, parent, ticks), ticks.get(also, 0)
    t0, (a, also0) = time.monotonic(), look()
    time.sleep(seconds)
    (b, also1), t1 = look(), time.monotonic()
    wall = HZ * (t1 - t0)
    return sum(t - a.get(pid, 0) for pid, t in b.items()) / wall, (also1 - also0) / wall


def wait_for(browser, expression, what, seconds):
    t0 = time.monotonic()
    while time.monotonic() - t0 < seconds:
        value = browser.ask(eval=expression).get("value")
        if value:
            return value
        time.sleep(0.05)
    raise Failure("%s: not within %d s" % (what, seconds))


def pass_times(text):
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^(.*) pass: ([\d.]+) us$", text, re.M)}


def pass_time(browser, build, page_url):
    linux = pass_times(subprocess.run([os.path.join(build, "pass-time"), str(PASSES)], check=True,
                                      capture_output=True, text=True).stdout)
    browser.ask(goto="about:blank")
    browser.ask(goto="%s?%d" % (page_url, PASSES))
    lines = wait_for(browser, "window.passTime && passTime.done && passTime.lines", "the pass-time page's result", 120)
    web = pass_times("\n".join(lines))
    check(web.keys() == linux.keys() and web, "the page said %r, the Linux build %r" % (lines, linux))
    for name, us in web.items():
        ratio = us / linux[name]
        print("pass time, %s: %.1f us (Linux %.1f us), %.2fx, limit %.1fx: %s"
              % (name, us, linux[name], ratio, PASS_RATIO, holds(ratio <= PASS_RATIO)), flush=True)


def first_frame(browser, url):
    times = []
    for _ in range(LOADS):
        browser.ask(goto="about:blank")
        browser.ask(goto=url + "?mute")
        times.append(wait_for(browser, "window.silo && window.silo.firstFrameAt", "a first frame", 60) / 1000.0)
    median = statistics.median(times)
    print("first frame: median %.2f s of %d loads (%.2f to %.2f s), limit %.1f s: %s"
          % (median, LOADS, min(times), max(times), FIRST_FRAME, holds(median <= FIRST_FRAME)), flush=True)


# Each change of the game's count of passes, as of the display's refresh
# after it: once the count stands still, its last change is the end screen.
LAST_PASS = """(() => { const rec = () => { const p = Atomics.load(silo.screen.changed, 1);
  if (!window.lastPass || lastPass[1] !== p) window.lastPass = [performance.now(), p];
  requestAnimationFrame(rec); }; rec(); return true; })()"""


def pace(browser, url, sc):
    s = page_session.PageSession(browser, url + "?mute", "pace")
    steps.start_on_title(s, sc)
    browser.ask(eval=LAST_PASS)
    steps.fresh_game(s, sc, G.BACKGROUND_DUNES, 2)
    start = s.state()  # as the first play frame was seen
    t0 = time.monotonic()
    while True:
        check(time.monotonic() - t0 < 90, "stage 2 did not reach its end screen within 90 s")
        time.sleep(0.5)
        last, now = browser.ask(eval="[lastPass, performance.now()]")["value"]
        if now - last[0] > 1500:
            break
    check(sc.which(s.grab()) == ("end", G.BACKGROUND_DUNES, 2), "the passes stopped short of the end screen")
    passes, ms = last[1] - start["passes"], last[0] - start["now"]
    rate = passes * 1000.0 / ms
    off = rate / PACE[0] - 1
    print("pace: %.3f passes a second over %.2f s of stage 2 (%d passes), %+.2f%%, limit %d within %.1f%%: %s"
          % (rate, ms / 1000.0, passes, off * 100, PACE[0], PACE[1] * 100, holds(abs(off) <= PACE[1])), flush=True)


# The game's page notes when it is hidden and shown, with the game's count of
# passes then: read after it is shown again, it proves it was hidden throughout.
VISIBILITY = """(() => { const note = () => window.shown.push([performance.now(), document.visibilityState,
  Atomics.load(silo.screen.changed, 1)]);
  if (!window.shown) addEventListener('visibilitychange', note);
  window.shown = []; note(); return true; })()"""


def hidden_share(browser, root, display):
    browser.ask(eval=VISIBILITY)
    how = browser.ask(hide=True)["how"]
    t0 = time.monotonic()
    share = cpu_share(root, CPU_SECONDS, display)
    browser.ask(hide=False)
    log = wait_for(browser, "shown.length === 3 && shown", "the page's visibility shown again", 10)
    states = [state for _, state, _ in log]
    check(states == ["visible", "hidden", "visible"], "the page's visibility went %r" % states)
    hidden_for = (log[2][0] - log[1][0]) / 1000.0
    check(hidden_for >= time.monotonic() - t0 - 1, "the page was hidden only %.1f s" % hidden_for)
    return share, (log[2][2] - log[1][2]) / hidden_for, how


def idle_cpu(browser, url):
    root, display = browser_root(browser), display_pid(browser)
    browser.ask(goto="about:blank")
    browser.ask(goto=url + "?mute")
    wait_for(browser, "window.silo && silo.frames > 0", "the title", 60)
    # Settled: the title drawn, the canvas not copied to for a second.
    wait_for(browser, """(async () => { const f = silo.frames; await new Promise((r) => setTimeout(r, 1000));
                          return f === silo.frames; })()""", "the title at rest", 30)
    shown, hidden, paces = [], [], []
    for _ in range(2):
        shown.append(cpu_share(root, CPU_SECONDS, display))
        share, rate, how = hidden_share(browser, root, display)
        hidden.append(share)
        paces.append(rate)
    shown_x, hidden_x = [x for _, x in shown], [x for _, x in hidden]
    shown, hidden = [b for b, _ in shown], [b for b, _ in hidden]

    def beside(xs):
        return " (its Xvfb besides: %s)" % shares(xs) if display else ""
    print("CPU, title idle, shown: %s of a core (%d s each)%s, limit %d%%: %s"
          % (shares(shown), CPU_SECONDS, beside(shown_x), CPU_SHARE * 100, holds(max(shown) <= CPU_SHARE)),
          flush=True)
    # Hidden, the page still runs its 60 passes a second (the drivers start
    # the browsers without their background throttling): it holds to the
    # same limit, its mean beside the shown one.
    print("CPU, title idle, hidden (%s): %s%s, the game at %s passes a second (mean %.1f%%, shown %.1f%%); "
          "limit %d%%, as shown: %s"
          % (how, shares(hidden), beside(hidden_x), " and ".join("%.1f" % r for r in paces),
             statistics.mean(hidden) * 100, statistics.mean(shown) * 100, CPU_SHARE * 100,
             holds(max(hidden) <= CPU_SHARE)), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--pass-page", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--browsers", default="chromium,firefox,webkit")
    args = parser.parse_args()
    workdir = tempfile.mkdtemp(prefix="silo-web-bench-")
    paths = harness.Paths(args.build, args.site, os.path.join(workdir, "artifacts"))
    sc = S.Screens(S.Assets(paths.probe, os.path.join(args.site, "graphics.dat")))
    game, page = page_session.Server(args.site), page_session.Server(args.pass_page, isolation=True)
    failed = False
    try:
        for kind in args.browsers.split(","):
            browser = open_browser(kind, workdir)
            print("== %s: %s; load average %s ==" % (kind, browser.version, open("/proc/loadavg").read()[:14]),
                  flush=True)
            try:
                for figure in (lambda: pass_time(browser, args.build, page.url), lambda: first_frame(browser, game.url),
                               lambda: pace(browser, game.url, sc), lambda: idle_cpu(browser, game.url)):
                    try:
                        figure()
                    except Failure as e:
                        failed = True
                        print("not measured: %s" % e, flush=True)
            finally:
                browser.close()
    finally:
        game.stop()
        page.stop()
    print("load average at the end: %s" % open("/proc/loadavg").read()[:14])
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
