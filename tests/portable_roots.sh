#!/usr/bin/env bash
# Proves the portable Linux build on fresh minimal Debian systems that hold
# nothing of the game's: no Allegro, no compiler, only the X client
# libraries and (in one of two copies) ALSA's library.
#
#   bash tests/portable_roots.sh [TARBALL [WORK_DIR]]
#
# as root. TARBALL defaults to out/silo-buster-<version>-linux-MACHINE.tar.gz
# (tools/release/build-linux.sh makes them) for each MACHINE of SILO_MACHINES
# (default: x86_64 aarch64); a TARBALL named is played on the machine its
# name says. WORK_DIR defaults to /var/tmp/silo-portable-check.
# SILO_RELEASES picks the systems (default: bullseye bookworm trixie forky,
# Debian 11, 12, 13 and testing).
# ARM64 roots (named RELEASE-arm64 below) run under qemu-user
# (tools/release/emulate-arm64.sh registers it), with the rig's rand() helper
# built for them (tests/e2e_helpers_aarch64.sh).
# test.sh runs it for Debian 12 on ARM64 alone: it downloads a base system
# per release and machine and takes long. For each release it makes
# WORK_DIR/base-RELEASE once (debootstrap --variant=minbase plus libx11-6,
# libxext6 and libxcb1) and copies it:
#   RELEASE-x      as it is: the game must start, silently, without ALSA
#   RELEASE-sound  with ALSA's libasound2 added
# and unpacks the tarball into /home/player of each. The real-window
# scenarios of tests/e2e run from here (their X server, keys and window
# reads on this machine) against the game in the root, started through its
# launcher by chroot: the title, Exit (status 255), a whole stage 1 played
# by the bot, the selection sound written through the root's ALSA and
# judged whole, the window's name, class and icon, and the one quiet line
# without sound. Then
# install.sh, as the player, must put the menu entry, icons and command in
# place, the installed command must start the game, and --uninstall must
# leave the home as it was before. Scenario output goes to
# WORK_DIR/RELEASE.log; the last lines say what failed.
# Each check reports and the next goes on; the status says whether all held.
set -uo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(bash "$src/tools/release/version.sh")
if [ -n "${1:-}" ]; then
  tarballs=("$(readlink -f "$1")")
else
  tarballs=()
  for machine in ${SILO_MACHINES:-x86_64 aarch64}; do
    tarballs+=("$src/out/silo-buster-$version-linux-$machine.tar.gz")
  done
fi
work=${2:-/var/tmp/silo-portable-check}
releases=${SILO_RELEASES:-bullseye bookworm trixie forky}
[ "$(id -u)" -eq 0 ] || { echo "portable_roots.sh: run it as root" >&2; exit 1; }
for tarball in "${tarballs[@]}"; do
  [ -f "$tarball" ] || { echo "portable_roots.sh: no $tarball (tools/release/build-linux.sh makes it)" >&2; exit 1; }
done
set -e
# The scenarios' needs: their X server and window manager, xprop, the probe
# that draws the expected screens (built here with the host's Allegro).
bash "$src/tools/install-deps.sh" debootstrap xvfb xauth x11-utils openbox python3 python3-pytest desktop-file-utils \
  g++ cmake make pkg-config liballegro4-dev libasound2-dev libx11-dev libxext-dev libxcb1-dev googletest libgtest-dev
mkdir -p "$work"
work=$(cd "$work" && pwd)
for tarball in "${tarballs[@]}"; do
  if [ "${tarball##*-linux-}" = aarch64.tar.gz ]; then
    bash "$src/tools/release/emulate-arm64.sh"
    bash "$src/tests/e2e_helpers_aarch64.sh" "$work/helpers-aarch64"
  fi
done

probe_build=$work/host-build
# The work folder outlives a checkout: a build configured from another one
# would refuse this source.
if [ -f "$probe_build/CMakeCache.txt" ] &&
   ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$src" "$probe_build/CMakeCache.txt"; then
  rm -rf "$probe_build"
fi
cmake -S "$src" -B "$probe_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
cmake --build "$probe_build" -j2 --target e2e_probe e2e_rand_draws silo_install_files silo-buster > /dev/null

