#!/usr/bin/env bash
# Tries the routes of the README and docs/building.md on fresh minimal Debian
# systems, as a new player would: play.sh, test.sh, the Debian package and
# the CMake install.
#
#   bash tests/minimal_roots.sh [RELEASE [WORK_DIR]]
#
# as root. RELEASE is bookworm (Debian 12, the default), trixie (Debian 13) or
# forky (testing); WORK_DIR defaults to /var/tmp/silo-minimal-root.
# Not part of test.sh: it downloads a base system and every package, and takes
# long. It makes WORK_DIR/base-RELEASE once with debootstrap --variant=minbase
# (plus sudo, git and ca-certificates) and copies it for each order tried:
#   player: as a user with sudo: play.sh, the CMake route, the package route
#   root:   as root: the package route first, then test.sh, a scenario by
#           name, play.sh and the CMake route
# The committed HEAD of this checkout is cloned into each root. The game gets
# an X server of the host (the routes' own display would need packages the
# routes install), reached through its abstract socket: the host's
# /tmp/.X11-unix is not shared, so the roots' own X servers cannot replace its
# socket files. A helper picks Exit on the game's title, so a route that
# starts the game passes when the game shows its title and ends with status
# 255. SILO_ORDERS (default "player root") picks the orders tried.
# Every command's output goes to WORK_DIR/<order>-RELEASE.log; the last lines
# say which route failed. Each route has a time limit (SILO_ROUTE_MINUTES,
# default 30; test.sh four times that); whatever a route leaves running in
# the root is killed by its PID, and the mounts go with the script.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
release=${1:-bookworm}
case "$release" in
bookworm | trixie | forky) ;;
*) echo "minimal_roots.sh: release $release: bookworm, trixie or forky" >&2; exit 1 ;;
esac
work=${2:-/var/tmp/silo-minimal-root}
route_minutes=${SILO_ROUTE_MINUTES:-30}
[ "$(id -u)" -eq 0 ] || { echo "minimal_roots.sh: run it as root" >&2; exit 1; }
bash "$src/tools/install-deps.sh" debootstrap git xvfb xdotool
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The Debian archive this machine uses.
. "$src/tools/release/debian-archive.sh"
mirror=$(debian_archive_uri)

base=$work/base-$release
if [ ! -f "$base/.complete" ]; then
  rm -rf "$base"
  # An older debootstrap knows testing only by the script it shares with sid.
  script=/usr/share/debootstrap/scripts/$release
  [ -e "$script" ] || script=/usr/share/debootstrap/scripts/sid
  debootstrap --variant=minbase --include=sudo,git,ca-certificates "$release" "$base" "$mirror" "$script"
  # A mirror's copy of testing may carry a Release file past its date,
  # which apt then refuses.
  if chroot "$base" apt-get update 2>&1 | grep -q "is no longer valid"; then
    echo 'Acquire::Check-Valid-Until "false";' > "$base/etc/apt/apt.conf.d/99check-valid-until"
    echo "minimal_roots.sh: $release's Release file has expired on $mirror; apt told to accept it"
  fi
  touch "$base/.complete"
fi

XVFB_PID=
ROOT=
LOG=/dev/null
. "$src/tools/release/chroot-root.sh"
cleanup() {
  unmount_root
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2> /dev/null
  return 0
}
trap cleanup EXIT

# The host's X server for the games the routes start.
fd_file=$work/display
: > "$fd_file"
# -noreset: the exit helper connects often, and a server resetting after
# each last client would refuse the game now and then.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$fd_file" 2> "$work/xvfb.log" &
XVFB_PID=$!
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
display=":$(head -n1 "$fd_file")"

