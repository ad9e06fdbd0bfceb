#!/usr/bin/env bash
# The web build's figures, each with its limit: what a player downloads, and
# in each browser (bench/web_figures.py) one pass's time on a page against
# the Linux build's from the same source (bench/pass_time.cpp), page load to
# first frame, the pace over a whole stage 2 and the browser's CPU while the
# title idles, shown and hidden. Also one pass under node, as before.
#   bash bench/web.sh [BROWSERS]     (default chromium,firefox,webkit)
# (node without its fetch: emscripten 3.1.6 would fetch the .wasm by path.)
set -euo pipefail
cd "$(dirname "$0")/.."
browsers=${1:-chromium,firefox,webkit}
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev gzip \
  chromium firefox-esr webkit2gtk-driver xvfb libx11-6 libxtst6 python3-pytest
command -v node > /dev/null || bash tools/install-deps.sh nodejs
command -v npm > /dev/null || bash tools/install-deps.sh npm
bash tools/release/build-web.sh > /dev/null
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund > /dev/null)

# The Linux build: pass-time, and the probe that reads the game's screens.
cmake -S . -B build > /dev/null
cmake --build build -j2 --target pass-time e2e_probe > /dev/null
emcmake cmake -S . -B build-web/game > /dev/null
cmake --build build-web/game -j2 --target pass-time pass-time-page > /dev/null

version=$(bash tools/release/version.sh)
zip=out/silo-buster-$version-web.zip
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
site=$work/site pass_page=$work/pass-time
mkdir -p "$site" "$pass_page"
python3 -m zipfile -e "$zip" "$site"
cp build-web/game/pass-time-page.js build-web/game/pass-time-page.wasm build-web/game/pass-time-page.data \
  "$site/serve.py" "$pass_page/"
cp bench/pass_time.html "$pass_page/index.html"

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(git rev-parse --short HEAD), $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "== download =="
echo "zip: $(stat -c %s "$zip") bytes"
gz=0
for f in index.html page.js silo-buster.js silo-buster.wasm graphics.dat sounds.dat favicon.png; do
  gz=$((gz + $(gzip -9 -c "$site/$f" | wc -c)))
done
echo "what the page fetches, each file gzipped: $gz bytes, limit 1,000,000: $([ "$gz" -le 1000000 ] && echo holds || echo MISSED)"
echo "== one pass under node $(node --version) (median of 5 rounds of 3000) =="
(cd build-web/game && node --no-experimental-fetch pass-time.js 3000) | sed 's/^/  /'
python3 bench/web_figures.py --site "$site" --pass-page "$pass_page" --build build --browsers "$browsers"
