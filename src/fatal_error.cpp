/*
 * Shows an error message, then ends the program.
 */
#include "fatal_error.h"

#include <allegro.h>

#include <cstdlib>

void fatal_error(const char *text)
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    // Through "%s", percent signs in the text print literally.
    allegro_message("%s", text);
    std::exit(1);
}
