#!/usr/bin/env bash
# The portable Linux build's tarball (tools/release/build-linux.sh), checked as a
# player gets it:
#
#   portable_test.sh TARBALL BUILD_DIR [ROOT]
#
#   contents  exactly the files a player needs, the programs executable
#   needs     the program asks the dynamic linker for glibc's libraries,
#             libX11, libXext and libxcb only (no Allegro, no ALSA, no
#             libstdc++), and glibc for nothing newer than 2.31
#   machine   the program is built for the machine the tarball's name says
#             (linux-x86_64 or linux-aarch64); an ARM64 one has every load
#             segment aligned to 64 KiB, so kernels with 4, 16 and 64 KiB
#             pages all load it
#   start     unpacked into a fresh folder, its launcher started from
#             another folder shows the title in a real window and Exit ends
#             it with status 255 (the exit-from-title scenario of tests/e2e,
#             whose probe comes from BUILD_DIR); an ARM64 game runs under
#             qemu-user (tools/release/emulate-arm64.sh registers it, as root)
#             with the rig's rand() helper built for it, and takes its
#             libraries from ROOT, an ARM64 Debian 11 root (by default the one
#             tools/release/build-linux.sh built it in, whose glibc is the floor)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tools/release/portable-needs.sh"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

tarball=$(readlink -f "${1:?usage: portable_test.sh TARBALL BUILD_DIR}")
build_dir=$(readlink -f "${2:?usage: portable_test.sh TARBALL BUILD_DIR}")
name=$(basename "$tarball" .tar.gz)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- contents ----------------------------------------------------------------
expected="$name/
$name/LICENSE.txt
$name/README.txt
$name/graphics.dat
$name/icons/
$name/icons/hicolor/
$name/icons/hicolor/128x128/
$name/icons/hicolor/128x128/apps/
$name/icons/hicolor/128x128/apps/silo-buster.png
$name/icons/hicolor/64x64/
$name/icons/hicolor/64x64/apps/
$name/icons/hicolor/64x64/apps/silo-buster.png
$name/install.sh
$name/lib/
$name/lib/silo-buster
$name/silo-buster
$name/silo-buster.desktop
$name/sounds.dat"
listed=$(tar -tzf "$tarball" | sort) || fail "cannot list $tarball"
[ "$listed" = "$expected" ] || fail "the tarball holds other files than expected: $(diff <(echo "$expected") <(echo "$listed"))"
tar -xzf "$tarball" -C "$work" || fail "cannot unpack $tarball"
folder=$work/$name
for f in silo-buster install.sh lib/silo-buster; do
    [ -x "$folder/$f" ] || fail "$f is not executable"
done
cmp -s "$folder/graphics.dat" "$here/../data/graphics.dat" && cmp -s "$folder/sounds.dat" "$here/../data/sounds.dat" ||
    fail "the datafiles are not the project's"
grep -qx 'StartupWMClass=Silo Buster' "$folder/silo-buster.desktop" || fail "the desktop entry lacks the window's class"
echo "ok: contents"

# --- needs ---------------------------------------------------------------------
program=$folder/lib/silo-buster
needed=$(needed_libraries "$program")
[ -n "$needed" ] || fail "readelf found no needed libraries in $program"
extra=$(libraries_beyond_needs "$program")
[ -z "$extra" ] || fail "the program needs more than glibc and the X client libraries: $extra"
newest=$(newest_glibc objdump "$program")
[ -n "$newest" ] || fail "objdump found no glibc symbol versions in $program"
within_glibc_floor "$newest" || fail "the program asks for glibc $newest, newer than $portable_glibc_floor"
# The program's own ALSA calls must not be offered to the libraries it
# loads: ALSA's plugins would call them instead of ALSA's.
! objdump -T "$program" | grep -q ' snd_' || fail "the program exports ALSA's names"
echo "ok: needs $(echo "$needed" | tr '\n' ' ')and glibc up to $newest"

# --- machine -------------------------------------------------------------------
machine=${name##*-linux-}
case $machine in
    x86_64) elf_machine="Advanced Micro Devices X86-64" ;;
    aarch64) elf_machine=AArch64 ;;
    *) fail "the tarball's name says no machine this test knows: $machine" ;;
esac
built_for=$(readelf -h "$program" | sed -n 's/^ *Machine: *//p')
[ "$built_for" = "$elf_machine" ] || fail "the program is built for $built_for, not $machine"
loads=$(readelf -lW "$program" | awk '$1 == "LOAD"')
[ -n "$loads" ] || fail "readelf found no load segments in $program"
if [ "$machine" = aarch64 ]; then
    unaligned=$(unaligned_for_64k "$program")
    [ -z "$unaligned" ] || fail "load segments not aligned to 64 KiB, which 16 and 64 KiB page kernels refuse: $unaligned"
fi
echo "ok: built for $machine, $(echo "$loads" | wc -l) load segments aligned to $(echo "$loads" | awk '{ print $NF }' | sort -u | tr '\n' ' ')"

# --- start -------------------------------------------------------------------------
# Started from another folder, as a shortcut or a terminal elsewhere would.
printf '#!/bin/sh\ncd / && exec %q\n' "$folder/silo-buster" > "$work/from-elsewhere"
chmod 0755 "$work/from-elsewhere"
game=$work/from-elsewhere
helpers=()
if [ "$machine" != "$(uname -m)" ]; then
    [ "$machine" = aarch64 ] || fail "no way to run a $machine game on this $(uname -m) machine"
    [ -e /proc/sys/fs/binfmt_misc/qemu-aarch64 ] || fail "this machine runs no ARM64 program: tools/release/emulate-arm64.sh registers qemu-user (as root)"
    root=$(readlink -f "${3:-$here/../build-linux/root-aarch64}")
    [ -e "$root/lib/ld-linux-aarch64.so.1" ] || fail "$root is no ARM64 root to take the game's libraries from"
    bash "$here/e2e_helpers_aarch64.sh" "$work/helpers" || fail "the rand() helper was not built for $machine"
    helpers=(--game-helpers "$work/helpers")
    # qemu-user looks a path up in ROOT first: the game's loader, libraries and
    # their configuration come from there, everything else from this machine.
    printf '#!/bin/sh\nexport QEMU_LD_PREFIX=%q\nexec %q\n' "$root" "$work/from-elsewhere" > "$work/emulated"
    chmod 0755 "$work/emulated"
    game=$work/emulated
fi
bash "$here/pytest.sh" -q "$here/e2e" --build-dir "$build_dir" --data-dir "$folder" --game "$game" "${helpers[@]}" \
    --artifacts "$build_dir/e2e-artifacts/portable" --scenario exit-from-title || fail "the unpacked game did not start and end"
echo "ok: started from the unpacked folder, showed its title and ended with 255"
