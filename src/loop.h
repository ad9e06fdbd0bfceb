// The 60 Hz tick clock and the main loop that consumes its ticks.
#pragma once

#include "state.h"

// Timer callback: one tick. Touches nothing but speed_counter.
void increment_speed_counter();

// One pass of the main loop without its wait: logic, tick accounting,
// drawing and presentation. Returns false when the pass ended the program
// (the title menu's exit entry), having drawn nothing.
bool main_loop_pass(GameState &g);

// Waits, without sleeping, for a pending tick; then runs passes until one
// ends the program. Returns the program's exit status, -1.
int run_main_loop(GameState &g);
