#!/usr/bin/env bash
# Builds out/silo-buster_<version>_amd64.deb from a clean build folder, with
# the hardening flags a Debian build uses.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev dpkg-dev
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS, and _FORTIFY_SOURCE lives there.
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
rm -rf build-deb
cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
cmake --build build-deb -j"$(nproc)"
mkdir -p out
cpack -G DEB --config build-deb/CPackConfig.cmake -B "$PWD/build-deb/package" > /dev/null
cp build-deb/package/silo-buster_*_amd64.deb out/
ls out/silo-buster_*_amd64.deb
