#include "startup.h"

#include "loop.h"

#include <cstdio>
#include <cstdlib>

static void step_done(StartupMark mark, const char *step)
{
    if (mark)
        mark(step);
}

int start_up(GameState &g, StartupMark mark)
{
    // Without a display there is nothing to play on; installing the timer
    // after a failed start would crash.
    if (allegro_init() != 0) {
        const char *display = std::getenv("DISPLAY");
        if (allegro_error[0])
            std::fprintf(stderr, "silo-buster: cannot start: %s\n", allegro_error);
        else if (!display || !display[0])
            std::fprintf(stderr, "silo-buster: cannot start: no X display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "silo-buster: cannot start: the X display %s cannot be used\n", display);
        return 1;
    }
    step_done(mark, "allegro_init");
    install_timer();
    install_keyboard();
    install_mouse();
    step_done(mark, "timer, keyboard, mouse");
    set_color_depth(16);
    int res = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0);
    step_done(mark, "set_gfx_mode (window)");
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    step_done(mark, "install_sound");
    if (res != 0) {
        allegro_message("%s", allegro_error);
        std::exit(-1);
    }
    // The window's close button asks the main loop to end the game.
    set_close_button_callback(request_quit);

    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(60));

    g.buffer = create_bitmap(640, 480);
    if (!g.buffer)
        fatal_error("Could not create buffer!");
    step_done(mark, "timer interrupt, buffer");

    load_assets(g);
    step_done(mark, "load_assets (datafiles)");
    return 0;
}
