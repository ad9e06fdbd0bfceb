#!/usr/bin/env bash
# Prints the time every release file carries, in seconds since 1970: the
# SOURCE_DATE_EPOCH given, else the last commit's, else (outside a git
# checkout) the changelog's. The same commit then gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  echo "$SOURCE_DATE_EPOCH"
elif ! git log -1 --format=%ct 2> /dev/null; then
  dpkg-parsechangelog -l packaging/changelog -STimestamp
fi
