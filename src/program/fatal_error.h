// The one way the game reports a failure: at start-up, on a game's first
// pass (its background), and in the main loop when the tick, re-armed after
// over a second without one, cannot be started again.
#pragma once

// Leaves graphics mode, shows the text in a message box and ends with
// status 1 (exit_promptly).
[[noreturn]] void fatal_error(const char *text);