# A fresh copy of the base, with the checkout cloned into /home/player.
new_root() {
  ROOT=$work/$1
  copy_root "$base"
  cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2> /dev/null || true
  # The certificate authorities this machine adds to Debian's (a proxy of
  # its network's, say): npm reaches its registry through the same network.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" > /dev/null; then
    cp /usr/local/share/ca-certificates/*.crt "$ROOT/usr/local/share/ca-certificates/"
    chroot "$ROOT" update-ca-certificates > /dev/null
  fi
  chroot "$ROOT" useradd -m -s /bin/bash player
  echo 'player ALL=(ALL) NOPASSWD: ALL' > "$ROOT/etc/sudoers.d/player"
  git clone -q --no-hardlinks --branch "$(git -C "$src" rev-parse --abbrev-ref HEAD)" "$src" \
    "$ROOT/home/player/silo-buster"
  chroot "$ROOT" chown -R player:player /home/player/silo-buster
}

# Runs a command line in the checkout as USER, through a login shell (so root
# gets root's PATH), with no standard input; its status.
in_root() {
  local user=$1 line=$2 minutes=$route_minutes
  [[ "$line" == *test.sh* ]] && minutes=$((route_minutes * 4))
  echo "## $user: $line" >> "$LOG"
  local status=0
  timeout --kill-after=30 "$((minutes * 60))" \
    chroot "$ROOT" su - "$user" -c "cd /home/player/silo-buster && DISPLAY=$display $line" \
    < /dev/null >> "$LOG" 2>&1 || status=$?
  [ $status -eq 124 ] && echo "## timed out after $minutes minutes" >> "$LOG"
  kill_in_root
  return $status
}

# Ends the game through its title's Exit once its window shows: ESC leads
# back to the title from the menus and from play, SPACE from an end screen,
# DOWN puts the cursor on Exit, ENTER takes it. Repeated until the window is
# gone: on a busy machine the game may still be loading when the first keys
# come.
pick_exit_when_shown() {
  local win= key
  for _ in $(seq 3000); do
    win=$(DISPLAY=$display xdotool search --name '^Silo Buster$' 2> /dev/null | head -n1) || true
    [ -n "$win" ] && break
    sleep 0.2
  done
  [ -n "$win" ] || return 0
  for _ in $(seq 60); do
    sleep 1
    DISPLAY=$display xdotool search --name '^Silo Buster$' > /dev/null 2>&1 || return 0
    DISPLAY=$display xdotool mousemove --window "$win" 320 240 || true
    for key in Escape space Down Return; do
      DISPLAY=$display xdotool keydown "$key" || true
      sleep 0.2
      DISPLAY=$display xdotool keyup "$key" || true
      sleep 0.3
    done
  done
}

FAILED=0
route() {
  local what=$1 user=$2 line=$3 want=$4 status=0
  # Whatever starts the game, expected or not, is not left waiting.
  pick_exit_when_shown &
  local helper=$!
  in_root "$user" "$line" || status=$?
  kill "$helper" 2> /dev/null || true
  wait "$helper" 2> /dev/null || true
  if [ "$status" -eq "$want" ]; then
    echo "ok    $release/$ORDER/$user: $what (status $status)" | tee -a "$LOG"
  else
    echo "FAIL  $release/$ORDER/$user: $what: status $status, expected $want" | tee -a "$LOG"
    FAILED=1
  fi
}

# A page's command block (its indented lines from a line starting with START
# to one starting with END), line by line, as written.
doc_block() {
  sed -n "/^$2/,/^$3/p" "$src/$1" | sed -n 's/^    //p'
}
# Each command of the block as a route; a block that is not there (the page
# was rewritten) fails, so a route is never skipped unseen.
doc_route() {
  local what=$1 user=$2 page=$3 start=$4 end=$5 line found=0
  while IFS= read -r line; do
    found=1
    case "$line" in
    *"apt install"*) line="yes | $line" ;; # apt asks before it installs
    esac
    if [[ "$line" == *games/silo-buster* || "$line" == silo-buster* ]]; then
      route "$what: $line" "$user" "$line" 255
    else
      route "$what: $line" "$user" "$line" 0
    fi
  done < <(doc_block "$page" "$start" "$end")
  if [ "$found" -eq 0 ]; then
    echo "FAIL  $release/$ORDER/$user: $what: no commands from '$start' to '$end' in $page" | tee -a "$LOG"
    FAILED=1
  fi
}

orders=" ${SILO_ORDERS:-player root} "

if [[ "$orders" == *" player "* ]]; then
ORDER=player
LOG=$work/player-$release.log
: > "$LOG"
new_root "player-$release"
route "play.sh" player "bash play.sh" 255
doc_route "CMake route" player docs/building.md "## With CMake" "Either way"
doc_route "package route" player docs/building.md "## The Debian package" '`build-deb.sh`'
unmount_root
fi

if [[ "$orders" == *" root "* ]]; then
ORDER=root
LOG=$work/root-$release.log
: > "$LOG"
new_root "root-$release"
chown -R root:root "$ROOT/home/player/silo-buster"
route "package built first" root "bash packaging/build-deb.sh" 0
route "package installed" root "yes | apt install ./out/silo-buster_*_amd64.deb" 0
route "silo-buster is not on root's PATH" root "silo-buster" 127
route "installed game started as the README says" root "/usr/games/silo-buster" 255
route "test.sh as CI runs it" root "CI=true bash test.sh" 0
route "one scenario by name" root "cd build && ctest -R e2e.bot-stage-1 -V" 0
route "play.sh after test.sh" root "bash play.sh" 255
route "test build kept its tests" root "cd build && ctest -N | grep -q 'Total Tests: [1-9]'" 0
doc_route "CMake route" root docs/building.md "## With CMake" "Either way"
unmount_root
fi

if [ "$FAILED" -ne 0 ]; then
  echo "some routes failed; see $work/player-$release.log and $work/root-$release.log"
  exit 1
fi
echo "every route worked on $release"
