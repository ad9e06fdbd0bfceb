#!/usr/bin/env bash
# The release is reproducible: tools/release/build-release.sh run in two
# fresh clones of one commit, in folders of different names and depths,
# gives the same SHA256SUMS. Fails naming each file that differs.
#
#   bash tests/release_test.sh [CHECKOUT]     (as root, like build-release.sh)
#
# CHECKOUT (default: this one) gives the commit, its HEAD; its changes not
# committed play no part. Nothing is shared between the clones but what the
# machine has installed, so neither build can take a file from the other;
# they build one after the other, so a clock time that reaches a file shows.
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
commit=$(git -C "$src" rev-parse HEAD)
[ "$(id -u)" -eq 0 ] || { echo "release_test.sh: run it as root (build-release.sh needs it)" >&2; exit 1; }
# A fresh release takes about 2 minutes here; far more means a stuck build.
bound=2400

tmp=$(mktemp -d "${TMPDIR:-/tmp}/silo-release-test.XXXXXX")
clones=("$tmp/a" "$tmp/second/clone-b")
keep=""
# A build stopped half-way can leave its chroot's mounts: removing the
# folder through them would reach the clone's /proc and the clone itself.
cleanup() {
  local m
  while read -r m; do
    umount "$m" 2> /dev/null || umount -l "$m" 2> /dev/null || true
  done < <(awk -v t="$tmp/" 'index($2, t) == 1 {print $2}' /proc/self/mounts | sort -r)
  if awk -v t="$tmp/" 'index($2, t) == 1 {found = 1} END {exit !found}' /proc/self/mounts; then
    echo "release_test.sh: $tmp is left: something is still mounted in it" >&2
  elif [ -n "$keep" ]; then
    for c in "${clones[@]}"; do
      find "$c" -mindepth 1 -maxdepth 1 ! -name out -exec rm -rf {} +
    done
    echo "release_test.sh: both clones' out/ are kept in $tmp" >&2
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT

for c in "${clones[@]}"; do
  mkdir -p "$(dirname "$c")"
  git init -q "$c"
  git -C "$c" fetch -q "$src" "$commit"
  git -C "$c" checkout -q --detach FETCH_HEAD
  start=$SECONDS
  if ! timeout -k 60 "$bound" bash "$c/tools/release/build-release.sh" > "$c.log" 2>&1; then
    tail -n 40 "$c.log"
    echo "release_test.sh: FAILED: build-release.sh in $c failed or ran past ${bound}s" >&2
    exit 1
  fi
  echo "release_test.sh: built $commit in $c in $((SECONDS - start))s"
done

# sha256sum's lines are "SUM  NAME": a name on one side only, or with two
# sums, is a file that differs.
differ=$(cat "${clones[0]}/out/SHA256SUMS" "${clones[1]}/out/SHA256SUMS" | sort | uniq -u | awk '{print $2}' | sort -u)
count=$(wc -l < "${clones[0]}/out/SHA256SUMS")
if [ -n "$differ" ]; then
  keep=1
  echo "release_test.sh: FAILED: these release files differ between the two builds:" >&2
  echo "$differ" | sed 's/^/  /' >&2
  exit 1
fi
[ "$count" -gt 0 ] || { echo "release_test.sh: FAILED: SHA256SUMS lists no file" >&2; exit 1; }
echo "release_test.sh: PASSED: the $count release files are the same bytes in both builds:"
cat "${clones[0]}/out/SHA256SUMS"
