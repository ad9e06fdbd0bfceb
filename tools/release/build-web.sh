#!/usr/bin/env bash
# Builds Silo Buster for the web on Debian 12 or 13 and writes
# out/silo-buster-<version>-web.zip: index.html at its root, the game's .js
# and .wasm, the two datafiles, folder-files.js (the same game and datafiles
# for a page opened straight from its folder), the icon, the licence, and
# serve.py for play on one's own computer. Everything comes from Debian's archive: emscripten, and
# Allegro's own source package, built with the web platform of
# allegro/web/ as a static library.
# Build products stay under build-web/ (and the zip under out/).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$root/build-web
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

bash tools/install-deps.sh emscripten node-acorn cmake make python3 apt ca-certificates \
  g++ pkg-config liballegro4-dev libasound2-dev

# emcc runs its JavaScript tools with whatever node is first on PATH; one not
# from Debian does not see Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# --- Allegro's source, from Debian's archive ---------------------------------
tarball=$(bash allegro/source.sh "$work/apt")

# --- Allegro with the web platform, as a static library --------------------------
# The source is unpacked afresh when the tarball changes; the library is
# rebuilt as make sees fit (allegro/web/ is compiled from where it stands).
allegro_src=$work/allegro-src
allegro=$work/allegro
stamp=$(sha256sum < "$tarball" | cut -c1-16)
if [ "$(cat "$allegro_src/.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$allegro_src" "$work/allegro-build" "$allegro"
  mkdir -p "$allegro_src"
  tar -xzf "$tarball" -C "$allegro_src" --strip-components=1 --no-same-owner
  echo "$stamp" > "$allegro_src/.stamp"
fi
# A build folder made from the web platform's earlier place is made afresh.
grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$root/allegro/web" "$work/allegro-build/CMakeCache.txt" 2>/dev/null \
  || rm -rf "$work/allegro-build"
emcmake cmake -S allegro/web -B "$work/allegro-build" -DALLEGRO_SOURCE="$allegro_src" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro" -Wno-dev > /dev/null
cmake --build "$work/allegro-build" -j"$jobs" > "$work/allegro-build.log" 2>&1 \
  || { tail -n 30 "$work/allegro-build.log"; exit 1; }
cmake --install "$work/allegro-build" > /dev/null

# --- the game ---------------------------------------------------------------------
# The game is linked afresh: cmake does not see the library it links change.
rm -f "$work/game/silo-buster.js"
emcmake cmake -S . -B "$work/game" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DSILO_ALLEGRO_WEB="$allegro" > /dev/null
cmake --build "$work/game" -j"$jobs" --target silo-buster

# The page's icon, drawn by the desktop's icon tool (built for this machine).
cmake -S . -B "$work/host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$work/host" -j"$jobs" --target make_icon > /dev/null

# --- the zip --------------------------------------------------------------------
version=$(bash tools/release/version.sh)
name=silo-buster-$version-web
stage=$work/stage/$name
rm -rf "$work/stage"
mkdir -p "$stage" out
cp "$work/game/silo-buster.js" "$work/game/silo-buster.wasm" "$stage/"
cp web/index.html web/serve.py "$stage/"
cp data/graphics.dat data/sounds.dat "$stage/"
cp LICENSE "$stage/LICENSE.txt"
"$work/host/make_icon" data/graphics.dat 32 "$stage/favicon.png" > /dev/null
# The page's loading line counts towards each file's size.
python3 - "$stage" web/page.js > "$stage/page.js" <<'PY'
import json, os, sys
stage, page = sys.argv[1:]
sizes = {n: os.path.getsize(os.path.join(stage, n)) for n in ("silo-buster.wasm", "graphics.dat", "sounds.dat")}
text = open(page).read()
line = "  const FILE_BYTES = {};"
assert line in text, "page.js has no FILE_BYTES line"
sys.stdout.write(text.replace(line, "  const FILE_BYTES = %s;" % json.dumps(sizes, sort_keys=True), 1))
PY
# A page opened from its folder may load scripts there but fetch nothing:
# the game and its datafiles once more, in a script.
python3 - "$stage" > "$stage/folder-files.js" <<'PY'
import base64, os, sys
stage = sys.argv[1]
sys.stdout.write("// Silo Buster's game and datafiles, for its page opened from this folder.\n")
sys.stdout.write("window.siloFolderFiles = {\n")
for n in ("silo-buster.wasm", "graphics.dat", "sounds.dat"):
    with open(os.path.join(stage, n), "rb") as f:
        sys.stdout.write('  "%s": "%s",\n' % (n, base64.b64encode(f.read()).decode()))
sys.stdout.write("};\n")
PY
# Files at the zip's root, as web game sites take them.
# The same commit gives the same bytes: its time on every entry.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(bash tools/release/source-date.sh)
rm -f "out/$name.zip"
(cd "$stage" && python3 "$root/tools/release/zip.py" "$root/out/$name.zip" index.html page.js silo-buster.js silo-buster.wasm \
  graphics.dat sounds.dat folder-files.js favicon.png LICENSE.txt serve.py)
echo "wrote out/$name.zip"
