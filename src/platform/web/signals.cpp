#include "signals.h"

#include <cstdlib>

// A page gets no signals: closing its tab ends the game. Nor does it start
// threads.
void end_on_signals() {}
void hold_end_signals(bool) {}
void start_up_done() {}

bool start_thread_without_signals(std::function<void()>)
{
    return false;
}

void exit_promptly(int status)
{
    std::exit(status);
}
