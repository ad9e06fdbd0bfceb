#!/usr/bin/env bash
# Builds out/silo-buster_<version>_<arch>.deb from a clean build folder, with
# the hardening flags a Debian build uses. Two runs on the same commit give
# the same bytes: every time stamp in the package is the last commit's (or,
# outside a git checkout, the changelog's), as reproducible Debian packages do.
#
# SILO_DEB_BUILD_DIR and SILO_DEB_OUT_DIR move the build folder (default
# build-deb) and the output folder (default out). SILO_DEB_ARCH=arm64 on an
# amd64 machine builds the arm64 package (Raspberry Pi OS, other ARM64
# Debian 12 or later), as root, in build-deb-arm64: natively, under qemu, in
# a copy of a Debian 12 arm64 root kept in build-arm64/ for the next build.
set -euo pipefail
cd "$(dirname "$0")/.."
# cpack reads the program's library needs with dpkg-shlibdeps, which runs file.
build_packages="g++ cmake make pkg-config liballegro4-dev libasound2-dev dpkg-dev file"
arch=${SILO_DEB_ARCH:-$(dpkg --print-architecture)}
foreign=0
[ "$arch" = "$(dpkg --print-architecture)" ] || foreign=1
if [ $foreign -eq 0 ]; then
  # shellcheck disable=SC2086 # one word per package
  bash tools/install-deps.sh $build_packages
else
  [ "$arch" = arm64 ] || { echo "build-deb.sh: no build for $arch here (arm64 or this machine's own)" >&2; exit 1; }
  [ "$(id -u)" -eq 0 ] || { echo "build-deb.sh: the arm64 build runs in a chroot: run it as root" >&2; exit 1; }
  bash tools/install-deps.sh dpkg-dev
fi
# The arm64 build's folder holds its root's mounts while it runs: never the
# folder another build deletes.
build=${SILO_DEB_BUILD_DIR:-build-deb$([ $foreign -eq 0 ] || echo "-$arch")}
out=${SILO_DEB_OUT_DIR:-out}
SOURCE_DATE_EPOCH=$(bash tools/release/source-date.sh)
export SOURCE_DATE_EPOCH
if [ $foreign -eq 1 ]; then
  # Never delete through a mount of a stopped run's root.
  if grep -q " $(readlink -f "$build")/" /proc/mounts; then
    echo "build-deb.sh: $build still has mounts; not removed" >&2
    exit 1
  fi
  rm -rf "$build"
  mkdir -p "$build" "$out"
  build=$(cd "$build" && pwd)
  . tools/release/arm64-root.sh
  arm64_root "$PWD/build-arm64/bare"
  # shellcheck disable=SC2086 # one word per package
  arm64_root "$PWD/build-arm64/deb" "$PWD/build-arm64/bare" $build_packages
  # A copy of it per build, this script run inside on the checkout (read
  # only), at the same paths every time; the copy goes when it is done.
  ROOT=$build/root LOG=/dev/null
  . tools/release/chroot-root.sh
  trap 'unmount_root; grep -q " $ROOT/" /proc/mounts || rm -rf "$ROOT"' EXIT
  copy_root "$PWD/build-arm64/deb"
  mkdir -p "$ROOT/src"
  mount --bind "$PWD" "$ROOT/src"
  mount -o remount,bind,ro "$ROOT/src"
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/root LC_ALL=C \
    SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" SILO_DEB_BUILD_DIR=/build SILO_DEB_OUT_DIR=/out \
    bash /src/packaging/build-deb.sh
  cp "$ROOT"/out/silo-buster_*_"$arch".deb "$out/"
  ls "$out"/silo-buster_*_"$arch".deb
  exit 0
fi
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
rm -rf "$build"
mkdir -p "$build"
build=$(cd "$build" && pwd)
# CMake reads no CPPFLAGS, and _FORTIFY_SOURCE lives there. Debian's flags
# already map the source folder away; the build folder's name would still
# reach the program through its build id.
export CFLAGS="$CFLAGS $CPPFLAGS -ffile-prefix-map=$build=." \
  CXXFLAGS="$CXXFLAGS $CPPFLAGS -ffile-prefix-map=$build=."
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build "$build" -j"$(nproc)"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/package" > /dev/null
cp "$build"/package/silo-buster_*_"$arch".deb "$out/"
ls "$out"/silo-buster_*_"$arch".deb
