#!/usr/bin/env bash
# Builds Silo Buster for any x86-64 or ARM64 Linux and writes
# out/silo-buster-<version>-linux-<machine>.tar.gz: one folder with the game
# (Allegro linked in), its datafiles, a launcher, install.sh, the icons and
# a desktop entry. Nothing needs installing on the player's machine beyond
# glibc 2.31 and the X client libraries; ALSA's library is used when there.
#
#   bash tools/release/build-linux.sh [x86_64] [aarch64]   (as root: it makes and enters a chroot)
#
# With no machine named it builds both. Each is built in a Debian 11 root
# of its machine (glibc 2.31, the oldest the archive holds) that it makes
# with debootstrap under build-linux/ once, then reuses; the ARM64 one runs
# under qemu-user (tools/release/emulate-arm64.sh registers it).
# Allegro comes from Debian's source package with the project's patches
# that apply outside Windows, built as a static library without the drivers
# that would need more libraries. The game is built from this checkout's
# files as they are. Before packing, the program's needs are read back: a
# library outside the list of tools/release/portable-needs.sh or a glibc
# symbol newer than its floor fails the build, and so does an ARM64 program
# whose segments are not aligned for 64 KiB pages.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
work=$src/build-linux
release=bullseye
. tools/release/portable-needs.sh
machines=("$@")
[ ${#machines[@]} -gt 0 ] || machines=(x86_64 aarch64)
for machine in "${machines[@]}"; do
  case $machine in
    x86_64 | aarch64) ;;
    *) echo "build-linux.sh: no build for the machine '$machine' (x86_64 or aarch64)" >&2; exit 1 ;;
  esac
done
[ "$(id -u)" -eq 0 ] || { echo "build-linux.sh: run it as root (it builds in a chroot)" >&2; exit 1; }

# patch applies the project's patches to Allegro's source; binutils reads
# the program's needs back and strips it (the aarch64 one its ARM64 program).
deps=(debootstrap patch binutils apt ca-certificates)
[[ " ${machines[*]} " != *" aarch64 "* ]] || deps+=(binutils-aarch64-linux-gnu)
bash tools/install-deps.sh "${deps[@]}"
[[ " ${machines[*]} " != *" aarch64 "* ]] || bash tools/release/emulate-arm64.sh

version=$(bash tools/release/version.sh)
tarball=$(bash allegro/source.sh "$work/apt")

# The checkout is seen in each root at /src (read only), and /proc for the
# compilers; both go when the script ends.
mounted=()
cleanup() {
  local m
  for m in "${mounted[@]}"; do
    umount "$m" 2> /dev/null || umount -l "$m" 2> /dev/null || true
  done
}
trap cleanup EXIT

