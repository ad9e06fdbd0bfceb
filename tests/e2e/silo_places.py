"""Where the silo stood when a game began, read back from a play frame.

The game places the silo with the C library's rand(): two draws on every
title pass (x, then y) and DRAWS_PER_HIT on every hit (some thrown away,
then x and y). A helper preloaded into the game (rand_draws.c, asked for by
Session.watch_rand_draws) writes down each value the game's own code draws,
where in that code, and whether a title pass or a hit drew it; the
libraries' draws (libpulse draws some at sound start) are left out. A game's
start is the place of the last title pass before it: a score above 0 on a
game's first frames, with the tank still at its start, is right only when
that place and the one after each hit but the last stood on the tank's box.
"""
import re

from game_constants import BLOCK_FIELD, DRAWS_PER_HIT, PLACE_DRAWS, TANK_START
from harness import Failure, check
import pictures
import screens as S

# Pixels by which a sprite's centre as read may be off (rounding of its
# visible extent).
READ_SLACK = 4


def draws(session):
    """The game's own draws so far, as (value, where in its code, "title" or
    "hit") triples. Fails when the helper was not loaded or has written no
    draw."""
    check(session.rand_draws is not None, "the game was started without the rand() helper")
    try:
        with open(session.rand_draws) as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        raise Failure("the rand() helper was not loaded into the game: %s was not written" % session.rand_draws)
    loaded = re.fullmatch(r"e2e_rand_draws: loaded, (\d+) code parts, (\d+) draws a hit", lines[0])
    check(loaded and int(loaded.group(1)) > 0 and int(loaded.group(2)) == DRAWS_PER_HIT,
          "the rand() helper did not find the game's code or was told another count of draws a hit: %r"
          % lines[0])
    # The last line may be one being written.
    found = [(int(value), site, what) for value, site, what in (line.split() for line in lines[1:-1])]
    check(found, "the rand() helper saw the game draw nothing (written: %r)" % lines[:3])
    return found


def place(x, y):
    return x % BLOCK_FIELD[0], y % BLOCK_FIELD[1]


def places(drawn):
    """The silo's places in the order the game drew them, each with what drew
    it: "title" (a title pass) or "hit", as the helper told them apart."""
    out = []
    i = 0
    while i < len(drawn):
        what = drawn[i][2]
        count = PLACE_DRAWS if what == "title" else DRAWS_PER_HIT
        group = drawn[i:i + count]
        if len(group) < count:
            break  # the draws a pass has not finished yet
        check(all(d[2] == what for d in group), "draws %d on are not one %s's: %r" % (i, what, group))
        out.append((what, place(group[-2][0], group[-1][0])))
        i += len(group)
    return out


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


def start_of_game(session, sc, frame, background, stage, score):
    """The silo's place at the first play tick of the game the frame shows,
    from the game's own draws, which must explain `score` and the frame: the
    silo stands where the game drew it after `score` hits, and every place
    before it stood on the tank's start (a hit needs it)."""
    a = sc.a
    drawn = places(draws(session))
    titles = [i for i, (what, _) in enumerate(drawn) if what == "title"]
    check(titles, "the game drew no title pass's place: %r" % drawn[:5])
    since = [p for _, p in drawn[titles[-1]:]]  # the start, then one place a hit
    session.log("the game drew %d title passes and %d hits before the check; this game's places: %r"
                % (len(titles), len(since) - 1, since))
    check(len(since) > score, "score %d, but the game drew %d hits since its last title pass"
          % (score, len(since) - 1))
    # The tank has not moved, so no hit is drawn after the frame's place unless
    # that place too is on the tank.
    for i, p in enumerate(since[:-1]):
        check(on_tank(a, p), "the place after %d hits, %r, stood clear of the tank's start, "
              "yet the game drew a hit after it" % (i, p))
    now = since[score]
    # Each tick tests for a hit before its frame is drawn.
    check(score > 0 or not on_tank(a, now), "score 0 with the silo drawn at %r, on the tank's start" % (now,))
    seen = sc.sprites(frame, background, stage)[0]
    centre = (now[0] + a[S.BLOCK].width // 2, now[1] + a[S.BLOCK].height // 2)
    slack_x, slack_y = a[S.BLOCK].width // 2 + READ_SLACK, a[S.BLOCK].height // 2 + READ_SLACK
    check(seen is not None and abs(seen[0] - centre[0]) <= slack_x and abs(seen[1] - centre[1]) <= slack_y,
          "the silo is seen about %r, not about %r, where the game drew it after %d hits" % (seen, centre, score))
    check(shows_block_at(sc, frame, background, stage, now),
          "the frame does not show the silo at %r, where the game drew it after %d hits (%.0f%% of it seen)"
          % (now, score, 100 * (block_share(sc, frame, background, stage, now) or 0)))
    return since[0]
