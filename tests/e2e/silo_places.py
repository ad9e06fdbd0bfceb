"""Where the silo stood when a game began, read back from a play frame.

The game places the silo with the C library's rand(), never seeded: two
draws on every title pass (x, then y) and four on every hit (two thrown
away, then x and y). The only other draws come while sound starts, before
the title: ALSA's PulseAudio hook has libpulse look for its runtime folder,
which draws some (how many varies: none in one start, 19,152 in another),
so the game's pairs may begin at any place in the sequence. The place a
frame shows is one of that sequence, and the places before it can be read
off: a score above 0 on a game's first frames, with the tank still at its
start, is right only when the silo stood on the tank's box from the start
(and after each hit but the last).
"""
import ctypes
import ctypes.util
import time

from harness import Failure
import pictures
import screens as S

FIELD_W, FIELD_H = 600, 400  # block_x = rand() % 600, block_y = rand() % 400
TANK_START = (0, 50)
# Title passes and hits together draw at most four values a tick, at 60
# ticks a second. Seen: silent starts on a heavily loaded machine that drew
# about 290 values a second on the title (about 145 passes), not explained
# yet; the search goes four times as far, and a place found by chance that
# far in is still rare (a place is one of 240,000).
DRAWS_PER_SECOND = 4 * 4 * 60
# Before the title, libpulse's draws at sound start (19,152 in one start),
# with room to spare. A chance match this far in stays rare: the pixels must
# show the silo at that very place (a pixel off shows about half of it).
SOUND_START_DRAWS = 40000

# Pixels by which a sprite's centre as read may be off (rounding of its
# visible extent).
READ_SLACK = 4

_values = []


def rand_values(count):
    """The first `count` values of rand() as the game draws them: the same
    C library, unseeded (as srand(1))."""
    if len(_values) < count:
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6")
        libc.srand(1)
        _values[:] = [libc.rand() for _ in range(count)]
    return _values


def place(values, k):
    return values[k] % FIELD_W, values[k + 1] % FIELD_H


def on_tank(a, block):
    """The collision test with the tank at its start: the boxes reach one
    pixel past the sprites, edges included."""
    bx, by = block
    tx, ty = TANK_START
    return (tx <= bx + a[S.BLOCK].width and bx <= tx + a[S.TANK].width
            and ty <= by + a[S.BLOCK].height and by <= ty + a[S.TANK].height)


_without_block = {}  # (background, stage) -> the play frame with the tank alone


def block_share(sc, frame, background, stage, block):
    """Of the points where the silo at `block` changes the play frame (with
    the tank at its start and the panels over both), the share that shows
    it (None when it changes none)."""
    a = sc.a
    base = S.play_field(a, background, stage).layers
    tank = (a[S.TANK],) + TANK_START
    with_block = pictures.Scene(S.W, S.H, [base[0], (a[S.BLOCK],) + block, tank] + base[1:])
    key = (background, stage)
    if key not in _without_block:
        _without_block[key] = pictures.Scene(S.W, S.H, [base[0], tank] + base[1:])
    without = _without_block[key]
    x, y = block
    return pictures.prefers(frame, with_block, without, (x, y, x + a[S.BLOCK].width, y + a[S.BLOCK].height))


def shows_block_at(sc, frame, background, stage, block):
    """Whether the frame shows the silo at `block`: nearly all the points
    where it would change the frame show it."""
    share = block_share(sc, frame, background, stage, block)
    return share is not None and share >= 0.95


def place_shown(sc, frame, background, stage, corner):
    """The silo's exact place, from a corner read within READ_SLACK of it:
    the nearby place whose silo the frame's pixels show (a pixel off shows
    about half of it), or None."""
    near = [(corner[0] + dx, corner[1] + dy)
            for dx in range(-READ_SLACK, READ_SLACK + 1) for dy in range(-READ_SLACK, READ_SLACK + 1)]
    share, best = max((block_share(sc, frame, background, stage, place) or 0.0, place) for place in near)
    return best if share >= 0.95 else None


def start_of_game(session, sc, frame, background, stage, score):
    """The silo's place at the first play tick of the game the frame shows,
    which must explain `score`: with no hit, the silo stands clear of the
    tank's start; otherwise the frame's silo is the place after `score` hits
    and every place before it stood on the tank's start. Fails when no place
    the game could have drawn since it started does so."""
    a = sc.a
    seen = sc.sprites(frame, background, stage)[0]
    slack_x, slack_y = a[S.BLOCK].width // 2 + 4, a[S.BLOCK].height // 2 + 4
    if score == 0 and seen is not None:
        # No hit, and the silo stands clear of the tank's start: that is all
        # the rules ask. The centre read is that of the silo's visible part:
        # the score panel (y 10-41) can hide only its top, which puts the
        # centre read nearer the tank's start (y 50 on), never further; the
        # tank hides what overlaps it, and that shift is what READ_SLACK
        # allows. (Starts were seen whose place the search below did not
        # find; libpulse's draws, above, are one cause.)
        corner = (seen[0] - a[S.BLOCK].width // 2, seen[1] - a[S.BLOCK].height // 2)
        if not any(on_tank(a, (corner[0] + dx, corner[1] + dy))
                   for dx in (-READ_SLACK, 0, READ_SLACK) for dy in (-READ_SLACK, 0, READ_SLACK)):
            return corner
        # Read within a few pixels of the tank's box: the pixels tell on
        # which side of it the silo stands.
        exact = place_shown(sc, frame, background, stage, corner)
        if exact is not None and not on_tank(a, exact):
            return exact
    drawn = SOUND_START_DRAWS + int(DRAWS_PER_SECOND * (time.monotonic() - session.game_started_at + 5))
    values = rand_values(drawn + 4 * score + 2)
    for k in range(drawn):  # at any place: see above
        now = place(values, k + 4 * score)
        if seen is not None and (abs(now[0] + a[S.BLOCK].width // 2 - seen[0]) > slack_x
                                 or abs(now[1] + a[S.BLOCK].height // 2 - seen[1]) > slack_y):
            continue
        if score == 0 and on_tank(a, now):
            continue
        if not all(on_tank(a, place(values, k + 4 * i)) for i in range(score)):
            continue
        if shows_block_at(sc, frame, background, stage, now):
            return place(values, k)
    raise Failure("score %d with the silo seen about %r: no place the game drew in its first %d values "
                  "explains it (a hit before any move needs the silo to start on the tank's box)"
                  % (score, seen, drawn))
