#!/bin/sh
# Installs Silo Buster for you alone, without root: the game's folder into
# your data folder (~/.local/share/silo-buster, or under $XDG_DATA_HOME), a
# menu entry and icons where desktops look for them, and the command
# silo-buster in ~/.local/bin.
#
#   ./install.sh               install (again: the old copy is replaced)
#   ./install.sh --uninstall   remove exactly what the install put there
#
# The install notes each file and folder it made (installed-files.txt and
# installed-folders.txt in the game's folder), and the uninstall removes
# just those, folders only when empty: nothing of yours goes with them.
set -eu

data_home=${XDG_DATA_HOME:-}
case "$data_home" in
/*) ;;
*) data_home=$HOME/.local/share ;; # unset, empty or relative: the XDG default
esac
game_dir=$data_home/silo-buster
bin_dir=$HOME/.local/bin
launcher=$bin_dir/silo-buster
entry=$data_home/applications/silo-buster.desktop
files_list=$game_dir/installed-files.txt
folders_list=$game_dir/installed-folders.txt

uninstall() {
    [ -f "$files_list" ] || return 0
    while IFS= read -r path; do
        rm -f "$path"
    done < "$files_list"
    rm -f "$files_list"
    if [ -f "$folders_list" ]; then
        # Deepest first.
        folders=$(sort -r "$folders_list")
        rm -f "$folders_list"
        printf '%s\n' "$folders" | while IFS= read -r path; do
            [ -z "$path" ] || rmdir "$path" 2> /dev/null || true
        done
    fi
}

case "${1:-}" in
--uninstall)
    if [ -f "$files_list" ]; then
        uninstall
        echo "Silo Buster is uninstalled."
    else
        echo "Silo Buster is not installed for $(id -un) (no $files_list)."
    fi
    exit 0
    ;;
"") ;;
*)
    echo "usage: $0 [--uninstall]" >&2
    exit 2
    ;;
esac

here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$here/lib/silo-buster" ] || [ ! -f "$here/graphics.dat" ]; then
    echo "install.sh: run the install.sh of the unpacked silo-buster folder" >&2
    exit 1
fi
# The installed copy cannot install itself: it would remove what it copies.
if [ "$here" = "$game_dir" ]; then
    echo "install.sh: this is the installed copy; run the install.sh of an unpacked folder" >&2
    exit 1
fi

icons=
for icon in "$here"/icons/hicolor/*/apps/silo-buster.png; do
    size=${icon#"$here/icons/hicolor/"}
    icons="$icons ${size%%/*}"
done
# What is there already and not from an earlier install is left alone.
for path in "$launcher" "$entry" $(for size in $icons; do echo "$data_home/icons/hicolor/$size/apps/silo-buster.png"; done); do
    if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$files_list" 2> /dev/null; then
        echo "install.sh: $path is there already and not from this game's install; move it away first" >&2
        exit 1
    fi
done
uninstall

files=$(mktemp)
folders=$(mktemp)
trap 'rm -f "$files" "$folders"' EXIT
# Makes the folder and each missing one on the way, noting those it made.
make_folder() {
    [ -d "$1" ] && return 0
    make_folder "$(dirname "$1")"
    mkdir "$1"
    echo "$1" >> "$folders"
}
put() {
    make_folder "$(dirname "$2")"
    cp "$1" "$2"
    chmod "$3" "$2"
    echo "$2" >> "$files"
}

for f in silo-buster lib/silo-buster install.sh; do
    put "$here/$f" "$game_dir/$f" 0755
done
for f in graphics.dat sounds.dat README.txt LICENSE.txt; do
    put "$here/$f" "$game_dir/$f" 0644
done
for size in $icons; do
    put "$here/icons/hicolor/$size/apps/silo-buster.png" "$data_home/icons/hicolor/$size/apps/silo-buster.png" 0644
done

# The menu entry starts the installed launcher by its full path (quoted as
# desktop entries quote): a desktop session may not have ~/.local/bin on
# its PATH.
make_folder "$(dirname "$entry")"
exec_path=$(printf '%s' "$game_dir/silo-buster" | sed 's/[\\"`$]/\\&/g')
while IFS= read -r line; do
    case "$line" in
    Exec=*) printf 'Exec="%s"\n' "$exec_path" ;;
    *) printf '%s\n' "$line" ;;
    esac
done < "$here/silo-buster.desktop" > "$entry"
chmod 0644 "$entry"
echo "$entry" >> "$files"

make_folder "$bin_dir"
ln -s "$game_dir/silo-buster" "$launcher"
echo "$launcher" >> "$files"

cp "$files" "$files_list"
cp "$folders" "$folders_list"

echo "Silo Buster is installed: find it in your desktop's menu, or run silo-buster."
case ":$PATH:" in
*":$bin_dir:"*) ;;
*) echo "($bin_dir is not on your PATH yet; until it is, start the game as $launcher)" ;;
esac
