"""The game's named constants, read from its headers under src/: the window's
size, graphics.dat's objects, the backgrounds and the
background menu's cells, the tank's start, the rule that places the silo and
the rules' numbers (the tick rate, stage 2's seconds).
The scenarios use these names, never numbers of their own."""
import os
import re

_SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
_HEADERS = ("game/window_size.h", "game/assets.h", "game/state.h", "game/play.h", "game/rules.h", "platform/alsa/alsa_output.h")


def _read():
    """NAME = VALUE of the headers' enums and constexpr ints; VALUE is a
    number or a name given before it."""
    consts = {}
    for header in _HEADERS:
        path = os.path.join(_SRC, header)
        with open(path) as f:
            text = re.sub(r"//[^\n]*", "", f.read())
        for name, value in re.findall(r"\b([A-Z][A-Z0-9_]*)\s*=\s*(-?\d+|[A-Z][A-Z0-9_]*)\s*[,;}]", text):
            if value in consts:
                consts[name] = consts[value]
            elif re.fullmatch(r"-?\d+", value):
                consts[name] = int(value)
            else:
                raise RuntimeError("%s = %s in %s: %s is not known before it" % (name, value, path, value))
    return consts


_CONSTS = _read()


def constant(name):
    if name not in _CONSTS:
        raise RuntimeError("%s not found in src/%s" % (name, ", src/".join(_HEADERS)))
    return _CONSTS[name]


def obj(name):
    """The index of graphics.dat object OBJ_<name>, e.g. obj("TANK")."""
    return constant("OBJ_" + name)


WINDOW_W, WINDOW_H = constant("WINDOW_W"), constant("WINDOW_H")
GRAPHICS_OBJECTS = constant("GRAPHICS_OBJECTS")
BACKGROUND_DUNES, BACKGROUND_FARMS = constant("BACKGROUND_DUNES"), constant("BACKGROUND_FARMS")
CELL_DUNES, CELL_FARMS, CELL_LOWER_LEFT, CELL_LOWER_RIGHT = (
    constant(n) for n in ("CELL_DUNES", "CELL_FARMS", "CELL_LOWER_LEFT", "CELL_LOWER_RIGHT"))
TANK_START = (constant("TANK_START_X"), constant("TANK_START_Y"))
# The silo's place: x = rand() % BLOCK_FIELD_W, then y = rand() % BLOCK_FIELD_H;
# a hit first throws HIT_DRAWS_THROWN_AWAY draws away.
BLOCK_FIELD = (constant("BLOCK_FIELD_W"), constant("BLOCK_FIELD_H"))
PLACE_DRAWS = 2
# The tank's heading (its `angle`) after a move, by the arrow key held.
HEADINGS = {"Up": constant("HEADING_UP"), "Right": constant("HEADING_RIGHT"), "Left": constant("HEADING_LEFT"),
            "Down": constant("HEADING_DOWN")}
DRAWS_PER_HIT = constant("HIT_DRAWS_THROWN_AWAY") + PLACE_DRAWS
# Ticks a second, and the seconds stage 2's countdown starts from.
TICKS_PER_SECOND, STAGE_2_SECONDS = constant("TICKS_PER_SECOND"), constant("STAGE_2_SECONDS")
TANK_STEP = constant("TANK_STEP")  # pixels the tank moves in a tick
# The rate the game's ALSA output mixes and plays at.
ALSA_OUTPUT_RATE = constant("ALSA_OUTPUT_RATE")
