#!/usr/bin/env bash
# Redraws the README's pictures through the game's own drawing code: the
# screenshots (docs/screens/*.png, by tools/pictures/gallery) and a few seconds of
# play (docs/screens/play.gif, by tools/pictures/play_clip). Installs what is missing
# (with apt, as root or through sudo), ImageMagick and gifsicle among it,
# and builds the two tools in build-screens/.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev imagemagick gifsicle
cmake -S . -B build-screens -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build-screens -j2 --target gallery-images play-clip
