#!/usr/bin/env python3
"""Checks the units of src/ and its folders: a unit is a header and its
source files (state.h and state.cpp; a platform's other halves, such as
xdisplay_null.cpp, belong to xdisplay), and it depends on every unit whose
header any of them includes. Fails when a circle runs through the units
(printing the first found), or when a file of the game's rules (src/game/)
includes a header of a platform's folder (src/platform/): the rules are the
same in every build. Otherwise prints the units in an order where each comes
after all it uses.

    python3 tools/checks/check-include-cycles.py [SRC_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)
# The folder of the game's rules and the platforms' folder, under SRC_DIR.
RULES = "game"
PLATFORMS = "platform"
# A platform's second half of a unit: the null build's, named after the unit.
HALF = re.compile(r"^(.+)_null$")


def files(src):
    """(path relative to src, name without extension, extension) of every
    header and source file under src."""
    for folder, _, names in os.walk(src):
        for f in sorted(names):
            name, ext = os.path.splitext(f)
            if ext in (".h", ".cpp"):
                yield os.path.relpath(os.path.join(folder, f), src), name, ext


def units(src):
    """unit name -> the units its files include, and header name -> the
    folder (relative to src) that holds it. Two headers of one name would
    make an include ambiguous, so they fail."""
    found = list(files(src))
    homes = {}
    for path, name, ext in found:
        if ext == ".h":
            if name in homes:
                sys.exit("two headers %s.h in src/: %s and %s" % (name, homes[name], os.path.dirname(path)))
            homes[name] = os.path.dirname(path)
    uses = {}
    for path, name, ext in found:
        half = HALF.match(name)
        unit = half.group(1) if half and half.group(1) in homes else name
        uses.setdefault(unit, set())
        with open(os.path.join(src, path)) as text:
            uses[unit] |= {u for u in INCLUDE.findall(text.read()) if u in homes and u != unit}
    return uses, homes, found


def top_folder(path):
    return path.split(os.sep)[0] if path else ""


def check_rules(src, homes, found):
    """Every include of a platform's header from the rules' folder."""
    wrong = []
    for path, _, _ in found:
        if top_folder(path) != RULES:
            continue
        with open(os.path.join(src, path)) as text:
            for used in INCLUDE.findall(text.read()):
                if used in homes and top_folder(homes[used]) == PLATFORMS:
                    wrong.append("%s includes %s/%s.h" % (path, homes[used], used))
    return wrong


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src")
    uses, homes, found = units(src)
    wrong = check_rules(src, homes, found)
    if wrong:
        sys.exit("the game's rules (src/%s/) include a platform's header:\n  %s" % (RULES, "\n  ".join(wrong)))
    done, order = set(), []

    def visit(unit, path):
        if unit in path:
            circle = path[path.index(unit):] + [unit]
            sys.exit("a circle of %d units in src/: %s" % (len(circle) - 1, " -> ".join(circle)))
        if unit in done:
            return
        for used in sorted(uses[unit]):
            visit(used, path + [unit])
        done.add(unit)
        order.append(unit)

    for unit in sorted(uses):
        visit(unit, [])
    print("no circle among the %d units of src/, and no platform's header in src/%s/: %s"
          % (len(order), RULES, " ".join(order)))


if __name__ == "__main__":
    main()
