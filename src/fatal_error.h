// The one way the game reports a failure: at start-up and on a game's first
// pass, never later.
#pragma once

// Leaves graphics mode, shows the text in a message box and ends with
// status 1 (exit_promptly).
[[noreturn]] void fatal_error(const char *text);
