"""The sound servers Linux desktops run, started for one session only.

A session's PipeWire (pipewire, wireplumber, a null sink, and the private
D-Bus that wireplumber needs) or PulseAudio (module-null-sink) runs on a
private XDG_RUNTIME_DIR; the game gets a HOME whose ALSA default goes to it,
as Debian's pipewire-alsa or pulse plugin set it up on a desktop, and the
sink's monitor is recorded (pw-record, parec) with the time each piece of
sound came out. Every process is registered with the session, which ends
it by its process id.

PipeWire's ALSA plugin comes from Debian's pipewire-alsa package, which
cannot be installed beside pulseaudio: it is downloaded at the installed
PipeWire's own version and unpacked into the build folder, once per
version, and the game's .asoundrc includes its configuration. So is
pipewire-pulse (PipeWire's PulseAudio server, run from its configuration):
installed, its user units would take over the PulseAudio socket of every
login on the machine.
"""
import array
import fcntl
import glob
import os
import shutil
import subprocess
import tempfile
import threading
import time

import chimes
from harness import Budget, Failure, check

FRAME_BYTES = 4  # recorded as signed 16 bit, stereo
SINK = "silo_sink"
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)
PIPE_BYTES = 1 << 20  # 5 s of recording


def installed_version(package):
    """The version of the Debian package installed, or None."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", package],
                          capture_output=True, text=True, timeout=30)
    status, _, version = done.stdout.rpartition(" ")
    return version if done.returncode == 0 and status == "install ok installed" else None


def unpacked(build_dir, package, like="pipewire"):
    """The folder holding Debian's `package` at the version of `like` as
    installed (both built from one source), unpacked: made on first use
    (apt-get download; dpkg-deb -x) and kept per version, so an update of
    PipeWire brings its own; folders of other versions are removed. Shared
    by parallel runs."""
    version = installed_version(like)
    check(version, "%s is not installed" % like)
    folder = os.path.join(os.path.abspath(build_dir), "debs")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "%s_%s" % (package, version.replace(":", "%3a")))
    with open(os.path.join(folder, package + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(target):
            for old in glob.glob(os.path.join(folder, package + "_*")):
                shutil.rmtree(old, ignore_errors=True)  # another version's
            work = tempfile.mkdtemp(prefix=package + "-", dir=folder)
            try:
                done = subprocess.run(["apt-get", "download", "%s=%s" % (package, version)], cwd=work,
                                      capture_output=True, text=True, timeout=300)
                debs = glob.glob(os.path.join(work, "*.deb"))
                check(done.returncode == 0 and len(debs) == 1,
                      "apt-get download %s=%s (%s's installed version) failed: %s" % (
                          package, version, like, done.stderr.strip()))
                subprocess.run(["dpkg-deb", "-x", debs[0], os.path.join(work, "root")],
                               check=True, timeout=60)
                os.rename(os.path.join(work, "root"), target)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    return target


def _pipewire_asoundrc(root):
    libs = glob.glob(os.path.join(root, "usr", "lib", "*", "alsa-lib"))
    check(libs, "no ALSA plugins in %s" % root)
    return ('pcm_type.pipewire {{ lib "{lib}/libasound_module_pcm_pipewire.so" }}\n'
            'ctl_type.pipewire {{ lib "{lib}/libasound_module_ctl_pipewire.so" }}\n').format(lib=libs[0])


SYSTEM_ALSA_CONF = "/usr/share/alsa/alsa.conf"
SYSTEM_ALSA_CONF_D = "/etc/alsa/conf.d"
# The function of pulseaudio's hook (its alsa.conf.d/pulse.conf), which
# makes ALSA's pulse plugin the default whenever a PulseAudio server answers.
PULSE_HOOK = "conf_pulse_hook_load_if_running"


def _pipewire_alsa_config(folder, root):
    """ALSA's configuration as on a PipeWire desktop, where pipewire-alsa is
    installed and pulseaudio is not: the system's alsa.conf reading a conf.d
    of its own in `folder`, the system's without pulseaudio's hook and with
    pipewire-alsa's two files (unpacked in `root`); the path to give as
    ALSA_CONFIG_PATH. The hook would find pipewire-pulse answering and, as
    it is applied after every file (the game's .asoundrc too), send the game
    through libpulse and pipewire-pulse instead of PipeWire's ALSA plugin."""
    conf_d = os.path.join(folder, "conf.d")
    os.makedirs(conf_d)
    for path in sorted(glob.glob(os.path.join(SYSTEM_ALSA_CONF_D, "*.conf"))):
        with open(path, errors="replace") as f:
            if PULSE_HOOK in f.read():
                continue
        os.symlink(os.path.realpath(path), os.path.join(conf_d, os.path.basename(path)))
    for name in ("50-pipewire.conf", "99-pipewire-default.conf"):
        os.symlink(os.path.join(root, "usr", "share", "alsa", "alsa.conf.d", name), os.path.join(conf_d, name))
    with open(SYSTEM_ALSA_CONF) as f:
        text = f.read()
    place = '"%s"' % SYSTEM_ALSA_CONF_D
    check(place in text, "%s does not read %s: the PipeWire desktop's ALSA setup cannot be made"
          % (SYSTEM_ALSA_CONF, SYSTEM_ALSA_CONF_D))
    path = os.path.join(folder, "alsa.conf")
    with open(path, "w") as f:
        f.write(text.replace(place, '"%s"' % conf_d))
    return path


# Debian's libasound2-plugins defines pcm.pulse; its "default" example file
# says the same as this.
_PULSE_ASOUNDRC = "pcm.!default { type pulse }\nctl.!default { type pulse }\n"

_PULSE_SCRIPT = """load-module module-native-protocol-unix
load-module module-null-sink sink_name=%s rate=%d channels=2
set-default-sink %s
""" % (SINK, chimes.RATE, SINK)


class SoundServer:
    """One server of `kind` ("pipewire" or "pulseaudio") for the session `s`.
    start() runs it; with running=False only the game's side is set up
    (its plugin configured, no server behind it)."""

    def __init__(self, s, kind, running=True):
        check(kind in ("pipewire", "pulseaudio"), "unknown sound server %r" % kind)
        self.s = s
        self.kind = kind
        self.running = running
        self.dir = os.path.join(s.dir, kind)
        self.runtime = os.path.join(self.dir, "run")
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "PIPEWIRE_REMOTE")}
        self.env.update(XDG_RUNTIME_DIR=self.runtime, HOME=self.home)

    def _spawn(self, label, argv, env=None):
        # In the session's folder: a failed scenario keeps its NAME.log files.
        # The child writes to its own copy.
        with open(os.path.join(self.s.dir, "%s-%s.log" % (self.kind, label)), "w") as log:
            proc = subprocess.Popen(argv, env=env or self.env, stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)
        self.s.started.append((label, proc))
        self.s.log("%s started, pid %d" % (label, proc.pid))
        return proc

    def _wait(self, test, what, proc, timeout=20):
        deadline = time.monotonic() + timeout
        while not test():
            check(proc.poll() is None, "%s: ended with status %s before %s" % (self.kind, proc.returncode, what))
            if time.monotonic() > deadline:
                raise Failure("%s: %s not within %ds" % (self.kind, what, timeout))
            time.sleep(0.05)

    def _quiet(self, argv, timeout=10):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)

    def start(self):
        if self.kind == "pipewire":
            self._start_pipewire()
        else:
            self._start_pulseaudio()
        return self

    def _start_pipewire(self):
        if not self.running:
            return
        bus = os.path.join(self.runtime, "bus")
        dbus = self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--address=unix:path=" + bus])
        self._wait(lambda: os.path.exists(bus), "its D-Bus socket", dbus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + bus
        pipewire = self._spawn("pipewire", ["pipewire"])
        self._wait(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), "its socket", pipewire)
        wireplumber = self._spawn("wireplumber", ["wireplumber"])
        # Described by its name too: wpctl lists a sink by its description,
        # "(null)" without one since PipeWire 1.0 (Debian 13).
        made = self._quiet(["pw-cli", "create-node", "adapter",
                            "{ factory.name=support.null-audio-sink node.name=%s node.description=%s "
                            "media.class=Audio/Sink object.linger=true audio.position=[FL FR] audio.rate=%d }"
                            % (SINK, SINK, chimes.RATE)])
        check(made.returncode == 0, "pipewire: no null sink: %s" % made.stderr.strip())
        # The sink is the default once wireplumber has chosen it.
        self._wait(lambda: "*" in self._sink_line(), "wireplumber choosing the null sink", wireplumber)
        # As on a desktop, programs that speak PulseAudio's protocol (Wine
        # among them) reach PipeWire through pipewire-pulse.
        conf = os.path.join(unpacked(self.s.paths.build_dir, "pipewire-pulse"), "usr", "share", "pipewire",
                            "pipewire-pulse.conf")
        pulse = self._spawn("pipewire-pulse", ["pipewire", "-c", conf])
        self._wait(lambda: os.path.exists(os.path.join(self.runtime, "pulse", "native")), "its PulseAudio socket",
                   pulse)

    def _sink_line(self):
        status = self._quiet(["wpctl", "status"]).stdout
        return next((line for line in status.splitlines() if SINK in line), "")

    def _start_pulseaudio(self):
        if not self.running:
            return
        script = os.path.join(self.dir, "default.pa")
        with open(script, "w") as f:
            f.write(_PULSE_SCRIPT)
        pulse = self._spawn("pulseaudio", ["pulseaudio", "-n", "-F", script, "--daemonize=no",
                                           "--exit-idle-time=-1", "--use-pid-file=no"])
        self._wait(lambda: self._quiet(["pactl", "info"]).returncode == 0, "answering", pulse)

    def asoundrc(self):
        if self.kind == "pipewire":
            return _pipewire_asoundrc(unpacked(self.s.paths.build_dir, "pipewire-alsa"))
        return _PULSE_ASOUNDRC

    def game_env(self):
        """What the game's environment takes from a desktop with this server."""
        keep = ("XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS")
        env = {k: self.env[k] for k in keep if k in self.env}
        if self.kind == "pipewire":
            env["ALSA_CONFIG_PATH"] = _pipewire_alsa_config(os.path.join(self.dir, "alsa"),
                                                            unpacked(self.s.paths.build_dir, "pipewire-alsa"))
        return env

    def check_route(self, pid):
        """That the game `pid` plays through this server's ALSA plugin (as
        its desktop would have it) and no other."""
        with open("/proc/%d/maps" % pid) as f:
            plugins = {os.path.basename(line.split()[-1]) for line in f if "/alsa-lib/libasound_module_pcm_" in line}
        want = "libasound_module_pcm_%s.so" % ("pipewire" if self.kind == "pipewire" else "pulse")
        check(plugins == {want}, "the game's sound goes through %s, expected %s" % (sorted(plugins), want))
        self.s.log("the game plays through %s" % want)

    def record(self):
        """Starts recording the sink's monitor; the Recording."""
        if self.kind == "pipewire":
            argv = ["pw-record", "-P", "{ stream.capture.sink=true }", "--target", SINK,
                    "--format", "s16", "--rate", str(chimes.RATE), "--channels", "2", "-"]
        else:
            argv = ["parec", "-d", SINK + ".monitor", "--raw", "--format=s16le", "--rate=%d" % chimes.RATE,
                    "--channels=2", "--latency-msec=10"]
        with open(os.path.join(self.s.dir, "%s-recorder.log" % self.kind), "w") as log:
            proc = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=log)
        self.s.started.append(("recorder", proc))
        self.s.log("%s recording, pid %d" % (argv[0], proc.pid))
        return Recording(proc)


