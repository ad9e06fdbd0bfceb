#!/usr/bin/env python3
"""Checks that no circle runs through the units of src/: a unit is a header
and its source file (state.h and state.cpp), and it depends on every unit
whose header either of them includes. Prints the first circle found and
fails, or prints the units in an order where each comes after all it uses.

    python3 tools/check-include-cycles.py [SRC_DIR]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)\.h"', re.M)


def units(src):
    """unit name -> the units its files include, for headers found in src."""
    names = {os.path.splitext(f)[0] for f in os.listdir(src) if f.endswith((".h", ".cpp"))}
    uses = {name: set() for name in names}
    for f in os.listdir(src):
        name, ext = os.path.splitext(f)
        if ext in (".h", ".cpp"):
            with open(os.path.join(src, f)) as text:
                uses[name] |= {u for u in INCLUDE.findall(text.read()) if u in names and u != name}
    return uses


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    uses = units(src)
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
    print("no circle among the %d units of src/: %s" % (len(order), " ".join(order)))


if __name__ == "__main__":
    main()
