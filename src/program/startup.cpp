#include "startup.h"

#include "address_space.h"
#include "fatal_error.h"
#include "load.h"
#include "loop.h"
#include "map_watch.h"
#include "quit_request.h"
#include "signals.h"
#include "sound.h"
#include "xdisplay.h"
#include "xwindow.h"

#include <cstdio>
#include <cstdlib>

static const char WINDOW_TITLE[] = "Silo Buster";

// The library's keyboard set-up crashes when memory runs out as it reads the
// X key map; a start short of this much could not reach the title anyway.
static const std::size_t KEYBOARD_SETUP_BYTES = 1024 * 1024;

// The library stores each of its texts on first lookup, and a store that
// fails halfway for want of memory crashes install_sound. The game has no
// translations: every text is answered as written (plain ASCII, handed over
// unconverted), and nothing is stored.
static const char *text_as_written(const char *, const char *text)
{
    return text;
}

void answer_library_texts_as_written()
{
    hook_config_section("language", nullptr, text_as_written, nullptr);
}

// A request to end (a signal) is acted on between the steps, as the window's
// close button is in the main loop.
static void step_done(StartupMark mark, const char *step)
{
    if (mark)
        mark(step);
    if (quit_requested.load())
        exit_promptly(-1);
}

int start_up(GameState &g, StartupMark mark)
{
    end_on_signals();
    share_frames_only_where_possible();
    name_window_class(WINDOW_TITLE);
    describe_window_to_desktop(WINDOW_TITLE);
    hold_end_signals(true);
    const int init = allegro_init();
    end_on_signals();
    hold_end_signals(false);
    // Without a display there is nothing to play on; installing the timer
    // after a failed start would crash.
    if (init != 0) {
        const char *display = std::getenv("DISPLAY");
        if (allegro_error[0])
            std::fprintf(stderr, "silo-buster: cannot start: %s\n", allegro_error);
        else if (!display || !display[0])
            std::fprintf(stderr, "silo-buster: cannot start: no X display (DISPLAY is not set)\n");
        else
            std::fprintf(stderr, "silo-buster: cannot start: the X display %s cannot be used\n", display);
        return 1;
    }
    answer_library_texts_as_written();
    exit_when_display_lost();
    step_done(mark, "allegro_init");
    set_window_title(WINDOW_TITLE);
    // Without a timer thread no tick would ever come: a black window for ever.
    if (install_timer() != 0)
        fatal_error("Could not start the timer!");
    if (!address_space_for(KEYBOARD_SETUP_BYTES) || install_keyboard() != 0)
        fatal_error("Could not start the keyboard!");
    install_mouse();
    step_done(mark, "timer, keyboard, mouse");
    set_color_depth(16);
    watch_window_map();
    int res = set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0);
    // install_sound overwrites the library's error text even when it works.
    char window_error[ALLEGRO_ERROR_SIZE];
    std::snprintf(window_error, sizeof window_error, "%s", allegro_error);
    if (res == 0)
        free_shared_frame_with_last_user();
    step_done(mark, "set_gfx_mode (window)");
    install_sound_quietly();
    step_done(mark, "install_sound");
    if (res != 0) {
        allegro_message("%s", window_error);
        exit_promptly(-1);
    }
    // The window's close button asks the main loop to end the game.
    set_close_button_callback(request_quit);

    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    if (!start_ticks())
        fatal_error("Could not start the timer!");

    g.buffer = create_bitmap(WINDOW_W, WINDOW_H);
    if (!g.buffer)
        fatal_error("Could not create buffer!");
    step_done(mark, "timer interrupt, buffer");

    load_assets(g);
    step_done(mark, "load_assets (datafiles)");
    start_up_done();
    return 0;
}
