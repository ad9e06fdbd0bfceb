#!/usr/bin/env bash
# Builds out/silo-buster_<version>_amd64.deb from a clean build folder, with
# the hardening flags a Debian build uses. Two runs on the same commit give
# the same bytes: every time stamp in the package is the last commit's (or,
# outside a git checkout, the changelog's), as reproducible Debian packages do.
#
# SILO_DEB_BUILD_DIR and SILO_DEB_OUT_DIR move the build folder (default
# build-deb) and the output folder (default out).
set -euo pipefail
cd "$(dirname "$0")/.."
# cpack reads the program's library needs with dpkg-shlibdeps, which runs file.
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev dpkg-dev file
build=${SILO_DEB_BUILD_DIR:-build-deb}
out=${SILO_DEB_OUT_DIR:-out}
SOURCE_DATE_EPOCH=$(bash tools/release/source-date.sh)
export SOURCE_DATE_EPOCH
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
cp "$build"/package/silo-buster_*_amd64.deb "$out/"
ls "$out"/silo-buster_*_amd64.deb
