#!/usr/bin/env bash
# Installs the Debian packages named on the command line that are missing,
# as root or through sudo. Quiet when everything is there already; otherwise
# apt's own lines show the download and the install as they go.
#
#   bash tools/install-deps.sh PACKAGE...
#   bash tools/install-deps.sh --offered PACKAGE...
#
# With --offered it installs nothing: its status says whether every package
# named is installed or offered by this system's apt (not every Debian
# release ships every package; testing goes without Wine at times).
set -euo pipefail
offered_only=0
if [ "${1:-}" = "--offered" ]; then
  offered_only=1
  shift
fi
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# Whether apt has a version of every missing package to install.
all_offered() {
  local p candidate
  for p in "${missing[@]}"; do
    candidate=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: *//p')
    [ -n "$candidate" ] && [ "$candidate" != "(none)" ] || return 1
  done
}

if [ $offered_only -eq 1 ]; then
  # Lists that are missing or old may not know the package yet.
  all_offered && exit 0
  $sudo apt-get update > /dev/null
  all_offered
  exit
fi
echo "Installing with apt${sudo:+ through sudo}: ${missing[*]}"
$sudo apt-get update
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
