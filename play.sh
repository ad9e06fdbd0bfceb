#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it from data/, where
# it finds graphics.dat and sounds.dat.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build -j"$(nproc)" --target silo-buster
cd data && exec ../build/silo-buster
