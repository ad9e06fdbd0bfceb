#!/usr/bin/env bash
# The Debian package, checked as a player gets it.
#
#   package_test.sh build CPACK BUILD_DIR OUT_DIR VERSION   makes OUT_DIR/silo-buster_VERSION_amd64.deb
#   package_test.sh lintian OUT_DIR [ARCH]                   no lintian errors
#   package_test.sh smoke OUT_DIR                            unpack (and, in CI as root, install),
#                                                            then play through the launcher
#   package_test.sh smoke OUT_DIR arm64                      unpack, then (as root) install with apt
#                                                            in a fresh Debian 12 arm64 root under
#                                                            qemu, play there and remove
#   package_test.sh build-deps SOURCE_DIR                    packaging/build-deb.sh installs every
#                                                            tool its build runs
#   package_test.sh reproducible SOURCE_DIR WORK_DIR [ARCH]  two runs of packaging/build-deb.sh, in
#                                                            different folders, give the same bytes;
#                                                            the first's package is kept in
#                                                            WORK_DIR/out-1
#   package_test.sh same-files OUT_DIR                       each package there holds the paths the
#                                                            amd64 one does
#
# ARCH defaults to amd64. smoke starts its own Xvfb, runs the installed
# launcher from an unrelated folder, waits for the title screen, chooses Exit
# with DOWN then ENTER and expects exit status 255. Every wait is bounded
# (ten times longer under qemu); whatever it started is ended when it stops.
set -uo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

