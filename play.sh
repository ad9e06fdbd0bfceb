#!/usr/bin/env bash
# Installs what is missing (with apt, as root or through sudo), builds the
# game in build-play/ and starts it from data/, where it finds graphics.dat
# and sounds.dat. Its own build folder: test.sh builds build/ with the tests.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev
cmake -S . -B build-play -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build-play -j"$(nproc)" --target silo-buster
cd data && exec ../build-play/silo-buster
