#!/usr/bin/env python3
"""Key press to selection sound, through the sound servers desktops run.

    sound_latency.py [--build-dir build] [--presses 50] [--no-load] [--wine | --player PLAYER] [SERVER...]

SERVER is pipewire or pulseaudio (both when none is named). For each, the
real-window rig of tests/e2e starts its own X server, the server with a null
sink, a recorder on the sink's monitor and the game, whose HOME sends ALSA's
default to the server; beside them `stress-ng --cpu 2 --hdd 1 --vm 1
--vm-bytes 256M` keeps the machine busy (unless --no-load). Then, PRESSES
times: ENTER on the title's Start, the time of that key press; the chime
found in the recording, the time it came out of the server; back to the
title (ESC, UP). Prints per server the key-to-onset median, 95th percentile
and maximum, and how many chimes came out damaged (a gap, a missing start,
a click, sound on the left channel), with the date, the commit and the load;
and, where e2e_screen_watch is built, each press split where the game's
picture changed: key to screen, screen to chime.
With --wine the game is the Windows build under Wine (which sends its sound
to PulseAudio itself where it finds one, and otherwise through ALSA).

With --player the game is not started: PLAYER plays the chime PRESSES times,
as the game hands it to ALSA (its rate, right channel only), judged the same
way. "aplay" goes through the same ALSA default as the game and asks it for
the game's period and buffer sizes; "aplay-own" lets aplay choose them;
"native" is the server's own player (pw-play, paplay). What tears their
chime is not the game; their "latency" is from the player's start, and
holds its start-up.
"""
import argparse
import array
import os
import signal
import statistics
import subprocess
import sys
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
sys.path[:0] = [E2E, os.path.join(HERE, "..", "tests", "windows")]
sys.dont_write_bytecode = True

import chimes  # noqa: E402
from game_constants import CELL_DUNES  # noqa: E402
import harness  # noqa: E402
import screens  # noqa: E402
import steps  # noqa: E402
import sound_servers  # noqa: E402
import screen_watch  # noqa: E402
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
        s.press_until("Return", sc.background_menu_at(CELL_DUNES), "background menu", react=1.0,
                      beyond=steps.past(sc, "background menu"))
    finally:
        s.hold = hold
    return taps


def one_chime(s, sc, rec, chime, watch, screen):
    """One press; (seconds from key to onset, what was wrong or None, the
    machine's stalls that could have torn or delayed it, seconds from key to
    the screen's change or None)."""
    since = rec.frames()
    try:
        taps = press_start(s, sc)
    except harness.Overshot as e:
        # Two choices taken at once, two chimes on top of each other: again.
        s.log("%s; back to the title" % e)
        sound_servers.chimes_heard(s, rec, chime, since, 2)
        steps.back_to_start(s, sc)
        return None
    wrong, heard = judge_next(s, rec, chime, since, "after ENTER")
    # From the press the game took: the last before the screen changed (or,
    # unseen, before the sound).
    changed = screen.changed_after(taps[0]) if screen else None
    pressed = max([t for t in taps if t <= (changed or heard)] or taps[:1])
    stood = watch.during(pressed - stalls.BEFORE, heard + chime.seconds)
    s.press_until("Escape", sc.title_at(1), "title after ESC")
    s.press_until("Up", sc.title_at(0), "title cursor on start")
    return heard - pressed, wrong, stood, changed - pressed if changed else None


def judge_next(s, rec, chime, since, after):
    """The first chime recorded after frame `since`: (what was wrong or None,
    when it came out of the server). A damaged one is kept in the artifacts."""
    onsets = sound_servers.chimes_heard(s, rec, chime, since, 1)
    check(onsets, "no chime in the recording " + after)
    onset = onsets[0]
    left, right = rec.channels(onset - chimes.LEAD, onset + chime.length + chimes.TRAIL)
    wrong = chimes.judge(chime, right, chimes.LEAD) or chimes.right_only(left)
    if wrong:
        os.makedirs(s.artifacts, exist_ok=True)
        with open(os.path.join(s.artifacts, "chime-%d.raw" % onset), "wb") as f:
            f.write(right.tobytes())
    return wrong, rec.time_of(onset)


