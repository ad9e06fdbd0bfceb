// Silo Buster: start-up, then the main loop until the player chooses exit.
#include "loop.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    (void)argc;  // the game takes no arguments
    (void)argv;

    GameState g;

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
    install_timer();
    install_keyboard();
    install_mouse();
    set_color_depth(16);
    int res = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0);
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    if (res != 0) {
        allegro_message("%s", allegro_error);
        std::exit(-1);
    }

    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(60));

    g.buffer = create_bitmap(640, 480);
    if (!g.buffer)
        fatal_error("Could not create buffer!");

    load_assets(g);

    g.collision = FLAG_CLEAR;
    g.win = FLAG_CLEAR;
    g.choice = 0;

    return run_main_loop(g);
}
END_OF_MAIN()
