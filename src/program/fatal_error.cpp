#include "fatal_error.h"

#include "signals.h"

#include <allegro.h>

#include <cstdlib>

// allegro_message takes two 4 KB buffers without looking whether it got them
// (SIGSEGV when memory has run out, as when the timer thread cannot start);
// this reserve, set aside before main, is given back for them.
static void *message_reserve = std::malloc(64 * 1024);

void fatal_error(const char *text)
{
    std::free(message_reserve);
    message_reserve = nullptr;
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", text);
    exit_promptly(1);
}
