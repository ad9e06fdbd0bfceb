#!/usr/bin/env bash
# Key press to selection sound through PipeWire and PulseAudio, each started
# for the run with a null sink, beside stress-ng's mixed load: builds the
# game and the e2e probe, then runs bench/sound_latency.py (its arguments,
# e.g. --presses 20 pipewire or --wine, pass through). The report goes to
# build/bench-sound.txt too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh g++ cmake make pkg-config liballegro4-dev libasound2-dev googletest libgtest-dev xvfb xauth python3 libx11-6 libxtst6 python3-pytest \
  pipewire pipewire-bin wireplumber dbus pulseaudio pulseaudio-utils libasound2-plugins stress-ng libxdamage-dev
cmake -S . -B build -DBUILD_TESTING=ON > /dev/null
cmake --build build -j"$(nproc)" --target silo-buster e2e_probe e2e_stall_watch e2e_screen_watch > /dev/null
# --wine: the Windows build's zip under Wine, built (and Wine installed) first.
case " $* " in
*" --wine "*) bash tools/release/build-windows.sh ;;
esac
python3 bench/sound_latency.py --build-dir build "$@" 2>&1 | tee build/bench-sound.txt
