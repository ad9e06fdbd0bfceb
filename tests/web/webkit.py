"""WebKit for the page scenarios: Debian's WebKitGTK MiniBrowser, driven
through WebKitWebDriver (package webkit2gtk-driver) over WebDriver classic,
with nothing but the standard library. It answers the requests browser.mjs
answers, with the same answers:

    {goto: URL}, {grab: true}, {key: NAME, down: BOOL}, {hold: NAME, ms: N},
    {state: true}, {eval: "expression"}, {click: SELECTOR}, {logs: true},
    {viewport: {width, height, scale}} (scale 1 only), {frame: URL_PREFIX},
    {frame: null}, {hide: BOOL}, {close: true}; {failed: true} says it
    cannot be answered

The browser gets an Xvfb of its own (the rig's, tests/e2e/harness.py) and
the environment it is given: the run's sound server reaches it from there,
and WebKitGTK plays a page's Web Audio to it through GStreamer's pulsesink.
WebDriver classic has no console for WebKit: {logs} gives what the page
wrote after its load (a recorder goes in once each goto has loaded).
"""
import glob
import json
import os
import re
import socket
import subprocess
import sysconfig
import tempfile
import time
import urllib.error
import urllib.request

import harness
from page_session import note
from session_core import Failure

# The pages' key names (KeyboardEvent.key, as puppeteer takes them) as
# WebDriver's key codes. U+E006 is the main Enter key (code "Enter") as
# WebDriver names it; WebKit 2.50 gives U+E007 that code too, Firefox the
# keypad's ("NumpadEnter"). Space as U+E00D and " " both give "Space".
KEYS = {"Enter": "\uE006", "Escape": "\uE00C", "ArrowRight": "\uE014", "ArrowLeft": "\uE012",
        "ArrowUp": "\uE013", "ArrowDown": "\uE015", " ": "\uE00D", "Space": "\uE00D", "Tab": "\uE004",
        "Backspace": "\uE003", "Shift": "\uE008", "Control": "\uE009", "Alt": "\uE00A", "Meta": "\uE03D",
        "PageUp": "\uE00E", "PageDown": "\uE00F", "End": "\uE010", "Home": "\uE011", "Insert": "\uE016",
        "Delete": "\uE017"}
KEYS.update(("F%d" % n, chr(0xE031 + n - 1)) for n in range(1, 13))

# The page's reads, as browser.mjs makes them: the rig judges every browser
# by the same answers.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "page_reads.js")) as f:
    READS = f.read()
GRAB = READS + "\nreturn grab();"
STATE = READS + "\nreturn state();"
# An expression in the page's global scope, as puppeteer's evaluate takes
# it; a Promise it yields is waited for.
EVAL = """
    const done = arguments[arguments.length - 1];
    const fault = (e) => done({ error: e && e.stack ? e + ' at ' + e.stack : String(e) });
    try {
      Promise.resolve((0, eval)(arguments[0])).then((v) => done({ value: v === undefined ? null : v }), fault);
    } catch (e) {
      fault(e);
    }
"""
# The page's console and its uncaught errors, recorded in the page, in the
# words browser.mjs gives them.
RECORDER = """
    if (window.siloLogs) return;
    const logs = window.siloLogs = [];
    for (const type of ['log', 'info', 'warn', 'error', 'debug']) {
      const own = console[type].bind(console), name = type === 'warn' ? 'warning' : type;
      console[type] = (...args) => { logs.push(name + ': ' + args.map(String).join(' ')); own(...args); };
    }
    addEventListener('error', (e) => logs.push('pageerror: ' + e.message));
    addEventListener('unhandledrejection',
                     (e) => logs.push('pageerror: ' + (e.reason && e.reason.message || e.reason)));
"""


