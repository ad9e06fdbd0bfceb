// The start the picture tools share: the library without a display, in the
// game's 16-bit colour, and the game's datafiles loaded as the game loads
// them.
#pragma once

#include "state.h"

// Brings the library up, enters `data_dir`, makes the frame buffer and loads
// the datafiles into `g`. Ends the program with status 1 when a step fails.
void start_headless(GameState &g, const char *data_dir);
