#!/usr/bin/env bash
# Checks serve.py's answers (tests/web/serve_test.py), builds the web zip
# and plays it in Debian's Chromium, Firefox ESR and WebKitGTK, one pytest
# run a browser (tests/web), judged against the Linux build in BUILD_DIR
# (default build/, which must hold the game and tests/e2e/e2e_probe and
# e2e_frames). Every browser's run goes on when another's failed; the
# script fails at the end if any did.
#   bash tests/web/run.sh [BUILD_DIR] [--browsers chromium,firefox,webkit] [SCENARIO...]
# Other arguments starting with - go to pytest (e.g. --artifacts=DIR).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true
# The rig's runner, the Linux build's window the title is judged by (Xvfb,
# Xlib and XTest through ctypes), and the sound server the browsers play to.
bash tools/install-deps.sh chromium firefox-esr python3 python3-pytest xvfb libx11-6 libxtst6 pulseaudio \
  pulseaudio-utils
# WebKitGTK's MiniBrowser and its WebDriver; it plays a page's Web Audio
# through GStreamer, to the sound server by pulsesink (plugins-good).
bash tools/install-deps.sh webkit2gtk-driver gstreamer1.0-plugins-base gstreamer1.0-plugins-good
# Debian's node and npm where none is there: a node from elsewhere brings
# its own npm, and Debian's npm package conflicts with it.
command -v node > /dev/null || bash tools/install-deps.sh nodejs
command -v npm > /dev/null || bash tools/install-deps.sh npm
# serve.py's gzip, which needs no browser.
python3 tests/web/serve_test.py
bash tools/release/build-web.sh
# puppeteer-core as the lock file pins it, and never a browser of its own.
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
browsers=chromium,firefox,webkit
more=()
while [ $# -gt 0 ]; do
  case $1 in
    --browsers) browsers=$2; shift 2 ;;
    --browsers=*) browsers=${1#--browsers=}; shift ;;
    -*) more+=("$1"); shift ;;
    *) more+=(--scenario "$1"); shift ;;
  esac
done
failed=()
for browser in ${browsers//,/ }; do
  bash tests/pytest.sh tests/web --build-dir "$build" \
    --browser "$browser" "${more[@]}" || failed+=("$browser")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "tests/web: failed in ${failed[*]}" >&2
  exit 1
fi
