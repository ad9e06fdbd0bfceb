// The request to end the game: made by the window's close button and by
// TERM, INT or HUP, acted on by the main loop and between start-up's steps.
#pragma once

#include <atomic>

// Set by request_quit; read by whoever acts on it. Set from the library's
// own thread and from signal handlers, so it is atomic.
extern std::atomic<bool> quit_requested;

// Records the request to end the game and touches nothing else: safe as the
// close-button callback and in a signal handler.
void request_quit();
