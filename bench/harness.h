// Shared by the benchmark programs: loading the real datafiles, driving the
// real game from the title menu into play through key[], keeping a game
// going without an end screen, the frame-copy floor, and simple statistics.
#pragma once

#include "loop.h"
#include "rules.h"
#include "state.h"

#include <cstddef>
#include <vector>

// Bytes of one window-sized frame at 16 bits a pixel.
constexpr std::size_t FRAME_BYTES = WINDOW_W * WINDOW_H * 2;
// One tick of the 60 Hz logic clock, in milliseconds.
constexpr double TICK_MS = 1000.0 / TICKS_PER_SECOND;

// Runs load_assets in the data folder (SILO_DATA_DIR, or the env variable
// SILO_DATA when set), then returns to the folder it started in.
void load_real_assets(GameState &g);

// Runs `step` in that data folder, then returns to the folder it started in.
void in_data_folder(GameState &g, void (*step)(GameState &));

// From the title menu to the first play pass of a game (walk_into_game);
// ends the program when the menus do not lead there.
void drive_to_play(GameState &g, int stage, int background = BACKGROUND_DUNES);

// Before play pass number `n`: holds a key of a fixed walk (right, down, left,
// up, 120 passes each) so every heading and some hits are drawn, and keeps
// the game short of its end screen, whose presentation waits for a key.
void steer_play(GameState &g, long n);

// Monotonic clock in nanoseconds.
long long now_ns();

// The q-quantile (0..1) of `v`, which it sorts.
double quantile(std::vector<double> &v, double q);
