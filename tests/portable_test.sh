#!/usr/bin/env bash
# The portable Linux build's tarball (tools/release/build-linux.sh), checked as a
# player gets it:
#
#   portable_test.sh TARBALL BUILD_DIR
#
#   contents  exactly the files a player needs, the programs executable
#   needs     the program asks the dynamic linker for glibc's libraries,
#             libX11, libXext and libxcb only (no Allegro, no ALSA, no
#             libstdc++), and glibc for nothing newer than 2.31
#   start     unpacked into a fresh folder, its launcher started from
#             another folder shows the title in a real window and Exit ends
#             it with status 255 (the exit-from-title scenario of tests/e2e,
#             whose probe comes from BUILD_DIR)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)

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
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || fail "readelf found no needed libraries in $program"
allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|librt\.so\.1|ld-linux-x86-64\.so\.2|libX11\.so\.6|libXext\.so\.6|libxcb\.so\.1)$'
extra=$(echo "$needed" | grep -Ev "$allowed")
[ -z "$extra" ] || fail "the program needs more than glibc and the X client libraries: $extra"
versions=$(objdump -T "$program" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV)
[ -n "$versions" ] || fail "objdump found no glibc symbol versions in $program"
newest=$(echo "$versions" | tail -n1)
[ "$(printf '%s\n2.31\n' "$newest" | sort -V | tail -n1)" = 2.31 ] || fail "the program asks for glibc $newest"
# The program's own ALSA calls must not be offered to the libraries it
# loads: ALSA's plugins would call them instead of ALSA's.
! objdump -T "$program" | grep -q ' snd_' || fail "the program exports ALSA's names"
echo "ok: needs $(echo "$needed" | tr '\n' ' ')and glibc up to $newest"

# --- start -------------------------------------------------------------------------
# Started from another folder, as a shortcut or a terminal elsewhere would.
printf '#!/bin/sh\ncd / && exec %q\n' "$folder/silo-buster" > "$work/from-elsewhere"
chmod 0755 "$work/from-elsewhere"
bash "$here/pytest.sh" -q "$here/e2e" --build-dir "$build_dir" --data-dir "$folder" --game "$work/from-elsewhere" \
    --artifacts "$build_dir/e2e-artifacts/portable" --scenario exit-from-title || fail "the unpacked game did not start and end"
echo "ok: started from the unpacked folder, showed its title and ended with 255"