def minibrowser():
    """WebKitGTK's MiniBrowser, for this machine's architecture first."""
    arch = sysconfig.get_config_var("MULTIARCH") or "*"
    for pattern in ("/usr/lib/%s/webkit2gtk-4.1/MiniBrowser" % arch, "/usr/lib/*/webkit2gtk-4.1/MiniBrowser",
                    "/usr/lib/*/webkitgtk-6.0/MiniBrowser"):
        found = sorted(glob.glob(pattern))
        if found:
            return found[0]
    raise Failure("no WebKitGTK MiniBrowser under /usr/lib (package libwebkit2gtk-4.1-0)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebKit:
    """The MiniBrowser, driven as page_session.Browser drives the others."""

    # What WebDriver classic cannot do here: set a device pixel ratio but 1,
    # or show how the browser's requests were answered.
    zooms = False
    sees_requests = False

    def __init__(self, workdir, env=None):
        self.workdir = tempfile.mkdtemp(prefix="webkit-", dir=workdir)
        self.logs = []
        self.session_id = None
        # Straight to the driver, whatever proxy the environment names.
        self.http = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        paths = harness.Paths(self.workdir, self.workdir, os.path.join(self.workdir, "artifacts"))
        # The rig's Session starts the X server and ends it and the driver
        # by their process ids (TERM, a bounded wait, KILL).
        self.x = harness.Session(paths, "webkit-x")
        try:
            self._start(env)
        except BaseException:
            self._stop()
            raise

    def _start(self, env):
        display = self.x.start_x()
        env = dict(env or os.environ, DISPLAY=display, HOME=os.path.join(self.workdir, "home"),
                   NO_AT_BRIDGE="1")
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        os.makedirs(env["HOME"])
        self.driver_log = os.path.join(self.workdir, "driver.log")
        for attempt in range(3):
            port = free_port()
            try:
                with open(self.driver_log, "a") as log:
                    proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=env,
                                            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            except OSError as e:
                raise Failure("WebKitWebDriver could not run (package webkit2gtk-driver): %s" % e)
            self.x.started.append(("WebKitWebDriver", proc))
            self.base = "http://127.0.0.1:%d" % port
            if self._ready(proc, 20):
                break
            # Another program took the port between our look and the driver's start.
        else:
            raise Failure("WebKitWebDriver did not start: %s" % self._driver_output())
        caps = {"browserName": "MiniBrowser",
                "webkitgtk:browserOptions": {"binary": minibrowser(), "args": ["--automation"]}}
        answer = self._call("POST", "/session", {"capabilities": {"alwaysMatch": caps}}, timeout=90)
        self.session_id = answer["sessionId"]
        self.version = "WebKitGTK %s (MiniBrowser)" % answer["capabilities"].get("browserVersion", "?")
        self.session = "/session/" + self.session_id
        # The window's frame and title bar about the page: a viewport of 800x600
        # CSS pixels, as puppeteer gives the others.
        rect = self._call("POST", self.session + "/window/rect", {"width": 800, "height": 600})
        inner = self._script("return [innerWidth, innerHeight];")
        self.chrome = (rect["width"] - inner[0], rect["height"] - inner[1])
        self._viewport(800, 600)

    def _ready(self, proc, seconds):
        """Whether the driver `proc` answers that it is ready within `seconds`."""
        deadline = time.monotonic() + seconds
        while proc.poll() is None and time.monotonic() < deadline:
            try:
                if (self._call("GET", "/status", timeout=5) or {}).get("ready"):
                    return True
            except Failure:
                pass
            time.sleep(0.1)
        return False

    def _driver_output(self):
        try:
            with open(self.driver_log) as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def _call(self, method, path, body=None, timeout=60):
        data = json.dumps(body if body is not None else {}).encode() if method == "POST" else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with self.http.open(request, timeout=timeout) as r:
                answer = json.load(r)
        except urllib.error.HTTPError as e:
            try:
                value = json.load(e).get("value", {})
            except ValueError:
                value = {}
            raise Failure("webkit: %s %s: %s: %s" % (method, path.split("/")[-1], value.get("error", e.code),
                                                     value.get("message", "")))
        except (OSError, ValueError) as e:  # refused, cut off, timed out, garbled
            raise Failure("WebKitWebDriver gave no answer to %s %s within %ds: %s" % (method, path, timeout, e))
        return answer.get("value")

    def _script(self, body, args=(), timeout=60, asynchronous=False):
        if asynchronous:
            # The driver waits for the page's callback as long as it is told.
            self._call("POST", self.session + "/timeouts", {"script": int(timeout * 1000)})
        return self._call("POST", self.session + ("/execute/async" if asynchronous else "/execute/sync"),
                          {"script": body, "args": list(args)}, timeout=timeout + 10)

    def _keys(self, *actions, timeout=60):
        self._call("POST", self.session + "/actions",
                   {"actions": [{"type": "key", "id": "keyboard", "actions": list(actions)}]}, timeout=timeout)

    def _key(self, name):
        """A key name as puppeteer takes it: a key's code (KeyA, Digit1),
        a named key, or the character a key types."""
        if name in KEYS:
            return KEYS[name]
        if re.fullmatch(r"Key[A-Z]", name):
            return name[3].lower()
        if re.fullmatch(r"Digit[0-9]", name):
            return name[5]
        if len(name) == 1:
            return name
        raise Failure("webkit: no WebDriver key for %r" % name)

    def _viewport(self, width, height, scale=1):
        """The page's size in CSS pixels, by the window's. WebDriver classic
        sets no zoom or device pixel ratio: only 1 can be had."""
        if scale != 1:
            raise Failure("webkit: WebDriver sets no device pixel ratio but 1 (asked for %s)" % scale)
        self.view = (width, height)
        want = {"width": width + self.chrome[0], "height": height + self.chrome[1]}
        rect = self._call("POST", self.session + "/window/rect", want)
        if (rect["width"], rect["height"]) != (want["width"], want["height"]):
            raise Failure("webkit: the window is %dx%d where %dx%d was asked for (a page of %dx%d)"
                          % (rect["width"], rect["height"], want["width"], want["height"], width, height))

    def _frame(self, prefix, ms=10000):
        """Later requests act in the page's frame whose address starts with
        `prefix` (waited for up to `ms`), or in the page itself for None."""
        self._collect_logs()
        self._call("POST", self.session + "/frame", {"id": None})
        if prefix is None:
            return {"url": self._script("return location.href;")}
        self._collect_logs()
        deadline = time.monotonic() + ms / 1000.0
        while True:
            url = self._into_frame(prefix)
            if url:
                self._script(RECORDER)
                return {"url": url}
            if time.monotonic() > deadline:
                raise Failure("webkit: no frame of the page has an address starting " + prefix)
            time.sleep(0.1)

    def _into_frame(self, prefix, depth=0):
        """Into the first frame at any depth under the current one whose
        address starts with `prefix`: its address; None, back where it began,
        when there is none."""
        frames = self._call("POST", self.session + "/elements", {"using": "css selector", "value": "iframe, frame"})
        for element in frames:
            try:
                self._call("POST", self.session + "/frame", {"id": element})
            except Failure:
                continue  # gone meanwhile
            url = self._script("return location.href;")
            if url.startswith(prefix):
                return url
            found = self._into_frame(prefix, depth + 1) if depth < 4 else None
            if found:
                return found
            self._call("POST", self.session + "/frame/parent")
        return None

    def _collect_logs(self):
        try:
            self.logs.extend(self._script("const l = window.siloLogs || []; return l.splice(0);", timeout=10) or [])
        except Failure:
            pass  # a page that hangs keeps its lines

    def ask(self, timeout=60, **request):
        if request.get("goto"):
            self._collect_logs()
            self._call("POST", self.session + "/timeouts", {"pageLoad": int(timeout * 1000)})
            self._call("POST", self.session + "/url", {"url": request["goto"]}, timeout=timeout + 10)
            self._script(RECORDER, timeout=timeout)
            return {"ok": True}
        if request.get("grab"):
            width, height, rgb = self._script(GRAB, timeout=timeout)
            return {"width": width, "height": height, "rgb": rgb}
        if request.get("key"):
            self._keys({"type": "keyDown" if request.get("down") else "keyUp", "value": self._key(request["key"])},
                       timeout=timeout)
            return {"ok": True}
        if request.get("hold"):
            key = self._key(request["hold"])
            self._keys({"type": "keyDown", "value": key}, {"type": "pause", "duration": int(request["ms"])},
                       {"type": "keyUp", "value": key}, timeout=timeout + request["ms"] / 1000.0)
            return {"ok": True}
        if request.get("state"):
            return self._script(STATE, timeout=timeout)
        if "eval" in request:
            answer = self._script(EVAL, [request["eval"]], timeout=timeout, asynchronous=True)
            if "error" in answer:
                raise Failure("webkit: " + answer["error"])
            return answer
        if request.get("click"):
            element = self._call("POST", self.session + "/element",
                                 {"using": "css selector", "value": request["click"]}, timeout=timeout)
            # Into view first, as puppeteer does: WebKit's own scroll for a
            # click leaves a frame's parent page where it was.
            self._script("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });", [element],
                         timeout=timeout)
            self._call("POST", self.session + "/element/%s/click" % next(iter(element.values())), timeout=timeout)
            return {"ok": True}
        if "frame" in request:
            return self._frame(request["frame"], request.get("ms", 10000))
        if request.get("failed"):
            # The loopback addresses go by any proxy, and resource timing
            # gives no status in WebKitGTK 2.50: nothing here could say it.
            raise Failure("webkit: WebDriver classic shows no request's answer, so none is seen failing")
        if request.get("viewport"):
            self._viewport(**request["viewport"])
            return {"ok": True}
        if request.get("logs"):
            self._collect_logs()
            logs, self.logs = self.logs, []
            return {"logs": logs}
        if "hide" in request:
            # A new tab opens a window of its own beside the game's here, which
            # stays shown: the game's window is minimized instead.
            if request["hide"]:
                self._call("POST", self.session + "/window/minimize", timeout=timeout)
            else:
                self._viewport(*self.view)
            return {"ok": True, "how": "its window minimized"}
        if request.get("close"):
            self.close()
            return {"ok": True}
        raise Failure("webkit: unknown request %r" % request)

    def close(self):
        self._stop()

    def _stop(self):
        """The browser by its own session's end, then the driver and the X
        server (TERM, a bounded wait, KILL: the rig's Session does that)."""
        if self.session_id:
            session, self.session_id = self.session, None
            try:
                self._call("DELETE", session, timeout=20)
            except Failure:
                pass  # the X server's end takes the browser with it
        if self.x:
            x, self.x = self.x, None
            try:
                x.__exit__(None, None, None)
            except Failure as e:  # what outlived even SIGKILL: said, as the run goes on
                note("webkit: %s" % e)
