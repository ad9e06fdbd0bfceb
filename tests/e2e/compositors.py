"""The desktops' compositors for the real-window scenarios, beside openbox:
GNOME's mutter and KDE's kwin_wayland, headless, each starting the Xwayland
server the game connects to.

Each runs per scenario under dbus-run-session with a runtime folder of its
own (mode 0700); the session ends it with everything below it, by process
id. A lossy window manager (lossy_wm.py) stands in for one that is still
starting and loses the game's map request.
"""
import glob
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import harness
from session_core import Failure, check, end_process

HERE = os.path.dirname(os.path.abspath(__file__))


def _children(pid):
    kids = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                kids += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return kids


def _start_time(pid):
    """The process's start time, which tells it from a later one with the
    same id; None when it is gone or a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(") ", 1)[1].split()
    except OSError:
        return None
    return None if fields[0] in ("Z", "X") else fields[19]


def _argv(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


class ProcessTree:
    """A started process and every process started below it, ended
    together by their ids (a compositor's D-Bus daemon and Xwayland would
    outlive it). Answers the calls the session makes on what it started."""

    def __init__(self, popen):
        self.popen = popen
        self.pid = popen.pid
        self.known = {}  # pid -> start time, of everything seen below

    def refresh(self):
        pending = [self.pid]
        while pending:
            pid = pending.pop()
            for kid in _children(pid):
                started = _start_time(kid)
                if started is not None:
                    self.known.setdefault(kid, started)
                    pending.append(kid)
        return [pid for pid, started in self.known.items() if _start_time(pid) == started]

    def find(self, name):
        """(pid, argv) of a live process below named `name`, or None."""
        for pid in self.refresh():
            argv = _argv(pid)
            if argv and os.path.basename(argv[0]) == name:
                return pid, argv
        return None

    def poll(self):
        alive = self.refresh()
        root = self.popen.poll()
        return None if alive or root is None else root

    def send_signal(self, sig):
        for pid in self.refresh():
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        if self.popen.poll() is None:
            self.popen.send_signal(sig)

    def terminate(self):
        self.send_signal(signal.SIGTERM)

    def kill(self):
        self.send_signal(signal.SIGKILL)

    def wait(self, timeout=None):
        deadline = time.monotonic() + (timeout if timeout is not None else 1e9)
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(self.popen.args, timeout)
            time.sleep(0.05)
        return self.popen.returncode


def _kwin_program(s):
    """kwin_wayland's path: the packaged binary carries file capabilities,
    which a sandbox may refuse to run; a copy has none and works when it
    keeps the name."""
    packaged = shutil.which("kwin_wayland")
    check(packaged, "kwin_wayland is not installed")
    folder = os.path.join(s.dir, "kwin-bin")
    copy = os.path.join(folder, "kwin_wayland")
    if not os.path.exists(copy):  # one copy serves every start in the session
        os.makedirs(folder)
        shutil.copy(packaged, copy)
    return copy


def _display_locked_by(pids):
    """The X display (":N") whose lock file names one of `pids`; None when
    there is none."""
    for path in glob.glob("/tmp/.X*-lock"):
        number = os.path.basename(path)[2:-len("-lock")]
        try:
            with open(path) as f:
                owner = int(f.read().strip())
        except (OSError, ValueError):
            continue
        if number.isdigit() and owner in pids:
            return ":" + number
    return None


def _knock(display):
    """Connects to the X display's socket and leaves at once."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as knock:
        try:
            knock.connect("/tmp/.X11-unix/X" + display[1:])
        except OSError:
            pass


# name -> (program and arguments, given the session)
COMPOSITORS = {
    "mutter": lambda s: ["mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800"],
    "kwin": lambda s: [_kwin_program(s), "--virtual", "--xwayland", "--width", "1280", "--height", "800"],
}


def _x_socket_folder():
    """Makes /tmp/.X11-unix as a system makes it at boot (world-writable,
    sticky) where it is missing, as in a root with no init system: mutter 48
    would make it itself with a mode it then refuses ("Failed to start X
    Wayland: Directory "/tmp/.X11-unix" is not writable", SIGTRAP)."""
    folder = "/tmp/.X11-unix"
    try:
        os.mkdir(folder)
    except FileExistsError:
        return
    os.chmod(folder, 0o1777)


