"""Finding the selection sound in a recording and judging whether it came
out whole: compared, millisecond by millisecond, with the sample in the
game's own sounds.dat (read by e2e_probe), resampled to the recording's rate.
"""
import array
import subprocess

# The rig's one recording rate: both servers' null sinks run at it and
# their recorders record at it.
RATE = 48000
MS = RATE // 1000
ONSET = 0.02  # of the chime's peak: where it is taken to begin
# Largest error per millisecond, as a share of the chime's energy there:
# the way through the library's mixer and the server's resampler stays far
# below it; a gap, a skipped piece or a click is far above.
ERROR_SHARE = 0.1
LEAD, TRAIL = 50 * MS, 40 * MS  # recording kept before and after a chime
PEAK_GUESS = 10000  # below the chime's peak through either server at full volume
QUIET_LEFT = 2  # largest sample allowed on the left channel (pan 255)


def read_sample(probe, sounds_dat, index=1):
    """The sample in the game's sounds.dat: (its rate, its signed values)."""
    done = subprocess.run([probe, "sample", sounds_dat, str(index)], capture_output=True, timeout=30)
    if done.returncode != 0:
        raise RuntimeError("e2e_probe sample: %s" % done.stderr.decode(errors="replace"))
    header, _, data = done.stdout.partition(b"\n")
    rate, bits, channels, frames = (int(v) for v in header.split())
    assert bits == 16 and channels == 1, "the chime is 16-bit mono"
    raw = array.array("H")
    raw.frombytes(data[:2 * frames])
    return rate, [v - 0x8000 for v in raw]


def resample(source, rate, to):
    """`source` at rate `to`, by linear interpolation, as the library's mixer
    does at its best quality."""
    out = []
    for i in range(len(source) * to // rate):
        pos = i * rate / to
        j = int(pos)
        frac = pos - j
        nxt = source[j + 1] if j + 1 < len(source) else 0
        out.append(source[j] * (1 - frac) + nxt * frac)
    return out


class Chime:
    """The selection sound at RATE: samples (scaled to a peak of 1.0), its
    onset (first sample above ONSET) and its length."""

    def __init__(self, probe, sounds_dat, index=1):
        rate, source = read_sample(probe, sounds_dat, index)
        out = resample(source, rate, RATE)
        peak = max(abs(v) for v in out)
        self.samples = [v / peak for v in out]
        self.onset = next(i for i, v in enumerate(self.samples) if abs(v) > ONSET)
        self.length = len(self.samples)
        self.seconds = self.length / RATE


def _smooth(x):
    # A 4-sample average: the mixer's and the servers' filters differ above
    # about 10 kHz, where the chime has nothing.
    return [(x[i] + x[i - 1] + x[i - 2] + x[i - 3]) / 4 for i in range(3, len(x))]


def find_onsets(right, length):
    """Frame numbers where a chime begins on the right channel: above ONSET
    of PEAK_GUESS after at least 50 ms below it. Whatever sounds within
    `length` frames of an onset belongs to that chime, torn or not."""
    level = ONSET * PEAK_GUESS
    onsets = []
    quiet = 50 * MS
    i = 0
    while i < len(right):
        if abs(right[i]) > level:
            if quiet >= 50 * MS:
                onsets.append(i)
                i += length
                quiet = 0
                continue
            quiet = 0
        else:
            quiet += 1
        i += 1
    return onsets


def judge(chime, right, onset):
    """None when the chime starting near frame `onset` of `right` is whole,
    else what is wrong with it. `right` must hold the whole chime."""
    found = flaw(chime, right, onset)
    return found and found[0]


def flaw(chime, right, onset):
    """None when the chime starting near frame `onset` of `right` is whole,
    else (what is wrong with it, the frame of `right` where it is worst)."""
    ref = chime.samples
    # The best alignment within a millisecond either way, where both notes
    # sound: over the attack alone, one period of the first note looks much
    # like the next.
    a, b = 70 * MS, 130 * MS
    best, lag = None, 0
    for d in range(-MS, MS + 1):
        base = onset - chime.onset + d
        if base < 0 or base + b >= len(right):
            continue
        score = sum(right[base + i] * ref[i] for i in range(a, b))
        if best is None or score > best:
            best, lag = score, d
    base = onset - chime.onset + lag
    if base < 0 or base + chime.length > len(right):
        return "the recording does not hold the whole chime", min(max(base, 0), len(right))
    got = _smooth(right[base:base + chime.length])
    want = _smooth(ref)
    scale = sum(g * w for g, w in zip(got, want)) / sum(w * w for w in want)
    if scale <= 0:
        return "nothing like the chime", base
    floor = (0.02 * scale) ** 2 * MS  # a millisecond at 2% of the peak
    worst, at = 0.0, 0
    for ms in range(len(want) // MS):
        a, b = ms * MS, (ms + 1) * MS
        energy = sum((scale * w) ** 2 for w in want[a:b])
        if energy < floor:
            continue
        error = sum((g - scale * w) ** 2 for g, w in zip(got[a:b], want[a:b])) / energy
        if error > worst:
            worst, at = error, ms
    if worst > ERROR_SHARE:
        return "differs from the chime at %d ms (error %.0f%% of its energy)" % (at, 100 * worst), base + at * MS
    # After it, silence (nothing left over, repeated or shifted).
    tail = right[base + chime.length:base + chime.length + 20 * MS]
    if tail and max(abs(v) for v in tail) > ONSET * scale:
        return "sound goes on after the chime's end", base + chime.length
    return None


def captured_to_end(chime, right, rate):
    """Whether `right`, a channel captured at `rate`, holds the end of a
    chime begun in it and TRAIL after."""
    level = ONSET * PEAK_GUESS
    start = next((i for i, v in enumerate(right) if abs(v) > level), None)
    return start is not None and len(right) * RATE >= (start * RATE // rate + chime.length + TRAIL) * rate


def judge_chimes(chime, right, rate, count=1):
    """None when `right`, a channel recorded at `rate` that holds the last
    chime's end (see captured_to_end), holds `count` chimes, each whole;
    else what is wrong. Judged at RATE, as the sound servers hand on the
    same mix."""
    right = resample(right, rate, RATE) if rate != RATE else list(right)
    onsets = find_onsets(right, chime.length)
    if len(onsets) != count:
        return "%d chimes where %d were played, at %r ms" % (len(onsets), count, [o // MS for o in onsets])
    for n, onset in enumerate(onsets, 1):
        fault = judge(chime, right, onset)
        if fault:
            return "chime %d of %d: %s" % (n, count, fault)
    return None


def right_only(left):
    """None when the left channel is silent, else its peak."""
    peak = max((abs(v) for v in left), default=0)
    return None if peak <= QUIET_LEFT else "left channel peak %d" % peak
