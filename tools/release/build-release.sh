#!/usr/bin/env bash
# Makes every file a release of Silo Buster offers into out/, all from the
# commit checked out, named by the version in CMakeLists.txt, with their
# SHA-256 sums in out/SHA256SUMS:
#
#   silo-buster_<version>_amd64.deb               packaging/build-deb.sh
#   silo-buster_<version>_arm64.deb               packaging/build-deb.sh (SILO_DEB_ARCH=arm64)
#   silo-buster-<version>-windows.zip             tools/release/build-windows.sh
#   silo-buster-<version>-windows-setup.exe       tools/release/build-windows.sh
#   silo-buster-<version>-linux-x86_64.tar.gz     tools/release/build-linux.sh
#   silo-buster-<version>-linux-aarch64.tar.gz    tools/release/build-linux.sh
#   silo-buster-<version>-web.zip                 tools/release/build-web.sh
#
#   bash tools/release/build-release.sh      (as root: the Linux build makes a chroot)
#
# A checkout with changes to tracked files is refused: what is built would
# not be the commit's.
set -euo pipefail
cd "$(dirname "$0")/../.."
[ "$(id -u)" -eq 0 ] || { echo "build-release.sh: run it as root (tools/release/build-linux.sh builds in a chroot)" >&2; exit 1; }
bash tools/install-deps.sh git coreutils

unchanged() {
  [ -z "$(git status --porcelain --untracked-files=no)" ]
}
unchanged || { echo "build-release.sh: commit or stash the changes first:" >&2; git status --short >&2; exit 1; }
commit=$(git rev-parse HEAD)
version=$(bash tools/release/version.sh)

mkdir -p out
files=("silo-buster_${version}_amd64.deb" "silo-buster_${version}_arm64.deb"
       "silo-buster-$version-windows.zip" "silo-buster-$version-windows-setup.exe"
       "silo-buster-$version-linux-x86_64.tar.gz" "silo-buster-$version-linux-aarch64.tar.gz"
       "silo-buster-$version-web.zip")
# A file of an earlier run must not pass for this one's when a build fails.
(cd out && rm -f "${files[@]}" SHA256SUMS)

bash packaging/build-deb.sh
SILO_DEB_ARCH=arm64 bash packaging/build-deb.sh
bash tools/release/build-windows.sh
bash tools/release/build-linux.sh
bash tools/release/build-web.sh

# The same commit from start to end, and no file it made left out.
if [ "$(git rev-parse HEAD)" != "$commit" ] || ! unchanged; then
  echo "build-release.sh: the checkout changed while building" >&2
  exit 1
fi
for f in "${files[@]}"; do
  [ -s "out/$f" ] || { echo "build-release.sh: out/$f was not made" >&2; exit 1; }
done
(cd out && sha256sum "${files[@]}" > SHA256SUMS)
echo "release $version from commit $commit in out/:"
(cd out && ls -l "${files[@]}" SHA256SUMS)