def launch_compositor(s, name, timeout=60):
    """Starts the compositor `name` and returns its ProcessTree as soon as
    its Xwayland display exists (the window manager may still be starting):
    the session's display and its cookie file (s.xauthority) are then set."""
    _x_socket_folder()
    # Fresh for every start: a compositor's sockets and locks are its own.
    runtime = tempfile.mkdtemp(prefix=name + "-runtime-", dir=s.dir)
    os.chmod(runtime, 0o700)
    home = tempfile.mkdtemp(prefix=name + "-home-", dir=s.dir)
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS")}
    env.update(XDG_RUNTIME_DIR=runtime, HOME=home)
    log = open(os.path.join(s.dir, name + ".log"), "w")
    proc = subprocess.Popen(["dbus-run-session", "--"] + COMPOSITORS[name](s), env=env,
                            stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    log.close()
    tree = ProcessTree(proc)
    s.started.append((name, tree))
    deadline = time.monotonic() + timeout
    knocked = None
    while True:
        found = tree.find("Xwayland")
        if found:
            break
        # kwin 6 listens on the X display's socket itself and starts Xwayland
        # for the first client that connects (kwin 5.27 and mutter start it
        # at once): a knock on that socket has it started.
        display = _display_locked_by(tree.refresh())
        if display and display != knocked:
            _knock(display)
            knocked = display
            s.log("%s: listens on %s; knocked" % (name, display))
        check(proc.poll() is None, "%s ended with status %s" % (name, proc.returncode))
        check(time.monotonic() < deadline, "%s started no Xwayland within %ds" % (name, timeout))
        time.sleep(0.01)
    argv = found[1]
    display = next(a for a in argv[1:] if a.startswith(":"))
    auth = argv[argv.index("-auth") + 1] if "-auth" in argv else None
    # The harness's connection, the game, xprop and wmctrl get it from the session.
    s.xauthority = auth
    s.display = display
    s.log("%s: Xwayland on %s (auth %s), pid %d" % (name, display, auth, found[0]))
    return tree


def connect(s, timeout=30):
    """The harness's X connection to the session's display, once the
    server takes it."""
    import xclient
    deadline = time.monotonic() + timeout
    while True:
        try:
            s.x = xclient.XClient(s.display, s.xauthority)
            return
        except RuntimeError:
            check(time.monotonic() < deadline, "display %s refused connections for %ds" % (s.display, timeout))
            time.sleep(0.1)


def wait_managing(s, name, timeout=60):
    """Waits until the compositor's window manager holds the screen."""
    deadline = time.monotonic() + timeout
    while not s.x.window_manager_running():
        check(time.monotonic() < deadline, "%s's window manager not running within %ds" % (name, timeout))
        time.sleep(0.05)
    s.log("%s manages the screen" % name)


def start_compositor(s, name, timeout=60):
    """The compositor started and ready: its window manager holds the screen."""
    tree = launch_compositor(s, name, timeout)
    connect(s, timeout)
    wait_managing(s, name, timeout)
    return tree


def stop(s, label, proc, timeout=10):
    """Ends one process (or tree) the session started, by its id, now.
    Never raises: one that outlives SIGKILL stays in the session's list,
    whose clean-up fails the scenario for it."""
    end_process(proc, label, s.log, grace=timeout)


def start_lossy_window_manager(s, lose, timeout=15):
    """Starts lossy_wm.py on the session's display, losing `lose` map
    requests ("all" for every one); returns its process, whose output
    lines say what it did with each."""
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "lossy_wm.py"), s.display, str(lose)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    s.started.append(("lossy window manager", proc))
    line = harness_readline(proc, timeout)
    check(line == "ready", "the lossy window manager said %r" % line)
    return proc


def harness_readline(proc, timeout):
    """One line of the process's output, within `timeout` seconds; None at
    its end or when none came."""
    import select
    ready, _, _ = select.select([proc.stdout], [], [], timeout)
    if not ready:
        return None
    line = proc.stdout.readline()
    return line.strip() if line else None


def wait_mapped_and_managed(s, what, timeout=20):
    """Waits, in the game's time, until the game's window (the one it names)
    is viewable and managed (WM_STATE); returns it."""
    budget = harness.Budget(s, timeout)
    while True:
        check(s.game.poll() is None, "%s: the game ended with status %s" % (what, s.game.returncode))
        found = s.x.find_window(harness.WINDOW_TITLE)
        if found and s.x.managed(found):
            s.log("%s: window 0x%x viewable and managed" % (what, found))
            return found
        if budget.spent():
            raise Failure("%s: the game's window not viewable and managed within %s (viewable: %s)"
                          % (what, budget, found))
        time.sleep(0.05)
