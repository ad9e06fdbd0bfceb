# shellcheck shell=bash
# What the scripts that run programs in a Debian root of their own share
# (tests/minimal_roots.sh, tests/portable_roots.sh, tests/package_test.sh,
# tests/arm64_test.sh, packaging/build-deb.sh).
# Sourced, not run:
#
#   . tools/release/chroot-root.sh
#   ROOT=/path/to/root LOG=/path/to/log   # LOG: where the notes go
#   copy_root BASE  ROOT made anew as a copy of BASE, with the host's /proc,
#                   /sys, /dev, /dev/pts and /dev/shm in it
#   kill_in_root    ends, by PID, every process whose root is ROOT
#   unmount_root    kill_in_root, then every mount under ROOT, deepest first
#
# With ROOT empty, kill_in_root and unmount_root do nothing.

copy_root() {
  if [ -e "$ROOT" ]; then
    # Never delete through a bind mount of the host's /dev or /sys.
    if grep -q " $ROOT/" /proc/mounts; then
      echo "$ROOT still has mounts; not removed" >&2
      exit 1
    fi
    rm -rf "$ROOT"
  fi
  cp -a "$1" "$ROOT"
  mount -t proc proc "$ROOT/proc"
  mount --bind /sys "$ROOT/sys"
  mount --bind /dev "$ROOT/dev"
  mount --bind /dev/pts "$ROOT/dev/pts"
  mount --bind /dev/shm "$ROOT/dev/shm"
}

kill_in_root() {
  local p pids=()
  [ -n "$ROOT" ] || return 0
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/root" 2> /dev/null)" = "$ROOT" ] && pids+=("${p#/proc/}")
  done
  [ ${#pids[@]} -eq 0 ] && return 0
  echo "killing what was left running in $ROOT: ${pids[*]}" >> "${LOG:-/dev/null}"
  kill -9 "${pids[@]}" 2> /dev/null || true
  sleep 1
}

unmount_root() {
  local m
  [ -n "$ROOT" ] || return 0
  kill_in_root
  awk -v root="$ROOT/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r | while read -r m; do
    umount -l "$m"
  done
  return 0
}
