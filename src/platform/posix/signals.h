// A terminal's TERM, INT or HUP ends the game as its close button does, with
// the same status, from the first step of start-up to the last frame.
#pragma once

#include <functional>

// Puts in the game's handlers; the first call, at the start of start-up, also
// starts the start-up guard (see start_up_done).
void end_on_signals();

// Holds TERM, INT and HUP back in the calling thread (true) or lets them
// through again (false). allegro_init puts in handlers of its own, which give
// up with an abort when the library's X lock is held, so the main thread
// holds the signals over it until the game's handlers are back. No other
// thread runs a handler meanwhile: the game's own threads take no signals,
// the library's block them, and one sent then is taken by the start-up guard,
// which waits for them, as a request to end.
void hold_end_signals(bool hold);

// Start-up is over and the main loop acts on a request to end from now on.
// Until then a request the start-up has not acted on within a quarter of a
// second (the library waiting on the X server, say) ends the process from
// the guard's thread: the game's shared memory released, status 255.
void start_up_done();

// Runs `start`, which starts a thread, with every signal blocked, so that
// the new thread takes none; the caller's signals are back after. Returns
// what `start` returns. For threads a caller makes itself (a joinable one,
// a stack of its own size); desktop builds only.
bool start_with_signals_blocked(const std::function<bool()> &start);

// Runs `run` on a detached thread that takes no signals, so that TERM, INT
// and HUP never reach a handler in the middle of its work; false when no
// thread could be made (Unix only).
bool start_thread_without_signals(std::function<void()> run);

// exit(status), bounded: the library's exit handlers can wait for ever on a
// lock held by its input thread when that thread waits on an X server reply
// that does not come (seen after the window failed for want of memory). If
// they have not ended the process within three seconds, it ends without
// them: the game's shared memory released, the same status.
[[noreturn]] void exit_promptly(int status);
