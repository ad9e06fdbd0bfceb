// The 60 Hz tick clock and the main loop that consumes its ticks.
#pragma once

#include "state.h"

// Timer callback: one tick. Touches nothing but speed_counter.
void increment_speed_counter();

// Installs increment_speed_counter at 60 Hz, afresh if it was installed;
// false when the library refuses.
bool start_ticks();

// The logic step of the screen that `mode` names: a menu's logic, or the
// play logic, which consumes its own tick.
void screen_logic(GameState &g);

// The drawing step of the screen that `mode` names, into the buffer.
void screen_draw(GameState &g);

// One pass of the main loop without its wait: logic, tick accounting,
// drawing and presentation. Returns false when the pass ended the program
// (the title menu's exit entry), having drawn nothing.
bool main_loop_pass(GameState &g);

// Waits for a pending tick, busily on the desktop (see tick_wait.h),
// re-arming the tick when none came for over a second; then runs passes until
// one ends the program or the game is asked to end. Returns the program's exit
// status, -1, the same for both.
int run_main_loop(GameState &g);
