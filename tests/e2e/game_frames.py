"""The game's own frames, drawn headless by its own drawing code
(e2e_frames, tests/e2e/frames.cpp) for a state read off a frame that
another build showed, and that frame judged against them at every pixel.

A play frame's state is read with the rig's readers (screens.py): the
head-up display's numbers, and the tank and the silo near the centres their
colours show; the places near those are all tried, and the frame must equal
one drawing exactly.
"""
import os
import subprocess
import tempfile

import game_constants as G
from harness import Failure
import pictures
import screens as S

# Pixels by which a sprite's place as read may be off: its centre is the
# middle of its visible extent.
SLACK = 4


class GameFrames:
    def __init__(self, tool, data_dir, artifacts):
        self.tool = tool
        self.data_dir = data_dir
        self.artifacts = artifacts

    def compare(self, rgb, lines):
        """For each state line, (pixels that differ, their box or None, the
        places drawn) against the whole RGB frame `rgb`."""
        with tempfile.NamedTemporaryFile(prefix="silo-frame-", suffix=".rgb") as f:
            f.write(rgb)
            f.flush()
            done = subprocess.run([self.tool, "compare", self.data_dir, f.name], input="\n".join(lines) + "\n",
                                  capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            raise Failure("e2e_frames: %s" % done.stderr.strip())
        out = []
        for answer in done.stdout.splitlines():
            words = answer.split()
            count = int(words[0])
            box = None if words[1] == "-" else tuple(int(w) for w in words[1:5])
            places = [int(w) for w in words[(2 if box is None else 5):]]
            out.append((count, box, places))
        return out

    def drawing(self, line):
        """The state's frame as the game draws it, a Picture."""
        with tempfile.TemporaryDirectory(prefix="silo-frame-") as d:
            bmp = os.path.join(d, "frame.bmp")
            subprocess.run([self.tool, "draw", self.data_dir, bmp], input=line + "\n", text=True, check=True,
                           timeout=60)
            return pictures.load_bmp(bmp)

    def check(self, frame_rgb, line, what):
        """Fails unless the frame equals the game's drawing of the state
        `line` (one of its places, where it gives ranges) at every pixel;
        the places drawn. On failure the frame and the closest drawing are
        kept among the artifacts."""
        count, box, places = self.compare(frame_rgb, [line])[0]
        if count == 0:
            return places
        os.makedirs(self.artifacts, exist_ok=True)
        stem = os.path.join(self.artifacts, "".join(c if c.isalnum() else "-" for c in what))
        pictures.Picture(S.W, S.H, frame_rgb).save_png(stem + "-shown.png")
        drawn = line.split()[:6] + [str(v) for v in places] if places else line.split()
        self.drawing(" ".join(drawn)).save_png(stem + "-drawn.png")
        raise Failure("%s: %d of %d pixels differ from the game's own drawing of %r%s, within %r (pictures: %s-*.png)"
                      % (what, count, S.W * S.H, line, " at %r" % (places,) if places else "", box, stem))


def around(value, low, high, slack):
    """The range word for `value` +- slack, within [low, high]."""
    return "%d..%d" % (max(low, value - slack), min(high, value + slack))


def play_line(sc, frame, background, stage, heading, tank=None, slack=SLACK):
    """The state line of a play frame, read off it: the score and (stage 2)
    the seconds left as the head-up display shows them, the tank's top-left
    corner where given, else the places within `slack` of where it is seen,
    and the silo's places within `slack` of where it is seen. None when a
    number or a sprite cannot be read."""
    score = sc.hud_score(frame)
    left = sc.hud_time(frame) if stage == 2 else "0"
    block_seen, tank_seen = sc.sprites(frame, background, stage)
    if not (score and score.isdigit() and left and left.isdigit() and block_seen and (tank or tank_seen)):
        return None
    a = sc.a

    def near(seen, picture, low_x, low_y, high_x, high_y):
        # The tank turns about its centre: the centre stands for every heading.
        return [around(seen[0] - picture.width // 2, low_x, high_x, slack),
                around(seen[1] - picture.height // 2, low_y, high_y, slack)]

    words = ["play", background, stage, score, left, heading]
    # The tank may stand partly outside the window (a move up from y 0).
    words += list(tank) if tank else near(tank_seen, a[S.TANK], -a[S.TANK].width, -a[S.TANK].height, S.W, S.H)
    words += near(block_seen, a[S.BLOCK], 0, 0, G.BLOCK_FIELD[0] - 1, G.BLOCK_FIELD[1] - 1)
    return " ".join(str(w) for w in words)


def check_play(frames, sc, frame, background, stage, heading, what, tank=None):
    """Fails unless the play frame equals the game's drawing of the state
    read off it; the places (tank x, y, silo x, y) drawn. A silo half under
    a panel is seen off its middle: it is looked for further before the
    frame fails."""
    line = play_line(sc, frame, background, stage, heading, tank)
    if line is None:
        raise Failure("%s: the numbers or the sprites cannot be read off the frame" % what)
    count, _, places = frames.compare(frame.exact, [line])[0]
    if count:
        a = sc.a
        wide = max(a[S.BLOCK].width, a[S.BLOCK].height) // 2 + SLACK
        line = play_line(sc, frame, background, stage, heading, tank=places[:2], slack=wide)
    return frames.check(frame.exact, line, what)
