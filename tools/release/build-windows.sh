#!/usr/bin/env bash
# Cross-builds Silo Buster for 64-bit Windows on Debian 12 and writes
# out/silo-buster-<version>-windows.zip. Everything comes from Debian's
# archive: MinGW-w64, and Allegro's own source package, patched with
# allegro/patches/*.patch and built as a static library.
# Build products stay under build-windows/ (and the zip under out/).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
work=$root/build-windows
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# The Linux compiler, cmake, make and Allegro (with its dat tool) build the
# icon tool and configure the project; NSIS makes the installer; Wine, Xvfb
# and icoutils are for the tests (tests/windows).
bash tools/install-deps.sh gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-win32 \
  binutils-mingw-w64-x86-64 g++ cmake make pkg-config python3 liballegro4-dev libasound2-dev apt ca-certificates \
  nsis wine wine64 xvfb xauth icoutils

# --- Allegro's source, from Debian's archive ---------------------------------
tarball=$(bash allegro/source.sh "$work/apt")

# --- Allegro, patched and built as a static library -----------------------------
# A new patch or toolchain unpacks and builds the library afresh.
stamp=$(cat allegro/patches/*.patch cmake/mingw-w64-x86_64.cmake "$0" | sha256sum | cut -c1-16)
allegro_src=$work/allegro-src
allegro=$work/allegro
if [ "$(cat "$allegro/.stamp" 2>/dev/null)" != "$stamp" ]; then
  rm -rf "$allegro_src" "$work/allegro-build" "$allegro"
  mkdir -p "$allegro_src"
  tar -xzf "$tarball" -C "$allegro_src" --strip-components=1 --no-same-owner
  for p in allegro/patches/*.patch; do
    patch -d "$allegro_src" -p1 --quiet --forward < "$p"
  done
  cmake -S "$allegro_src" -B "$work/allegro-build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro" \
    -DSHARED=OFF -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF -Wno-dev > /dev/null
  cmake --build "$work/allegro-build" -j"$jobs" > "$work/allegro-build.log" 2>&1 \
    || { tail -n 30 "$work/allegro-build.log"; exit 1; }
  cmake --install "$work/allegro-build" > /dev/null
  echo "$stamp" > "$allegro/.stamp"
fi

# --- the game ---------------------------------------------------------------------
# The icon tool runs here, so it is built for this machine.
cmake -S . -B "$work/host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$work/host" -j"$jobs" --target make_icon
cmake -S . -B "$work/game" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSILO_ALLEGRO_WINDOWS="$allegro" \
  -DSILO_HOST_MAKE_ICON="$work/host/make_icon" > /dev/null
cmake --build "$work/game" -j"$jobs" --target silo-buster
exe=$work/game/silo-buster.exe

# Nothing but Windows' own DLLs: a player unpacks the zip and plays.
system_dlls='^(kernel32|user32|gdi32|comdlg32|ole32|dinput|ddraw|dsound|winmm|msvcrt|advapi32|shell32)\.dll$'
extra=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print tolower($3)}' | grep -Ev "$system_dlls" || true)
[ -z "$extra" ] || { echo "build-windows: silo-buster.exe needs DLLs Windows lacks: $extra" >&2; exit 1; }

# --- the zip --------------------------------------------------------------------
version=$(bash tools/release/version.sh)
name=silo-buster-$version-windows
stage=$work/stage/$name
rm -rf "$work/stage"
mkdir -p "$stage" out
# The same commit gives the same bytes: its time in the program's header
# (strip writes one, though the link wrote none), on the zip's entries and
# on the installer's files.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(bash tools/release/source-date.sh)
x86_64-w64-mingw32-strip -o "$stage/silo-buster.exe" "$exe"
cp data/graphics.dat data/sounds.dat "$stage/"
# Texts with Windows line ends, so that Notepad of any age shows them.
sed 's/$/\r/' "$work/game/packaging/windows/README.txt" > "$stage/README.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
# The installer keeps each file's own time.
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
rm -f "out/$name.zip"
(cd "$work/stage" && python3 "$root/tools/release/zip.py" "$root/out/$name.zip" "$name")
echo "wrote out/$name.zip"

# --- the installer ----------------------------------------------------------------
makensis -V2 -DSTAGE="$stage" -DOUTFILE="$root/out/$name-setup.exe" "$work/game/packaging/windows/installer.nsi"
echo "wrote out/$name-setup.exe"
