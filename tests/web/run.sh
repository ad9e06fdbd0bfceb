#!/usr/bin/env bash
# Builds the web zip and plays it in Debian's Chromium and Firefox ESR
# (tests/web/browsers.py), judged against the Linux build in BUILD_DIR
# (default build/, which must hold tests/e2e/e2e_probe).
#   bash tests/web/run.sh [BUILD_DIR] [SCENARIO...]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
shift || true
bash tools/install-deps.sh chromium firefox-esr python3
# Debian's node and npm where none is there: a node from elsewhere brings
# its own npm, and Debian's npm package conflicts with it.
command -v node > /dev/null || bash tools/install-deps.sh nodejs
command -v npm > /dev/null || bash tools/install-deps.sh npm
bash tools/build-web.sh
# puppeteer-core as the lock file pins it, and never a browser of its own.
(cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
version=$(bash tools/version.sh)
python3 tests/web/browsers.py --zip "out/silo-buster-$version-web.zip" --build "$build" "$@"