def game_output(paths):
    """What the game's ALSA output asks for: (rate, period frames, periods)."""
    done = subprocess.run([paths.probe, "output"], capture_output=True, text=True, timeout=30)
    check(done.returncode == 0, "e2e_probe output: %s" % done.stderr.strip())
    return tuple(int(v) for v in done.stdout.split())


def chime_as_the_game_plays_it(s, paths, rate):
    """A WAV file of the chime as the game hands it to ALSA: at `rate`,
    16-bit stereo, on the right channel only (pan 255)."""
    own_rate, source = chimes.read_sample(paths.probe, os.path.join(paths.data_dir, "sounds.dat"))
    frames = array.array("h")
    for v in chimes.resample(source, own_rate, rate):
        frames.extend((0, int(round(v))))
    path = os.path.join(s.dir, "chime.wav")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(frames.tobytes())
    return path


PLAYERS = ("aplay", "aplay-own", "native")


def player_argv(player, kind, path, period, periods):
    if player == "aplay":
        return ["aplay", "-q", "-D", "default", "--period-size=%d" % period,
                "--buffer-size=%d" % (period * periods), path]
    if player == "aplay-own":
        return ["aplay", "-q", "-D", "default", path]
    if kind == "pipewire":
        return ["pw-play", "--target", sound_servers.SINK, path]
    return ["paplay", "-d", sound_servers.SINK, path]


def one_played(s, rec, chime, watch, argv, env):
    """The chime played once by another program: (seconds from its start to
    onset, what was wrong or None, the machine's stalls)."""
    since = rec.frames()
    started = time.monotonic()
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    check(done.returncode == 0, "%s ended with status %d: %s" % (argv[0], done.returncode, done.stderr.strip()))
    wrong, heard = judge_next(s, rec, chime, since, "from " + argv[0])
    return heard - started, wrong, watch.during(started - stalls.BEFORE, heard + chime.seconds), None


def run_server(paths, kind, presses, load, session=harness.Session, player=None):
    with session(paths, "bench-sound-" + kind + ("-" + player if player else "")) as s:
        sc = screens.Screens(screens.Assets(paths.probe, os.path.join(paths.data_dir, "graphics.dat")))
        chime = chimes.Chime(paths.probe, os.path.join(paths.data_dir, "sounds.dat"))
        server = sound_servers.SoundServer(s, kind).start()
        sound_servers.give_game(s, server)
        rec = server.record()
        watch = stalls.StallWatch(s)
        if load:
            start_load(s)
        if player:
            rate, period, periods = game_output(paths)
            argv = player_argv(player, kind, chime_as_the_game_plays_it(s, paths, rate), period, periods)
            # aplay with the game's HOME and its .asoundrc; the server's players need only its runtime folder.
            env = dict(server.env, HOME=s.home("none")) if player.startswith("aplay") else server.env
            take = lambda: one_played(s, rec, chime, watch, argv, env)  # noqa: E731
        else:
            s.start_game(sound="none")
            s.wait_window()
            s.wait_until(sc.title_at(0), "title", timeout=30)
            screen = screen_watch.ScreenWatch(s, s.window) if screen_watch.built(s) else None
            take = lambda: one_chime(s, sc, rec, chime, watch, screen)  # noqa: E731
        rec.wait_running(s)
        results = []
        began = time.monotonic()
        for _ in range(2 * presses):
            if len(results) == presses:
                break
            result = take()
            if result is None:
                continue
            latency, wrong, stood, to_screen = result
            results.append(result)
            print("  %s %s %2d: %5.0f ms%s%s%s" % (
                kind, "play" if player else "press", len(results), 1000 * latency,
                " (screen %.0f ms)" % (1000 * to_screen) if to_screen is not None else "",
                "  " + wrong if wrong else "",
                "  [machine stood still: %s]" % stalls.describe(stood) if stood else ""), flush=True)
        check(len(results) == presses, "half the presses went past the background menu")
        count, longest = watch.summary(began, time.monotonic())
        print("  %s: the machine stood still %d times for %.0f ms or more (longest %.0f ms) in %.0f s%s" % (
            kind, count, 1000 * stalls.STALL, 1000 * longest, time.monotonic() - began,
            "" if watch.real_time else " (not known: the watch has no real-time priority)"), flush=True)
        return results