build_for() {
  local machine=$1 sysroot arch tools jobs
  local name=silo-buster-$version-linux-$machine
  case $machine in
    x86_64)
      sysroot=$work/root arch=amd64 tools=
      jobs=$(( $(nproc) < 2 ? $(nproc) : 2 )) ;;
    aarch64)
      # Its compilers run emulated, several times slower: more of them at once.
      sysroot=$work/root-aarch64 arch=arm64 tools=aarch64-linux-gnu-
      jobs=$(( $(nproc) < 8 ? $(nproc) : 8 )) ;;
  esac

  # --- the build root ------------------------------------------------------------
  # Only the X libraries the program may need have their headers here, so
  # Allegro's build finds no other X extension to link; ALSA's headers serve
  # the game's own output, which loads the library when it plays.
  local packages="g++ cmake make pkg-config libx11-dev libxext-dev libxcb1-dev libasound2-dev"
  if [ "$(cat "$sysroot/.complete" 2> /dev/null)" != "$release $packages" ]; then
    rm -rf "$sysroot"
    . tools/release/debian-archive.sh
    debootstrap --arch="$arch" --variant=minbase "$release" "$sysroot" "$(debian_archive_uri)"
    chroot "$sysroot" apt-get -q update
    # shellcheck disable=SC2086 # one word per package
    chroot "$sysroot" env DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends $packages
    chroot "$sysroot" apt-get clean
    echo "$release $packages" > "$sysroot/.complete"
  fi

  mkdir -p "$sysroot/src" "$sysroot/proc" "$sysroot/build"
  mountpoint -q "$sysroot/proc" || { mount -t proc proc "$sysroot/proc" && mounted+=("$sysroot/proc"); }
  if ! mountpoint -q "$sysroot/src"; then
    mount --bind "$src" "$sysroot/src"
    mounted+=("$sysroot/src")
    mount -o remount,bind,ro "$sysroot/src"
  fi
  in_root() {
    chroot "$sysroot" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LC_ALL=C bash -c "$1"
  }

  # --- Allegro, patched and built as a static library ---------------------------
  # Only the patches that change something outside the Windows port.
  local unix_patches=() p
  for p in allegro/patches/*.patch; do
    grep '^+++ ' "$p" | grep -qv '^+++ b/src/win/' && unix_patches+=("$p")
  done
  local stamp allegro=$sysroot/build/allegro
  stamp=$( (cat "${unix_patches[@]}" "$0"; echo "$tarball") | sha256sum | cut -c1-16)
  if [ "$(cat "$allegro/.stamp" 2> /dev/null)" != "$stamp" ]; then
    rm -rf "$sysroot/build/allegro-src" "$sysroot/build/allegro-build" "$allegro"
    mkdir -p "$sysroot/build/allegro-src"
    tar -xzf "$tarball" -C "$sysroot/build/allegro-src" --strip-components=1 --no-same-owner
    for p in "${unix_patches[@]}"; do
      patch -d "$sysroot/build/allegro-src" -p1 --quiet --forward < "$p"
    done
    # No modules (a static program loads none) and none of the sound drivers
    # that link a library: the game plays through its own ALSA output. The
    # tools give the dat program the project's configuration looks for.
    in_root "cmake -S /build/allegro-src -B /build/allegro-build -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX=/build/allegro -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
      -DSHARED=OFF -DWANT_MODULES=OFF -DWANT_ALSA=OFF -DWANT_JACK=OFF -DWANT_SGIAUDIO=OFF \
      -DWANT_EXAMPLES=OFF -DWANT_TOOLS=ON -DWANT_TESTS=OFF -DWANT_DOCS=OFF \
      -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF -Wno-dev > /dev/null"
    in_root "cmake --build /build/allegro-build -j$jobs > /build/allegro-build.log 2>&1" \
      || { tail -n 30 "$sysroot/build/allegro-build.log"; exit 1; }
    in_root "cmake --install /build/allegro-build > /dev/null"
    echo "$stamp" > "$allegro/.stamp"
  fi

  # --- the game -------------------------------------------------------------------
  in_root "cmake -S /src -B /build/game -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DSILO_ALLEGRO_LINUX=/build/allegro -DALLEGRO_DAT_TOOL=/build/allegro/bin/dat > /dev/null"
  in_root "cmake --build /build/game -j$jobs --target silo-buster silo_install_files"
  local game=$sysroot/build/game

  # --- what the program needs ---------------------------------------------------
  local extra newest
  extra=$(libraries_beyond_needs "$game/silo-buster")
  [ -z "$extra" ] || { echo "build-linux: silo-buster needs libraries a desktop may lack: $extra" >&2; exit 1; }
  newest=$(newest_glibc "${tools}objdump" "$game/silo-buster")
  if ! within_glibc_floor "$newest"; then
    echo "build-linux: silo-buster asks for glibc $newest, newer than $portable_glibc_floor" >&2
    exit 1
  fi
  if [ "$machine" = aarch64 ] && [ -n "$(unaligned_for_64k "$game/silo-buster")" ]; then
    echo "build-linux: silo-buster's segments are not aligned for 64 KiB pages:" >&2
    readelf -lW "$game/silo-buster" | grep LOAD >&2
    exit 1
  fi

  # --- the folder and the tarball -------------------------------------------------
  local stage=$work/stage-$machine/$name size
  rm -rf "$work/stage-$machine"
  mkdir -p "$stage/lib" out
  "${tools}strip" -o "$stage/lib/silo-buster" "$game/silo-buster"
  cp data/graphics.dat data/sounds.dat "$stage/"
  cp LICENSE "$stage/LICENSE.txt"
  sed "s/@PROJECT_VERSION@/$version/g" packaging/linux/README.txt.in > "$stage/README.txt"
  # The Debian package's launcher: this folder's own copy first, else the
  # per-user install that install.sh makes.
  sed -e 's|@SILO_DATA_FROM_LAUNCHER@|.|' -e 's|@SILO_GAME_FROM_LAUNCHER@|lib|' \
    -e 's|@SILO_DATA_INSTALLED@|${XDG_DATA_HOME:-$HOME/.local/share}/silo-buster|' \
    -e 's|@SILO_GAME_INSTALLED@|${XDG_DATA_HOME:-$HOME/.local/share}/silo-buster/lib|' \
    packaging/silo-buster.in > "$stage/silo-buster"
  cp packaging/silo-buster.desktop "$stage/silo-buster.desktop"
  cp packaging/linux/install.sh "$stage/install.sh"
  chmod 0755 "$stage/silo-buster" "$stage/install.sh" "$stage/lib/silo-buster"
  for size in 64 128; do
    mkdir -p "$stage/icons/hicolor/${size}x$size/apps"
    cp "$game/packaging/icons/silo-buster-$size.png" "$stage/icons/hicolor/${size}x$size/apps/silo-buster.png"
  done
  chmod -R u=rwX,go=rX "$stage"
  # The same commit gives the same bytes: its time on every file, no owner.
  local epoch
  epoch=$(bash tools/release/source-date.sh)
  rm -f "out/$name.tar.gz"
  tar --sort=name --mtime="@$epoch" --owner=0 --group=0 --numeric-owner -C "$work/stage-$machine" -cf - "$name" \
    | gzip -9n > "out/$name.tar.gz"
  echo "build-linux: $machine: needs $(needed_libraries "$game/silo-buster" | tr '\n' ' ')and glibc up to $newest"
  echo "wrote out/$name.tar.gz ($(du -k "out/$name.tar.gz" | cut -f1) KiB)"
}

for machine in "${machines[@]}"; do
  build_for "$machine"
done
