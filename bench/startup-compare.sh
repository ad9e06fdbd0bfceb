#!/usr/bin/env bash
# Start-up of several programs side by side: each is started RUNS times by
# first-frame, the programs taking turns so that all meet the same load, on
# an Xvfb of its own; prints the median and the runs of each. Run after
# bench/run.sh has built the benchmarks. A program with arguments is one
# quoted word:
#   bash bench/startup-compare.sh 21 "build/bench/bare-startup --without-datafiles" \
#     build/bench/bare-startup build/silo-buster
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=$1
shift
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$work/display" > /dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2> /dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q . "$work/display" && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
echo "$(date -u '+%F %H:%M UTC'), $(git rev-parse --short HEAD), $(uptime | sed 's/.*load/load/')"
# Paths are taken from the project folder; the programs run in data/.
programs=()
for program in "$@"; do
  case $program in
    /*) programs+=("$program") ;;
    *) programs+=("$root/$program") ;;
  esac
done
cd "$root/data"
for _ in $(seq "$runs"); do
  k=0
  for program in "${programs[@]}"; do
    # shellcheck disable=SC2086 # a program and its arguments, split on purpose
    { "$root/build/bench/first-frame" $program 2> /dev/null || true; } | awk '{print $4}' >> "$work/runs-$k"
    k=$((k + 1))
  done
done
k=0
for program in "$@"; do
  echo "$program: median $(sort -g "$work/runs-$k" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}') ms;" \
    "runs $(sort -g "$work/runs-$k" | tr '\n' ' ')"
  k=$((k + 1))
done