the_deb() {
    local arch=${2:-amd64}
    local debs=("$1"/silo-buster_*_"$arch".deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one silo-buster_*_$arch.deb in $1"
    echo "${debs[0]}"
}

build() {
    local cpack=$1 build_dir=$2 out=$3 version=$4
    rm -rf "$out" && mkdir -p "$out" || fail "cannot make $out"
    "$cpack" -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 ||
        { cat "$out/cpack.log"; fail "cpack failed"; }
    local deb
    deb=$(the_deb "$out") || exit 1
    [ "$(basename "$deb")" = "silo-buster_${version}_amd64.deb" ] || fail "unexpected package name $deb"
    dpkg-deb -I "$deb"
    [ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "section is not games"
    dpkg-deb -f "$deb" Depends | grep -q 'liballegro4\.4' || fail "Depends lacks the Allegro 4.4 runtime"
    [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
    echo "built $deb"
}

run_lintian() {
    command -v lintian > /dev/null || fail "lintian is not installed (bash test.sh installs it)"
    local deb out status
    deb=$(the_deb "$1" "${2:-}") || exit 1
    # Errors fail; warnings and notes are shown for whoever reads the log.
    out=$(lintian --fail-on error --display-info "$deb" 2>&1)
    status=$?
    printf '%s\n' "$out" | grep -v 'running with root privileges'
    [ "$status" -eq 0 ] || fail "lintian reports errors"
    echo "lintian: no errors"
}

# Checks the files a player gets below ROOT (an unpacked or installed tree).
check_layout() {
    local root=$1
    [ -x "$root/usr/games/silo-buster" ] || fail "no launcher at /usr/games/silo-buster"
    local game=$root/usr/lib/games/silo-buster/silo-buster
    [ -x "$game" ] || fail "no program at /usr/lib/games/silo-buster"
    readelf -S "$game" | grep -q '\.symtab' && fail "program is not stripped"
    local f
    for f in share/games/silo-buster/graphics.dat share/games/silo-buster/sounds.dat \
        share/doc/silo-buster/copyright share/doc/silo-buster/changelog.gz \
        share/applications/silo-buster.desktop share/man/man6/silo-buster.6.gz; do
        [ -s "$root/usr/$f" ] || fail "missing /usr/$f"
    done
    grep -qx 'Categories=Game;ArcadeGame;' "$root/usr/share/applications/silo-buster.desktop" ||
        fail "desktop entry lacks its categories"
    grep -qx 'Icon=silo-buster' "$root/usr/share/applications/silo-buster.desktop" ||
        fail "desktop entry names another icon"
    local size icon
    for size in 64 128; do
        icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/silo-buster.png
        [ "$(identify -format '%m %wx%h' "$icon" 2>/dev/null)" = "PNG ${size}x${size}" ] ||
            fail "icon $icon is not a ${size}x${size} PNG"
    done
    # Installed for real, the folder also holds other packages' metainfo: ours
    # is the one that launches our desktop entry.
    local metainfo
    metainfo=$(grep -l '<launchable type="desktop-id">silo-buster.desktop</launchable>' \
        "$root"/usr/share/metainfo/*.xml 2> /dev/null) || fail "no AppStream metainfo in /usr/share/metainfo"
    [ "$(wc -l <<< "$metainfo")" -eq 1 ] || fail "more than one metainfo launches silo-buster.desktop"
    command -v appstreamcli > /dev/null || fail "appstreamcli is not installed (bash test.sh installs it)"
    appstreamcli validate --pedantic --no-net "$metainfo" || fail "the AppStream metainfo is not valid"
    zcat "$root/usr/share/man/man6/silo-buster.6.gz" | grep -q '^\.SH EXIT STATUS' ||
        fail "manual page lacks its exit statuses"
    grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/' \
        "$root/usr/share/doc/silo-buster/copyright" || fail "copyright is not machine-readable"
}

XVFB_PID=
GAME_PID=
WORK=
# How many times longer than natively every wait for the game may last.
SLOW=1
stop_game() {
    # The game by its clean path (TERM is its close request) while its X
    # server still runs; SIGKILL only when that does not end it.
    if [ -n "$GAME_PID" ] && kill -TERM "$GAME_PID" 2> /dev/null; then
        wait_for $((100 * SLOW)) eval '! kill -0 "$GAME_PID" 2> /dev/null' || kill -KILL "$GAME_PID" 2> /dev/null
    fi
    GAME_PID=
}
cleanup() {
    stop_game
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2> /dev/null
    # Never delete through a mount a root left.
    [ -n "$WORK" ] && ! grep -q " $WORK/" /proc/mounts && rm -rf "$WORK"
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
    local tenths=$1
    shift
    while ! "$@"; do
        tenths=$((tenths - 1))
        [ "$tenths" -gt 0 ] || return 1
        sleep 0.1
    done
}

start_xvfb() {
    local fd_file=$WORK/display
    : > "$fd_file"
    # -noreset: by default the server resets when its last client leaves, and
    # a game connecting during that reset is refused ("the X display :0
    # cannot be used"), as between the two games here; a desktop's server
    # does not.
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$fd_file" 2> "$WORK/xvfb.log" &
    XVFB_PID=$!
    wait_for 100 test -s "$fd_file" || { cat "$WORK/xvfb.log"; fail "Xvfb gave no display"; }
    export DISPLAY=":$(head -n1 "$fd_file")"
}

# The game's window, or nothing.
game_window() {
    xdotool search --classname silo-buster 2> /dev/null | head -n1
}

# True when the title menu's panel (300x130 at 160,220) is not black.
title_shown() {
    local win=$1 mean
    mean=$(import -window "$win" -crop 300x130+160+220 +repage -format '%[fx:mean]' info: 2> /dev/null) ||
        return 1
    awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }'
}

press() {
    xdotool keydown "$1"
    sleep 0.15
    xdotool keyup "$1"
    sleep 0.1
}

# Starts LAUNCHER from an unrelated folder and chooses Exit on the title.
play_exit() {
    local launcher=$1 away=$WORK/elsewhere
    mkdir -p "$away"
    (cd "$away" && exec "$launcher") > "$WORK/game.log" 2>&1 &
    GAME_PID=$!
    local win=
    wait_for $((150 * SLOW)) eval 'win=$(game_window); [ -n "$win" ]' ||
        { cat "$WORK/game.log"; xwininfo -root -tree; fail "no game window from $launcher"; }
    wait_for $((100 * SLOW)) title_shown "$win" ||
        { cat "$WORK/game.log"; xwininfo -root -tree; fail "the title screen did not appear"; }
    echo "title screen shown by $launcher"
    # Keys go where the pointer is when no window manager sets the focus.
    xdotool mousemove --window "$win" 320 240
    press Down
    press Return
    wait_for $((100 * SLOW)) eval '! kill -0 "$GAME_PID" 2> /dev/null' || fail "the game did not end after Exit"
    local pid=$GAME_PID
    wait "$GAME_PID"
    local status=$?
    GAME_PID=
    [ "$status" -eq 255 ] || { cat "$WORK/game.log"; fail "exit status $status after Exit, not 255"; }
    echo "Exit on the title ended the game with status 255"
    # Shared memory the game made (ipcs -m -p: shmid owner cpid lpid) must be gone.
    local left
    left=$(ipcs -m -p | awk -v pid="$pid" '$3 == pid { print $1 }')
    [ -z "$left" ] || { ipcrm $(printf -- '-m %s ' $left); fail "the game left shared memory $left"; }
}

# Without a display the game's own failure status comes through LAUNCHER.
no_display() {
    local status
    (cd / && env -u DISPLAY "$@") > "$WORK/nodisplay.log" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "without a display the launcher gave $status, not the game's 1"
    grep -q 'silo-buster: cannot start' "$WORK/nodisplay.log" || fail "no start-up message without a display"
}

# The package installed with apt (its dependencies from the archive) in a
# fresh copy of a bare Debian 12 arm64 root, played there on this machine's
# X server (reached through its abstract socket) and removed again.
smoke_arm64() {
    local deb=$1 src
    src=$(cd "$(dirname "$0")/.." && pwd)
    [ "$(id -u)" -eq 0 ] || fail "the arm64 package is installed in a chroot: run it as root"
    SLOW=10
    . "$src/tools/release/arm64-root.sh"
    arm64_root "$src/build-arm64/bare" || fail "no Debian 12 arm64 root"
    ROOT=$WORK/arm64-root
    LOG=/dev/null
    . "$src/tools/release/chroot-root.sh"
    # The game first, by its clean path, then the root's mounts, then the rest.
    trap 'stop_game; unmount_root; cleanup' EXIT
    copy_root "$src/build-arm64/bare"
    cp /etc/resolv.conf "$ROOT/etc/resolv.conf" 2> /dev/null || true
    cp "$deb" "$ROOT/tmp/"
    local in_root=(chroot "$ROOT" env DEBIAN_FRONTEND=noninteractive)
    timeout 900 "${in_root[@]}" apt-get -q update > "$WORK/apt.log" 2>&1 &&
        timeout 1800 "${in_root[@]}" apt-get -q install -y --no-install-recommends "/tmp/$(basename "$deb")" \
            >> "$WORK/apt.log" 2>&1 || { tail -n 30 "$WORK/apt.log"; fail "apt could not install $deb"; }
    check_layout "$ROOT"
    echo "installed in a Debian 12 arm64 root"

    no_display chroot "$ROOT" /usr/games/silo-buster
    start_xvfb
    printf '#!/bin/sh\nexec chroot %q /usr/games/silo-buster\n' "$ROOT" > "$WORK/in-root"
    chmod 0755 "$WORK/in-root"
    play_exit "$WORK/in-root"

    timeout 600 "${in_root[@]}" dpkg -r silo-buster > "$WORK/remove.log" 2>&1 ||
        { cat "$WORK/remove.log"; fail "dpkg -r failed"; }
    local left
    for left in /usr/games/silo-buster /usr/lib/games/silo-buster /usr/share/games/silo-buster; do
        [ ! -e "$ROOT$left" ] || fail "$left left after dpkg -r"
    done
    echo "installed, played and removed in a Debian 12 arm64 root"
}

smoke() {
    local arch=${2:-amd64} deb
    deb=$(the_deb "$1" "$arch") || exit 1
    WORK=$(mktemp -d)
    trap cleanup EXIT

    local root=$WORK/root
    dpkg -x "$deb" "$root" || fail "dpkg -x failed"
    check_layout "$root"
    echo "unpacked layout complete"
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        smoke_arm64 "$deb"
        return
    fi

    no_display "$root/usr/games/silo-buster"

    start_xvfb
    play_exit "$root/usr/games/silo-buster"

    # A real install only on a throwaway machine, and never over one already there.
    if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
        if dpkg-query -W -f='${Status}' silo-buster 2> /dev/null | grep -q 'install ok installed'; then
            echo "silo-buster is already installed here: real install not tried"
            return 0
        fi
        dpkg -i "$deb" || fail "dpkg -i failed"
        trap 'dpkg -r silo-buster > /dev/null 2>&1; cleanup' EXIT
        check_layout /
        local launcher
        launcher=$(PATH=$PATH:/usr/games command -v silo-buster) || fail "silo-buster is not on PATH"
        play_exit "$launcher"
        dpkg -r silo-buster || fail "dpkg -r failed"
        trap cleanup EXIT
        [ ! -e /usr/games/silo-buster ] && [ ! -e /usr/share/games/silo-buster ] ||
            fail "files left after dpkg -r"
        echo "installed, played and removed with dpkg"
    fi
}

# The tools the package build runs, each from a package build-deb.sh installs
# (or one such a package depends on) or one every Debian system has.
# (dpkg-shlibdeps runs file; a machine with lintian has it anyway, a minimal
# one does not.)
build_deps() {
    local script=$1/packaging/build-deb.sh listed tool path pkg
    listed=$(sed -n 's/^build_packages="\(.*\)"$/\1/p' "$script")
    [ -n "$listed" ] || fail "no build_packages line in $script"
    # shellcheck disable=SC2086
    listed=" $listed $(dpkg-query -W -f='${Depends}, ${Pre-Depends}, ' $listed |
        sed -e 's/([^)]*)//g' -e 's/:any//g' | tr ',|' '  ') "
    for tool in g++ cmake cpack make pkg-config dpkg-buildflags dpkg-shlibdeps file gzip; do
        path=$(command -v "$tool") || fail "$tool is not installed"
        pkg=$(dpkg -S "$path" 2> /dev/null | head -n1 | cut -d: -f1) || true
        # With merged /usr, dpkg knows some tools by their /bin path.
        [ -n "$pkg" ] || pkg=$(dpkg -S "/bin/$tool" 2> /dev/null | head -n1 | cut -d: -f1) || true
        [ -n "$pkg" ] || fail "no package owns $path"
        if [[ "$listed" == *" $pkg "* ]] ||
            [ "$(dpkg-query -W -f='${Essential}' "$pkg")" = yes ]; then
            echo "$tool: from $pkg"
        else
            fail "build-deb.sh runs $tool from $pkg but does not install $pkg"
        fi
    done
}

reproducible() {
    local src=$1 work=$2 arch=${3:-amd64} i
    rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
    for i in 1 2; do
        SILO_DEB_ARCH=$arch SILO_DEB_BUILD_DIR="$work/build-$i" SILO_DEB_OUT_DIR="$work/out-$i" \
            timeout 1800 bash "$src/packaging/build-deb.sh" > "$work/build-$i.log" 2>&1 ||
            { tail -n 30 "$work/build-$i.log"; fail "build-deb.sh failed (run $i)"; }
    done
    local first second
    first=$(the_deb "$work/out-1" "$arch") && second=$(the_deb "$work/out-2" "$arch") || exit 1
    if ! cmp "$first" "$second"; then
        mkdir -p "$work/1" "$work/2"
        dpkg-deb -R "$first" "$work/1" && dpkg-deb -R "$second" "$work/2"
        diff -r "$work/1" "$work/2"
        fail "two builds of the same commit differ"
    fi
    echo "two builds, same bytes: $(sha256sum < "$first")"
    rm -rf "$work/build-1" "$work/build-2" "$work/out-2" "$work"/build-?.log
}

# The paths (not the bytes) of a package are the same on every architecture.
same_files() {
    local amd64 deb listed=0
    amd64=$(the_deb "$1" amd64) || exit 1
    for deb in "$1"/silo-buster_*.deb; do
        [ "$deb" = "$amd64" ] && continue
        listed=$((listed + 1))
        diff <(dpkg-deb -c "$amd64" | awk '{ print $1, $6 }') <(dpkg-deb -c "$deb" | awk '{ print $1, $6 }') ||
            fail "$(basename "$deb") holds other paths than $(basename "$amd64")"
        echo "$(basename "$deb"): the same $(dpkg-deb -c "$deb" | wc -l) paths and modes as $(basename "$amd64")"
    done
    [ "$listed" -gt 0 ] || fail "no package beside $(basename "$amd64") in $1"
}

case "${1:-}" in
build) build "$2" "$3" "$4" "$5" ;;
lintian) run_lintian "$2" "${3:-}" ;;
smoke) smoke "$2" "${3:-}" ;;
build-deps) build_deps "$2" ;;
reproducible) reproducible "$2" "$3" "${4:-}" ;;
same-files) same_files "$2" ;;
*) fail "usage: package_test.sh build|lintian|smoke|build-deps|reproducible|same-files ..." ;;
esac
