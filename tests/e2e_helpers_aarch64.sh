#!/usr/bin/env bash
# The rig's rand() helper (tests/e2e/rand_draws.c) built for an ARM64 game,
# which loads it under emulation as it would on an ARM64 machine:
#
#   e2e_helpers_aarch64.sh DIR      writes DIR/libe2e_rand_draws.so
#
# for the rig's --game-helpers DIR. Built with Debian's cross compiler (the
# host's glibc), it must still load in a Debian 11 root: a glibc symbol
# newer than 2.17, the first ARM64 glibc, fails it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${1:?usage: e2e_helpers_aarch64.sh DIR}
bash "$here/../tools/install-deps.sh" gcc-aarch64-linux-gnu libc6-dev-arm64-cross
mkdir -p "$dir"
helper=$dir/libe2e_rand_draws.so
aarch64-linux-gnu-gcc -std=gnu11 -O2 -fPIC -shared -Wall -Wextra -o "$helper" "$here/e2e/rand_draws.c"
newest=$(aarch64-linux-gnu-objdump -T "$helper" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -uV | tail -n1)
[ -n "$newest" ] || { echo "e2e_helpers_aarch64: no glibc symbol versions in $helper" >&2; exit 1; }
if [ "$(printf '%s\n2.17\n' "$newest" | sort -V | tail -n1)" != 2.17 ]; then
  echo "e2e_helpers_aarch64: $helper asks for glibc $newest, newer than 2.17" >&2
  exit 1
fi
