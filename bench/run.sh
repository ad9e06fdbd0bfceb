#!/usr/bin/env bash
# Builds the benchmarks and runs them all: headless passes against the
# frame-copy floor, frames and pacing in a real window under Xvfb, start-up
# time, and peak memory of a whole stage-2 game. Prints a summary at the end;
# everything goes to build/bench-results.txt too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev libbenchmark-dev libx11-dev \
  xvfb xauth xdotool time procps
cmake -S . -B build -DSILO_BENCH=ON > /dev/null
cmake --build build -j"$(nproc)" --target silo-buster silo-bench silo-window silo-startup first-frame \
  bare-startup > /dev/null
bin=$root/build/bench
out=$root/build/bench-results.txt
work=$(mktemp -d)
exec > >(tee "$out") 2>&1

median() { sort -g | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

# A display of our own, its number chosen by the server (-displayfd: no race
# with another server starting), ended by its id on the way out.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2> /dev/null || true
  kill "$xvfb_pid" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do grep -q . "$work/display" && break; sleep 0.1; done
display=:$(head -n 1 "$work/display")
[ "$display" != ":" ] || { echo "Xvfb reported no display"; exit 1; }
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done

echo "== machine: $(nproc) cores; $(uptime | sed 's/.*load/load/') =="
echo
echo "== 1. headless passes with the real datafiles, against the frame-copy floor =="
"$bin/silo-bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_color=false | tee "$work/passes.txt"
echo
echo "== 2a. frames in a real window (Xvfb, 24-bit), 3000 each =="
"$bin/silo-window" frames 3000 | tee "$work/frames.txt"
echo
echo "== 2b. pacing: the real timer and loop, 30 s of a stage-2 game =="
"$bin/silo-window" pace 30 | tee "$work/pace.txt"
echo
echo "== 3a. start-up to the first presented frame, 10 runs each =="
cd "$root/data"
# The game and the bare program with the same set-up (bare-startup) take
# turns, so that both meet the same load.
for i in $(seq 10); do
  "$bin/first-frame" "$root/build/silo-buster" 2>> "$work/game-stderr.txt" | awk '{print $4}' >> "$work/game-first.txt"
  "$bin/first-frame" "$bin/bare-startup" 2>> "$work/game-stderr.txt" | awk '{print $4}' >> "$work/bare-first.txt"
  "$bin/first-frame" "$bin/silo-startup" > "$work/probe-$i.txt" 2>> "$work/game-stderr.txt"
done
game_first=$(median < "$work/game-first.txt")
bare_first=$(median < "$work/bare-first.txt")
echo "the game, process start to first non-black frame on the display: median $game_first ms" \
  "(runs: $(tr '\n' ' ' < "$work/game-first.txt"))"
echo "bare-startup, the same set-up and one frame: median $bare_first ms" \
  "(runs: $(tr '\n' ' ' < "$work/bare-first.txt"))"
echo "its own start-up with time stamps (silo-startup), medians of 10:"
for step in "main() entered" "allegro_init" "timer, keyboard, mouse" "set_gfx_mode (window)" "install_sound" \
  "timer interrupt, buffer" "load_assets (datafiles)" "first pass presented"; do
  at=$(grep -h "^$step " "$work"/probe-*.txt | sed 's/.*  *\([0-9.]*\) ms.*/\1/' | median)
  took=$(grep -h "^$step " "$work"/probe-*.txt | sed 's/.*(+\([0-9.]*\)).*/\1/' | median)
  printf '  %-26s at %8s ms, step %8s ms\n' "$step" "$at" "$took"
done
load_ms=$(grep -h "^load_assets" "$work"/probe-*.txt | sed 's/.*(+\([0-9.]*\)).*/\1/' | median)
probe_first=$(grep -h "^first frame after" "$work"/probe-*.txt | awk '{print $4}' | median)
echo "  seen on the display after (median) $probe_first ms"
cd "$root"
echo
echo "== 3b. peak resident memory of a whole stage-2 game (the real game, keys by xdotool) =="
# A pass that stalls behind another process and then catches up can miss a
# short key press or see a long one many times, so each press is held only
# where holding it longer does no harm, and Down stays held under Return.
hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; sleep 0.4; }
hold_both() { xdotool keydown "$1"; sleep 0.4; xdotool keydown "$2"; sleep 0.3; xdotool keyup "$2" "$1"; sleep 0.4; }
( cd data && exec /usr/bin/time -v -o "$work/time.txt" "$root/build/silo-buster" ) > /dev/null 2>&1 &
time_pid=$!
for _ in $(seq 50); do game_pid=$(pgrep -P "$time_pid" || true); [ -n "$game_pid" ] && break; sleep 0.1; done
sleep 1
xdotool mousemove 320 240  # keys go to the window under the pointer
hold Return 0.15       # title: start
hold Return 0.1        # background 10 (longer would reach the next menu too)
hold_both Down Return  # stage 2
hwm() { awk '/VmHWM/ {print $2}' "/proc/$game_pid/status"; }
sleep 1
import -window root "$root/build/bench-play.png" 2> /dev/null || true  # to look at
echo "after starting the game: VmHWM $(hwm) kB"
hold Right 3; hold Up 1
sleep 41  # the 45-second clock runs out: the end screen
import -window root "$root/build/bench-end-screen.png" 2> /dev/null || true
end_kb=$(hwm)
echo "at the end screen: VmHWM $end_kb kB (pictures: build/bench-play.png, build/bench-end-screen.png)"
hold space 0.3          # back to the title
hold_both Down Return   # exit
for _ in $(seq 100); do kill -0 "$time_pid" 2> /dev/null || break; sleep 0.1; done
if kill -0 "$time_pid" 2> /dev/null; then
  echo "the game did not leave through its menu: ended by its id; peak taken at the end screen"
  kill "$game_pid"
  wait "$time_pid" || true
  peak_kb=$end_kb
