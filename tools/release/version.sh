#!/usr/bin/env bash
# Prints the game's version, as CMakeLists.txt's project() gives it: the one
# place every build script and release file name takes it from.
set -euo pipefail
sed -n 's/^project(silo-buster VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt"
