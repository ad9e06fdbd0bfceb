#!/usr/bin/env bash
# Installs what is missing (with apt, as root or through sudo), builds
# everything in build/ and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev googletest libgtest-dev \
  xvfb xauth xdotool x11-utils imagemagick dpkg-dev file lintian appstream python3 python3-pytest libx11-6 libxtst6 \
  openbox wmctrl clang clang-format libclang-rt-dev \
  pipewire pipewire-bin wireplumber dbus pulseaudio pulseaudio-utils libasound2-plugins
# The desktops' compositors the real-window scenarios also run the game under.
bash tools/install-deps.sh mutter kwin-wayland breeze xwayland dbus-daemon
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON > /dev/null
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure --no-tests=error -j"$(nproc)")

# chroot and debootstrap, which the steps below use, need root.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The arm64 package and unit tests, in Debian 12 arm64 roots under qemu:
# the package's bytes, paths and lintian verdict, the unit tests, and the
# package installed, played and removed.
as_root bash tests/arm64_test.sh build/arm64-test

# A bounded fuzzing campaign on the datafile check; fails on any crash,
# hang or out-of-memory and replays every input that ever failed.
bash tests/fuzz/run.sh 60

# The Windows zip, cross-built, and its scenarios under Wine, where this
# system's apt offers Wine (Debian testing goes without it at times).
wine=no
bash tools/install-deps.sh --offered wine && wine=yes
if [ $wine = yes ]; then
  bash tools/release/build-windows.sh
  bash tests/pytest.sh tests/windows --build-dir build
else
  echo "test.sh: SKIPPED the Windows build and its Wine scenarios: apt offers no wine package here"
fi

# The portable Linux build, made in a Debian 11 root of its own, and its
# tarball as a player gets it: the files, the libraries and glibc it needs,
# one start from the unpacked folder.
as_root bash tools/release/build-linux.sh x86_64
version=$(bash tools/release/version.sh)
bash tests/portable_test.sh "out/silo-buster-$version-linux-x86_64.tar.gz" build
# The same for ARM64, built and started under qemu-user, then played in a
# fresh Debian 12 ARM64 root holding only the X client libraries, with and
# without ALSA's library.
as_root bash tools/release/build-linux.sh aarch64
bash tests/portable_test.sh "out/silo-buster-$version-linux-aarch64.tar.gz" build
as_root env SILO_MACHINES=aarch64 SILO_RELEASES=bookworm bash tests/portable_roots.sh

# The web zip, played in Debian's Chromium, Firefox ESR and WebKitGTK against
# the Linux build above (about 13 minutes here once built; the first build
# of the library for the web adds a few).
bash tests/web/run.sh build

# The release is reproducible: build-release.sh in two fresh clones of this
# commit, at two paths, gives the same SHA256SUMS. It is the one step that
# makes every release file, so it runs here: as root (the Linux build's
# chroot), and like the Windows step only where apt offers Wine.
if [ $wine = yes ]; then
  as_root bash tests/release_test.sh
else
  echo "test.sh: SKIPPED the reproducible-release check: apt offers no wine package here"
fi

# The unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DSILO_SANITIZE=ON > /dev/null
cmake --build build-sanitize -j"$(nproc)" --target game_tests assets_test datafile_check_test
(cd build-sanitize && ctest --output-on-failure --no-tests=error -j"$(nproc)" -L unit)