else
  wait "$time_pid" || true
  peak_kb=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
  echo "/usr/bin/time -v: maximum resident set size $peak_kb kB; $(grep 'Exit status' "$work/time.txt" | sed 's/^\s*//')"
fi
game_pid=""

echo
echo "== summary =="
pick() { grep "$1" "$2" | grep "$3" | sed -n "s/.*$4 \([0-9.]*\) ms = \([0-9.]*\)% of tick.*/\2/p"; }
p99_wall=$(pick "play frame, stage 2" "$work/frames.txt" wall p99)
p99_cpu=$(pick "play frame, stage 2" "$work/frames.txt" "cpu " p99)
med_wall=$(pick "play frame, stage 2" "$work/frames.txt" wall median)
rate=$(sed -n 's/^ticks arrived: .* = \([0-9.]*\) per second.*/\1/p' "$work/pace.txt")
steps=$(sed -n 's/^logic steps run: .* = \([0-9.]*\) per second.*/\1/p' "$work/pace.txt")
verdict() { if awk "BEGIN {exit !($1)}"; then echo met; else echo MISSED; fi; }
# From the ratio table at the end: with repetitions, the report's own rows
# carry the same names.
times_memcpy() { awk -v n="$1" '/^Per pass/ {table = 1} table && $1 == n {print $3}' "$work/passes.txt"; }
title_x=$(times_memcpy BM_title_pass)
background_x=$(times_memcpy BM_background_menu_pass)
game_type_x=$(times_memcpy BM_game_type_menu_pass)
play_x=$(times_memcpy BM_play_pass/stage:2)
echo "menu passes, CPU time in memcpy floors: title ${title_x}x, target <= 4: $(verdict "$title_x <= 4");" \
  "background menu ${background_x}x and game-type menu ${game_type_x}x, target <= 6:" \
  "$(verdict "$background_x <= 6 && $game_type_x <= 6"); play pass (stage 2) ${play_x}x"
echo "play frame (stage 2) share of the 16.67 ms tick: median $med_wall%, p99 $p99_wall% wall, $p99_cpu% CPU;" \
  "target p99 <= 3%: $(verdict "$p99_wall <= 3")"
echo "pacing: ticks $rate/s, logic steps $steps/s; target 60 within 0.1%:" \
  "$(verdict "$rate >= 59.94 && $rate <= 60.06 && $steps >= 59.94 && $steps <= 60.06")"
startup_x=$(awk -v g="$game_first" -v b="$bare_first" 'BEGIN {printf "%.2f", g / b}')
echo "start-up to first frame: median $game_first ms (datafile load alone $load_ms ms), ${startup_x}x the bare" \
  "program's $bare_first ms; targets < 100 ms: $(verdict "$game_first < 100"), < 1.5x: $(verdict "$startup_x < 1.5")"
echo "peak resident memory: $peak_kb kB; target < 32 MB: $(verdict "$peak_kb < 32768")"
echo "(results also in build/bench-results.txt)"
