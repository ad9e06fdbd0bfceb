#!/usr/bin/env python3
"""The frame judge (e2e_frames through game_frames.py) on a frame of its own
drawing: it finds the one state the frame shows among the places it is
given, and counts every pixel that differs, a single one too.

    python3 tests/e2e/frames_test.py BUILD_DIR DATA_DIR
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True  # keep the source tree clean

import game_constants as G  # noqa: E402
from game_frames import GameFrames  # noqa: E402
import harness  # noqa: E402

# Stage 2 on Farms, score 7, 31 seconds left, the tank at (300, 200), the
# silo at (120, 330).
TANK, SILO = (300, 200), (120, 330)
# A pixel of the field, away from every sprite and panel.
PIXEL = (400, 100)


def line(heading="Right", score=7, tank=TANK, silo=SILO):
    return "play %d 2 %d 31 %d %s %s %s %s" % (G.BACKGROUND_FARMS, score, G.HEADINGS[heading], tank[0], tank[1],
                                               silo[0], silo[1])


def near(place):
    return ["%d..%d" % (v - 3, v + 3) for v in place]


def main():
    build, data = sys.argv[1:3]
    artifacts = tempfile.mkdtemp(prefix="silo-frames-test-")
    frames = GameFrames(harness.Paths(build, data, artifacts).frames, os.path.abspath(data), artifacts)
    shown = frames.drawing(line()).rgb
    i = 3 * (PIXEL[1] * G.WINDOW_W + PIXEL[0])
    # Its green one step of 6 bits off: the least a 5-6-5 frame can differ by.
    one_off = shown[:i + 1] + bytes([shown[i + 1] ^ 0x04]) + shown[i + 2:]
    found = (0, None, list(TANK + SILO))
    cases = [
        ("the state drawn", shown, line(), lambda r: r == found),
        ("found among the places near it", shown, line(tank=near(TANK), silo=near(SILO)), lambda r: r == found),
        ("one pixel's green a step off", one_off, line(), lambda r: r[:2] == (1, PIXEL * 2)),
        ("the tank heading left", shown, line(heading="Left"), lambda r: r[0] > 0),
        ("another score", shown, line(score=8), lambda r: r[0] > 0),
        ("the silo a pixel off", shown, line(silo=(SILO[0] + 1, SILO[1])), lambda r: r[0] > 0),
        ("the title", shown, "menu %d 0" % G.constant("MODE_TITLE"), lambda r: r[0] > 0),
    ]
    failed = 0
    for what, frame, state, good in cases:
        got = frames.compare(frame, [state])[0]
        failed += not good(got)
        print("%s %s: %r" % ("PASS" if good(got) else "FAIL", what, got))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
