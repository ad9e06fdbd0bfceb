#!/usr/bin/env bash
# Lets this amd64 machine run arm64 programs (and chroot into arm64 roots)
# through Debian's qemu-user-static: binfmt_misc mounted where it is not, and
# qemu's aarch64 entry registered where it is not. Needs root; run again, it
# changes nothing.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/install-deps.sh qemu-user-static
binfmt=/proc/sys/fs/binfmt_misc
[ -e "$binfmt/register" ] || mount -t binfmt_misc binfmt_misc "$binfmt"
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  grep -v '^#' /usr/lib/binfmt.d/qemu-aarch64.conf > "$binfmt/register"
fi
[ "$(head -n1 "$binfmt/qemu-aarch64")" = enabled ] || { echo "emulate-arm64: qemu-aarch64 is registered but not enabled" >&2; exit 1; }
