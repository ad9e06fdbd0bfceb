/*
 * Turns TERM and INT into a quit request; no guard thread runs, so holding signals and ending
 * start-up do nothing.
 */
#include "signals.h"

#include "quit_request.h"

#include <csignal>
#include <cstdlib>

static void quit_on_signal(int)
{
    request_quit();
}

void end_on_signals()
{
    std::signal(SIGTERM, quit_on_signal);
    std::signal(SIGINT, quit_on_signal);
}

void hold_end_signals(bool) {}
void start_up_done() {}

void exit_promptly(int status)
{
    std::exit(status);
}