def give_game(s, server):
    """Makes the game that `s` starts next find `server` as a desktop would:
    its HOME's ALSA default goes to the server, its environment names the
    server's runtime folder. Start the game with sound="none"."""
    home = s.home("none")
    with open(os.path.join(home, ".asoundrc"), "w") as f:
        f.write(server.asoundrc())
    s.game_env.update(server.game_env())


class Recording:
    """The monitor's sound as it comes out of the recorder, with the time
    (time.monotonic) at which each piece was read."""

    def __init__(self, proc):
        self.proc = proc
        # A recorder that cannot write waits in its server's cycle, and the
        # server drops what it would have recorded: with a pipe's usual 64
        # KB (a third of a second) a reader kept waiting on a busy machine
        # tore chimes the sink had played whole.
        try:
            fcntl.fcntl(proc.stdout.fileno(), F_SETPIPE_SZ, PIPE_BYTES)
        except OSError:
            pass  # the system's limit is lower: the usual size
        self.data = bytearray()
        self.arrivals = []  # (time read, bytes recorded up to then)
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            now = time.monotonic()
            with self.lock:
                self.data += chunk
                self.arrivals.append((now, len(self.data)))

    def frames(self):
        with self.lock:
            return len(self.data) // FRAME_BYTES

    def channels(self, start=0, end=None):
        """Left and right samples of frames start..end (signed 16 bit)."""
        with self.lock:
            end = len(self.data) // FRAME_BYTES if end is None else end
            raw = bytes(self.data[start * FRAME_BYTES:end * FRAME_BYTES])
        samples = array.array("h")
        samples.frombytes(raw)
        return samples[0::2], samples[1::2]

    def time_of(self, frame):
        """When frame number `frame` came out of the server: the time its
        piece was read, less the frames after it in that piece."""
        at = frame * FRAME_BYTES
        with self.lock:
            for when, upto in self.arrivals:
                if upto > at:
                    return when - (upto - at) / FRAME_BYTES / chimes.RATE
        return None

    def wait_running(self, s):
        """Until the recorder has given 200 ms: under load parec was seen
        to give nothing for seconds, and a chime at its first frame could
        not be judged."""
        check(self.wait_frames(chimes.RATE // 5, Budget(s, 10)),
              "the recorder gave %d frames within 10 s of the game's time" % self.frames())

    def wait_frames(self, count, budget):
        """Until `count` frames have come, or the budget is spent."""
        while self.frames() < count and not budget.spent():
            check(self.proc.poll() is None, "the recorder ended with status %s" % self.proc.returncode)
            time.sleep(0.02)
        return self.frames() >= count


def chimes_heard(s, rec, chime, since, count, seconds=5):
    """Onsets (frame numbers) of the chimes begun after frame `since`, once
    `count` have come out to their end and 100 ms more; fewer when `seconds`
    of the game's time (see Budget) pass first."""
    budget = Budget(s, seconds)
    while True:
        _, right = rec.channels(since)
        onsets = [since + o for o in chimes.find_onsets(right, chime.length)]
        if len(onsets) >= count and rec.frames() >= onsets[count - 1] + chime.length + chimes.TRAIL + 100 * chimes.MS:
            return onsets
        if budget.spent():
            s.log("%d of %d chimes heard within %s" % (len(onsets), count, budget))
            return onsets
        check(rec.proc.poll() is None, "the recorder ended with status %s" % rec.proc.returncode)
        time.sleep(0.05)
