#!/usr/bin/env bash
# Fetches Allegro 4.4's source tarball from Debian's archive into DIR (once:
# a copy whose checksum matches allegro/source.sha256 is
# kept) and prints its path. Every build of the library from source (the
# Windows, web and portable builds) takes it from here.
#
#   tarball=$(bash allegro/source.sh DIR)
#
# The system's apt setup is left alone: sources list, lists and cache live in
# DIR. The deb-src entry mirrors the system archive's URI and keyring.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:?usage: allegro/source.sh DIR}
src_version=4.4.3.1
orig=allegro4.4_${src_version}.orig.tar.gz
want_sum=$(cut -d' ' -f1 allegro/source.sha256)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
if ! echo "$want_sum  $dir/$orig" | sha256sum -c --quiet - > /dev/null 2>&1; then
  . tools/release/debian-archive.sh
  uri=$(debian_archive_uri)
  key=$(debian_archive_keyring)
  mkdir -p "$dir/lists/partial" "$dir/cache/archives/partial"
  echo "deb-src [signed-by=$key] $uri bookworm main" > "$dir/sources.list"
  apt_opts=(-o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts=/nonexistent
            -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache"
            -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" -qq update >&2
  # The Debian patches (debian.tar.xz) are not needed and may be missing on
  # the archive, which makes apt-get exit non-zero: only the tarball counts.
  (cd "$dir" && apt-get "${apt_opts[@]}" -qq source --download-only "allegro4.4=2:${src_version}-3" \
     > source.log 2>&1 || true)
  echo "$want_sum  $dir/$orig" | sha256sum -c --quiet - \
    || { cat "$dir/source.log" >&2; echo "allegro-source: $orig missing or not the expected one" >&2; exit 1; }
fi
echo "$dir/$orig"