. "$src/tools/release/debian-archive.sh"
mirror=$(debian_archive_uri)
set +e

# Scenario sessions live here; bound into each root at the same path, so the
# game there finds the HOME, datafiles and sound file the harness made.
sessions=$work/sessions
mkdir -p "$sessions"

ROOT=
LOG=/dev/null
. "$src/tools/release/chroot-root.sh"
trap unmount_root EXIT

# make_base RELEASE ARCH: WORK_DIR/base-$RELEASE (the root's name) of Debian's
# RELEASE for ARCH (amd64 or arm64), and its copy with ALSA's library.
make_base() {
  local release=$1 arch=$2 base=$work/base-$RELEASE script
  if [ ! -f "$base/.debootstrapped" ]; then
    rm -rf "$base"
    # An older debootstrap knows testing only by the script it shares with sid.
    script=/usr/share/debootstrap/scripts/$release
    [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
    debootstrap --arch="$arch" --variant=minbase "$release" "$base" "$mirror" "$script" || return 1
    touch "$base/.debootstrapped"
  fi
  if [ ! -f "$base/.complete" ]; then
    # A mirror's copy of testing may carry a Release file past its date.
    if chroot "$base" apt-get update 2>&1 | grep -q "is no longer valid"; then
      echo 'Acquire::Check-Valid-Until "false";' > "$base/etc/apt/apt.conf.d/99check-valid-until"
      chroot "$base" apt-get update > /dev/null || return 1
    fi
    chroot "$base" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      libx11-6 libxext6 libxcb1 || return 1
    chroot "$base" apt-get clean
    chroot "$base" useradd -m -s /bin/sh player || return 1
    touch "$base/.complete"
  fi
  # The same with ALSA's library: libasound2t64 from Debian 13 on (testing
  # no longer takes the old name for it).
  local sound=$base-sound alsa=libasound2
  if [ ! -f "$sound/.complete" ]; then
    rm -rf "$sound"
    cp -a "$base" "$sound"
    chroot "$sound" apt-cache show libasound2t64 > /dev/null 2>&1 && alsa=libasound2t64
    chroot "$sound" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
      "$alsa" || return 1
    chroot "$sound" apt-get clean
    touch "$sound/.complete"
  fi
}

# A fresh copy of the base, the tarball unpacked in the player's home.
new_root() {
  ROOT=$work/$1
  copy_root "$2"
  mkdir -p "$ROOT$sessions"
  mount --bind "$sessions" "$ROOT$sessions"
  chroot --userspec=player:player "$ROOT" tar -xzf - -C /home/player < "$tarball"
}

FAILED=0
result() {
  if [ "$1" -eq 0 ]; then
    echo "ok    $RELEASE: $2" | tee -a "$LOG"
  else
    echo "FAIL  $RELEASE: $2" | tee -a "$LOG"
    FAILED=1
  fi
}

# The scenarios, with PROGRAM (a path in the root) started as the game and
# the datafiles of FOLDER (in the root) as those expected.
scenarios() {
  local program=$1 folder=$2 status=0
  shift 2
  local wrapper=$sessions/game-$RELEASE
  # The scenarios preload their rand() helper by its host path: the root gets
  # it at the same path.
  mkdir -p "$ROOT$helpers"
  cp "$helpers/libe2e_rand_draws.so" "$ROOT$helpers/"
  printf '#!/bin/sh\nexec chroot %q %q\n' "$ROOT" "$program" > "$wrapper"
  chmod 0755 "$wrapper"
  echo "## $program: $*" >> "$LOG"
  TMPDIR=$sessions bash "$src/tests/pytest.sh" -q "$src/tests/e2e" --build-dir "$probe_build" \
    --data-dir "$ROOT$folder" --artifacts "$work/artifacts-$RELEASE" --game "$wrapper" \
    --game-helpers "$helpers" $(printf -- '--scenario %s ' "$@") \
    >> "$LOG" 2>&1 || status=$?
  kill_in_root
  result $status "$program: $*"
}

# What the player's home holds: every path, its kind, mode and size.
home_listing() {
  (cd "$ROOT/home/player" && find . -type f -printf '%p %m %s\n' && find . ! -type f -printf '%p %y %m %l\n') | sort
}

in_root_as_player() {
  chroot --userspec=player:player "$ROOT" env -i HOME=/home/player PATH=/usr/bin:/bin sh -c "cd && $1" \
    >> "$LOG" 2>&1
}

# check_release RELEASE TARBALL: the tarball in RELEASE's roots of the
# machine its name says.
check_release() {
  tarball=$2
  name=$(basename "$tarball" .tar.gz)
  local arch=amd64
  RELEASE=$1 helpers=$probe_build/tests/e2e
  if [ "${name##*-linux-}" = aarch64 ]; then
    arch=arm64 RELEASE=$1-arm64 helpers=$work/helpers-aarch64
  fi
  LOG=$work/$RELEASE.log
  : > "$LOG"
  make_base "$1" "$arch" >> "$LOG" 2>&1 || { result 1 "base system made"; return; }
  local base=$work/base-$RELEASE unpacked=/home/player/$name
  local launcher=$unpacked/silo-buster

  # Without ALSA: the game starts all the same, and says once it is silent.
  new_root "$RELEASE-x" "$base"
  ! chroot "$ROOT" sh -c 'ldconfig -p | grep -q libasound.so.2'
  result $? "no ALSA library in the root"
  [ -z "$(find "$ROOT/usr" "$ROOT/lib"* -name 'liballeg*' -o -name 'alleg*.so' 2> /dev/null)" ] \
    && [ ! -e "$ROOT/usr/bin/gcc" ] && [ ! -e "$ROOT/usr/bin/cc" ]
  result $? "no Allegro and no compiler in the root"
  scenarios "$launcher" "$unpacked" silent-no-asoundrc exit-from-title
  unmount_root

  # With ALSA's library.
  new_root "$RELEASE-sound" "$base-sound"
  scenarios "$launcher" "$unpacked" title-screen exit-from-title bot-stage-1 selection-sound silent-sound-device-nowhere \
    window-name-class-icon

  # install.sh and --uninstall, as the player.
  local before after entry=$ROOT/home/player/.local/share/applications/silo-buster.desktop
  before=$(home_listing)
  in_root_as_player "$name/install.sh"
  result $? "install.sh"
  [ -L "$ROOT/home/player/.local/bin/silo-buster" ] \
    && [ -f "$ROOT/home/player/.local/share/silo-buster/lib/silo-buster" ] \
    && [ -f "$ROOT/home/player/.local/share/icons/hicolor/64x64/apps/silo-buster.png" ] \
    && [ -f "$ROOT/home/player/.local/share/icons/hicolor/128x128/apps/silo-buster.png" ] \
    && grep -qx 'Exec="/home/player/.local/share/silo-buster/silo-buster"' "$entry" \
    && grep -qx 'StartupWMClass=Silo Buster' "$entry" \
    && desktop-file-validate "$entry" >> "$LOG" 2>&1
  result $? "install.sh put the command, the game, the icons and a valid menu entry in place"
  # The unpacked folder goes: the installed game runs on its own.
  mv "$ROOT/home/player/$name" "$ROOT/home/player/.unpacked"
  scenarios /home/player/.local/bin/silo-buster /home/player/.local/share/silo-buster exit-from-title
  mv "$ROOT/home/player/.unpacked" "$ROOT/home/player/$name"
  in_root_as_player ".local/share/silo-buster/install.sh --uninstall"
  result $? "install.sh --uninstall"
  after=$(home_listing)
  [ "$before" = "$after" ]
  result $? "the home after --uninstall is as it was before install.sh"
  [ "$before" = "$after" ] || diff <(echo "$before") <(echo "$after") >> "$LOG" || true
  unmount_root
}

for tarball in "${tarballs[@]}"; do
  for release in $releases; do
    check_release "$release" "$tarball"
  done
done
if [ "$FAILED" -ne 0 ]; then
  echo "portable_roots.sh: some checks failed; see $work/<release>.log and $work/artifacts-<release>/"
  exit 1
fi
echo "portable_roots.sh: $(for t in "${tarballs[@]}"; do basename "$t"; done | tr '\n' ' ')passed on: $releases"
