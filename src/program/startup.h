// Start-up: the library and its drivers, the window, the tick, the frame and
// the datafiles, in the order the game needs them. The game and the
// benchmark's start-up probe both run this one function.
#pragma once

#include "state.h"

// Called after each step of start-up with the step's name; the start-up probe
// time-stamps them, the game passes none.
using StartupMark = void (*)(const char *step);

// Brings the game from process start to its first main-loop pass. Returns 0
// when the loop may begin, otherwise the status main should return with (no
// usable display); the other failures end the process themselves.
int start_up(GameState &g, StartupMark mark = nullptr);

// Makes the library's text lookup give each text as written, storing none,
// so that it cannot fail when memory runs short. Part of start_up.
void answer_library_texts_as_written();