def screen_columns(results):
    split = [(r[3], r[0] - r[3]) for r in results if r[3] is not None]
    if not split:
        return "-", "-", "-"
    return ("%.0f ms" % (1000 * statistics.median(k for k, _ in split)),
            "%.0f ms" % (1000 * statistics.median(c for _, c in split)), "%.0f ms" % (1000 * max(c for _, c in split)))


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
                        help="the Windows build (out/'s zip, as tests/windows runs it) instead of the Linux one")
    parser.add_argument("--player", choices=PLAYERS,
                        help="not the game: this program plays the chime (see above)")
    parser.add_argument("servers", nargs="*", default=["pipewire", "pulseaudio"])
    args = parser.parse_args()
    if args.wine and args.player:
        parser.error("--player plays the chime without the game, Linux's or Windows'")

    def stopped(signum, _frame):
        raise Failure("stopped by signal %d" % signum)

    # A time limit from outside still ends what the session started.
    signal.signal(signal.SIGTERM, stopped)
    artifacts = os.path.join(args.build_dir, "bench-artifacts")
    if args.wine:
        import wine_session
        from rig import release_file
        wine_session.prepare_prefix(wine_session.DEFAULT_PREFIX)
        with wine_session.unpacked(release_file("windows.zip")) as folder:
            return report(args, wine_session.WinePaths(folder, args.build_dir, artifacts, None),
                          lambda paths, name: wine_session.WineSession(paths, name, wine_session.DEFAULT_PREFIX))
    return report(args, harness.Paths(args.build_dir, args.data_dir, artifacts), harness.Session)


def report(args, paths, session):
    commit = subprocess.run(["git", "rev-parse", "--short", "HEAD"], cwd=HERE, capture_output=True,
                            text=True).stdout.strip()
    played = ("the Windows build (Wine)" if args.wine else "no game, the chime played by the %s player" % args.player
              if args.player else "the Linux build")
    print("%s, commit %s, %s, load: %s" % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), commit, played,
                                           "none" if args.no_load else " ".join(LOAD)), flush=True)
    rows = []
    for kind in args.servers:
        try:
            results = run_server(paths, kind, args.presses, not args.no_load, session, args.player)
        except Failure as e:
            print("%s: FAILED: %s" % (kind, e), flush=True)
            return 1
        ms = [1000 * r[0] for r in results]
        damaged = sum(1 for r in results if r[1])
        clear = [1000 * r[0] for r in results if not r[2]]
        rows.append((kind, len(ms), statistics.median(ms), percentile(ms, 0.95), max(ms), damaged,
                     len(clear), "%.0f ms" % statistics.median(clear) if clear else "-",
                     "%.0f ms" % max(clear) if clear else "-", sum(1 for r in results if r[1] and not r[2]),
                     *screen_columns(results), os.getloadavg()[0]))
    # "Clear": no stall of the machine from the key press to the chime's end.
    # "Key to screen" and "screen to chime" split each press at the moment the
    # game's picture changed (medians; the latter's maximum too).
    print("\n| server | presses | median | p95 | max | damaged | clear | clear median | clear max "
          "| clear damaged | key to screen | screen to chime | screen to chime, max | load |")
    print("| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |")
    for row in rows:
        print("| %s | %d | %.0f ms | %.0f ms | %.0f ms | %d | %d | %s | %s | %d | %s | %s | %s | %.1f |" % row)
    return 0


if __name__ == "__main__":
    sys.exit(main())
