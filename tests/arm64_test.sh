#!/usr/bin/env bash
# The arm64 build (Raspberry Pi OS and other ARM64 Debian 12 or later), on
# this amd64 machine under qemu, as root:
#
#   bash tests/arm64_test.sh WORK_DIR
#
#   1. packaging/build-deb.sh for arm64 twice gives the same bytes, the same
#      paths as its amd64 package and the same lintian verdict;
#   2. the unit tests built for arm64 pass in a Debian 12 arm64 root;
#   3. the arm64 package installs, shows its title, ends by Exit with 255
#      and uninstalls in a fresh Debian 12 arm64 root.
#
# The roots are kept in build-arm64/ (tools/release/arm64-root.sh); each run
# works on copies. Each step says how long it took.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$1
[ "$(id -u)" -eq 0 ] || { echo "arm64_test.sh: the arm64 roots need chroot: run it as root" >&2; exit 1; }
mkdir -p "$work"
work=$(cd "$work" && pwd)
# Never delete through a mount a stopped run left.
if grep -q " $work/" /proc/mounts; then
  echo "arm64_test.sh: $work still has mounts; not removed" >&2
  exit 1
fi
rm -rf "$work" && mkdir -p "$work"
package_test=$src/tests/package_test.sh

step() {
  local what=$1 start=$SECONDS
  shift
  echo "== arm64: $what"
  "$@"
  echo "== arm64: $what: passed in $((SECONDS - start)) s"
}

# 1. The package: its bytes twice, its paths and its lintian verdict beside amd64's.
packages() {
  bash "$package_test" reproducible "$src" "$work/arm64" arm64
  SILO_DEB_BUILD_DIR="$work/amd64/build" SILO_DEB_OUT_DIR="$work/out" timeout 900 bash "$src/packaging/build-deb.sh" > "$work/amd64.log" 2>&1 ||
    { tail -n 30 "$work/amd64.log"; echo "FAIL: the amd64 package was not built" >&2; return 1; }
  cp "$work"/arm64/out-1/silo-buster_*_arm64.deb "$work/out/"
  bash "$package_test" same-files "$work/out"
  local arch
  for arch in amd64 arm64; do
    bash "$package_test" lintian "$work/out" "$arch" > "$work/lintian-$arch.txt" 2>&1 ||
      { cat "$work/lintian-$arch.txt"; return 1; }
  done
  cat "$work/lintian-arm64.txt"
  diff "$work/lintian-amd64.txt" "$work/lintian-arm64.txt" ||
    { echo "FAIL: lintian says other things of the arm64 package than of the amd64 one" >&2; return 1; }
  echo "lintian: the same verdict for both"
}

# 2. The unit tests, built and run natively in a copy of the package's build
# root with GoogleTest added.
unit_tests() {
  . "$src/tools/release/arm64-root.sh"
  [ -f "$src/build-arm64/deb/.complete" ] || { echo "FAIL: no arm64 build root (step 1 makes it)" >&2; return 1; }
  arm64_root "$src/build-arm64/unit" "$src/build-arm64/deb" googletest libgtest-dev python3 python3-pytest
  ROOT=$work/unit-root
  LOG=/dev/null
  . "$src/tools/release/chroot-root.sh"
  trap unmount_root EXIT
  copy_root "$src/build-arm64/unit"
  mkdir -p "$ROOT/src"
  mount --bind "$src" "$ROOT/src"
  mount -o remount,bind,ro "$ROOT/src"
  local in_root=(chroot "$ROOT" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LC_ALL=C)
  timeout 900 "${in_root[@]}" cmake -S /src -B /build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > "$work/unit-build.log" 2>&1 &&
    timeout 1800 "${in_root[@]}" cmake --build /build -j8 >> "$work/unit-build.log" 2>&1 ||
    { tail -n 30 "$work/unit-build.log"; echo "FAIL: the arm64 unit tests were not built" >&2; return 1; }
  "${in_root[@]}" sh -c 'cd /build && file -b silo-buster' | grep -q 'ARM aarch64' ||
    { echo "FAIL: the unit build is not arm64" >&2; return 1; }
  timeout 1800 "${in_root[@]}" sh -c 'cd /build && ctest -L unit --output-on-failure --no-tests=error -j8'
  unmount_root
  trap - EXIT
  rm -rf "$ROOT"
}

step "the package built twice, beside the amd64 one" packages
step "the unit tests under qemu" unit_tests
step "the package installed, played and removed" bash "$package_test" smoke "$work/out" arm64
rm -rf "$work"
