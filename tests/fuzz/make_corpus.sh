#!/bin/bash
# Refills corpus/ with the test fixtures: the dat-made files in tests/data and
# the hand-built rows of the unit test. Needs the unit test built in BUILD_DIR
# (default: build/ at the top of the tree).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
test_binary=${BUILD_DIR:-$top/build}/tests/datafile_check_test
rm -f "$here"/corpus/*
cp "$top"/tests/data/*.dat "$here/corpus/"
SILO_FUZZ_CORPUS_DIR="$here/corpus" "$test_binary" --gtest_filter='Rows/*' > /dev/null
echo "$(ls "$here/corpus" | wc -l) seeds, $(du -sb "$here/corpus" | cut -f1) bytes"
