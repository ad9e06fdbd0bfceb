#!/usr/bin/env bash
# The web build's figures: page load to first frame in Chromium, one pass's
# time compiled for the web (run under node) against the Linux build's, from
# the same source (bench/pass_time.cpp), and what a player downloads.
# (node without its fetch: emscripten 3.1.6 would fetch the .wasm by path.)
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev chromium gzip
command -v node > /dev/null || bash tools/install-deps.sh nodejs
command -v npm > /dev/null || bash tools/install-deps.sh npm
bash tools/build-web.sh > /dev/null
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund > /dev/null)

cmake -S . -B build > /dev/null
cmake --build build -j2 --target pass-time > /dev/null
emcmake cmake -S . -B build-web/game > /dev/null
cmake --build build-web/game -j2 --target pass-time > /dev/null

version=$(bash tools/version.sh)
zip=out/silo-buster-$version-web.zip
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT
python3 -m zipfile -e "$zip" "$site"

echo "== download =="
echo "zip: $(stat -c %s "$zip") bytes"
gz=0
for f in index.html page.js silo-buster.js silo-buster.wasm graphics.dat sounds.dat favicon.png; do
  gz=$((gz + $(gzip -9 -c "$site/$f" | wc -c)))
done
echo "what the page fetches, each file gzipped: $gz bytes"
echo "== one pass (median of 5 rounds of 600) =="
echo "Linux:"; build/pass-time 600 | sed 's/^/  /'
echo "web (wasm under node $(node --version)):"; (cd build-web/game && node --no-experimental-fetch pass-time.js 600) | sed 's/^/  /'
echo "== page load to first frame =="
python3 bench/web_first_frame.py "$site" 5
