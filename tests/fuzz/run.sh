#!/bin/bash
# Builds the datafile fuzzer with clang, replays every input in regressions/,
# then fuzzes for SECONDS from the seeds in corpus/. Fails on any crash, hang
# or out-of-memory; a failing input is copied into regressions/ to commit.
#   tests/fuzz/run.sh SECONDS        (FUZZ_BUILD_DIR, CXX_FOR_FUZZ override)
set -euo pipefail
seconds=${1:?usage: run.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../../build-fuzz}
# The release's default clang, whose fuzzer runtime test.sh installs (libclang-rt-dev).
compiler=${CXX_FOR_FUZZ:-$(command -v clang++)}

cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$build" -j2 > /dev/null
fuzzer=$build/datafile_fuzz

# Any input runs in milliseconds; the timeout is long only because a loaded
# machine once stalled the sanitizer's allocator for ten seconds.
# No allowed object needs a single allocation near 256 MB (the largest is a
# 4096x4096 bitmap), so a bigger one is a fault reported as out-of-memory.
limits=(-timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=256 -max_len=16384)

mapfile -t regressions < <(find "$here/regressions" -type f ! -name README.md | sort)
if [ ${#regressions[@]} -gt 0 ]; then
    echo "replaying ${#regressions[@]} regression inputs"
    "$fuzzer" "${limits[@]}" "${regressions[@]}" > "$build/replay.log" 2>&1 || {
        tail -40 "$build/replay.log"; echo "a regression input fails again"; exit 1; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/artifacts"
status=0
"$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" "$here/corpus" > "$build/fuzz.log" 2>&1 || status=$?
grep -E '^#[0-9]+[[:space:]]+(DONE|INITED)|stat::number_of_executed_units|stat::peak_rss_mb' "$build/fuzz.log" || true

found=$(find "$work/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
    tail -60 "$build/fuzz.log"
    for f in "$work"/artifacts/*; do
        [ -e "$f" ] && cp "$f" "$here/regressions/" && echo "saved regressions/$(basename "$f")"
    done
    echo "fuzzing failed (exit $status)"
    exit 1
fi
echo "no crash, hang or out-of-memory in $seconds s"
