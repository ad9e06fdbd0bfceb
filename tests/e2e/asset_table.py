"""The game's asset table and window size, read from src/assets.h, so that
the scenarios name graphics.dat's objects as the game does and never by a
number of their own."""
import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "assets.h")


def _read():
    with open(_HEADER) as f:
        text = f.read()
    consts = {name: int(value) for name, value in re.findall(r"\b(OBJ_\w+|GRAPHICS_OBJECTS|WINDOW_[WH])\s*=\s*(\d+)", text)}
    for name in ("GRAPHICS_OBJECTS", "WINDOW_W", "WINDOW_H", "OBJ_TANK", "OBJ_DUNES", "OBJ_FARMS"):
        if name not in consts:
            raise RuntimeError("%s not found in %s" % (name, _HEADER))
    return consts


_CONSTS = _read()
WINDOW_W, WINDOW_H = _CONSTS["WINDOW_W"], _CONSTS["WINDOW_H"]
GRAPHICS_OBJECTS = _CONSTS["GRAPHICS_OBJECTS"]


def obj(name):
    """The index of graphics.dat object OBJ_<name>, e.g. obj("TANK")."""
    return _CONSTS["OBJ_" + name]
