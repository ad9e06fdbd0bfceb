#!/usr/bin/env bash
# Checks that the C++ sources are in the house style that .clang-format
# describes: clang-format would change nothing. Lists the files that differ.
#
#   bash tools/checks/check-format.sh [CLANG_FORMAT]    (default: clang-format)
#
# To put a file in the style: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=${1:-clang-format}
if ! command -v "$tool" > /dev/null; then
  echo "check-format: $tool is not installed" >&2
  exit 1
fi
mapfile -t files < <(find src tools tests bench -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort)
bad=0
for f in "${files[@]}"; do
  if ! "$tool" --dry-run --Werror "$f" > /dev/null 2>&1; then
    echo "not in the house style: $f (clang-format -i $f)"
    bad=1
  fi
done
echo "${#files[@]} files checked"
exit $bad
