/*
 * Latches the request in one flag, so repeated requests change nothing.
 */
#include "quit_request.h"

std::atomic<bool> quit_requested{false};

void request_quit()
{
    quit_requested = true;
}
