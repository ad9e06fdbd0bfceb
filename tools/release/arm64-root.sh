# shellcheck shell=bash
# Debian 12 arm64 roots (Raspberry Pi OS's base), run on this amd64 machine
# under qemu. Sourced, not run, as root:
#
#   . tools/release/arm64-root.sh
#   arm64_root DIR [FROM [PACKAGE...]]
#
# makes DIR once and keeps it: a copy of the root FROM (made the same way
# before) with PACKAGEs installed, or with FROM empty a bare debootstrap
# --variant=minbase one. DIR/.complete says what it holds; a DIR made from
# another FROM or other packages is made again.
# (tools/release/chroot-root.sh's copy_root gives a throwaway copy of one.)

arm64_release=bookworm

arm64_root() {
  local dir=$1 from=${2:-} want
  shift 2 || shift $#
  local here
  here=$(dirname "${BASH_SOURCE[0]}")
  if [ -n "$from" ]; then
    want="$(cat "$from/.complete") + $*"
  else
    want="$arm64_release arm64"
  fi
  [ "$(cat "$dir/.complete" 2> /dev/null)" = "$want" ] && return 0
  bash "$here/emulate-arm64.sh"
  bash "$here/../install-deps.sh" debootstrap
  # Never delete through a mount a run that was stopped left behind.
  if grep -q " $dir/" /proc/mounts; then
    echo "arm64-root: $dir still has mounts; not removed" >&2
    return 1
  fi
  rm -rf "$dir" && mkdir -p "$(dirname "$dir")" || return 1
  if [ -z "$from" ]; then
    . "$here/debian-archive.sh"
    local mirror
    mirror=$(debian_archive_uri) || return 1
    timeout 1800 debootstrap --arch=arm64 --variant=minbase "$arm64_release" "$dir" "$mirror" > "$dir.log" 2>&1 ||
      { tail -n 20 "$dir.log"; echo "arm64-root: debootstrap failed (log: $dir.log)" >&2; return 1; }
  else
    cp -a "$from" "$dir" && rm -f "$dir/.complete" || return 1
    cp /etc/resolv.conf "$dir/etc/resolv.conf" 2> /dev/null || true
    mount -t proc proc "$dir/proc" || return 1
    local status=0
    {
      timeout 900 chroot "$dir" apt-get -q update &&
        timeout 1800 chroot "$dir" env DEBIAN_FRONTEND=noninteractive apt-get -q install -y --no-install-recommends "$@" &&
        chroot "$dir" apt-get clean
    } > "$dir.log" 2>&1 || status=$?
    umount "$dir/proc"
    [ "$status" -eq 0 ] ||
      { tail -n 20 "$dir.log"; echo "arm64-root: installing $* failed (log: $dir.log)" >&2; return 1; }
  fi
  echo "$want" > "$dir/.complete"
}
