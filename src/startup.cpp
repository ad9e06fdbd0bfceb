#include "startup.h"

#include "loop.h"
#include "xdisplay.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#ifdef ALLEGRO_WITH_XWINDOWS
#include <xalleg.h>

// The window icon, drawn by tools/make_icon from graphics.dat at build time.
#include "silo_buster_icon.xpm"

// The library's X11 icon hook: an XPM read when the window is made.
extern "C" void *allegro_icon;
#endif

#ifdef ALLEGRO_UNIX
#include <fcntl.h>
#include <unistd.h>

// The address space the sound drivers take as they start (ALSA, its plugins
// and a sound server's client: about 8 MB here), with room to spare.
static const std::size_t SOUND_SETUP_BYTES = 16 * 1024 * 1024;
#endif

static void step_done(StartupMark mark, const char *step)
{
    if (mark)
        mark(step);
}

// The library looks each of its own texts up for a translation, storing the
// ones it has none for on first use. When memory runs short that store fails
// halfway: the lookup then gives a null text, which the MIDI patch search
// copies into allegro_error during install_sound (SIGSEGV, seen at one
// address-space limit of 41.5 MB), or links its list into a loop. The game
// has no translations, so every text is answered as written, from the
// lookup's own argument (the library's texts are plain ASCII, which it hands
// over unconverted), and nothing is stored.
static const char *text_as_written(const char *, const char *text)
{
    return text;
}

void answer_library_texts_as_written()
{
    hook_config_section("language", nullptr, text_as_written, nullptr);
}

static void quit_on_signal(int)
{
    request_quit();
}

// A terminal's TERM, INT or HUP ends the game as its close button does. The
// library's own TERM and INT handlers (set by allegro_init) give up with an
// abort whenever its X lock is held, and HUP would skip the exit handlers
// that remove the shared frame. The library's Ctrl+Alt+End sends TERM too.
static void end_by_quit_request_on_signals()
{
#ifdef ALLEGRO_UNIX
    struct sigaction action = {};
    action.sa_handler = quit_on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal_number, &action, nullptr);
#else
    std::signal(SIGTERM, quit_on_signal);
    std::signal(SIGINT, quit_on_signal);
#endif
}

// Sound drivers that find no device print their own errors on standard
// error (ALSA's run to nine lines); the game says it once, plainly.
static void install_sound_quietly()
{
#ifdef ALLEGRO_UNIX
    // Not every sound library survives running out of memory halfway through
    // its start (the sound server's client raises SIGQUIT, the dynamic linker
    // ends the process with status 127), and their last words would go to
    // /dev/null below: so sound is only tried with the room it takes.
    if (!address_space_for(SOUND_SETUP_BYTES)) {
        std::fprintf(stderr, "silo-buster: not enough memory for sound, playing without sound\n");
        return;
    }
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
#endif
    const int res = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
#ifdef ALLEGRO_UNIX
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
#endif
    if (res != 0 || digi_card == DIGI_NONE)
        std::fprintf(stderr, "silo-buster: no sound device found, playing without sound\n");
}

int start_up(GameState &g, StartupMark mark)
{
    share_frames_only_where_possible();
#ifdef ALLEGRO_WITH_XWINDOWS
    // Both are read when allegro_init makes the window; the library sets the
    // class only on its inner window when asked later.
    allegro_icon = const_cast<char **>(silo_buster_xpm);
    xwin_set_window_name("silo-buster", "Silo Buster");
#endif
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
    answer_library_texts_as_written();
    exit_when_display_lost();
    end_by_quit_request_on_signals();
    step_done(mark, "allegro_init");
    set_window_title("Silo Buster");
    // Without a timer thread no tick would ever come: a black window for ever.
    if (install_timer() != 0)
        fatal_error("Could not start the timer!");
    if (install_keyboard() != 0)
        fatal_error("Could not start the keyboard!");
    install_mouse();
    step_done(mark, "timer, keyboard, mouse");
    set_color_depth(16);
    int res = set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0);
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
        std::exit(-1);
    }
    // The window's close button asks the main loop to end the game.
    set_close_button_callback(request_quit);

    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    if (!start_ticks())
        fatal_error("Could not start the timer!");

    g.buffer = create_bitmap(640, 480);
    if (!g.buffer)
        fatal_error("Could not create buffer!");
    step_done(mark, "timer interrupt, buffer");

    load_assets(g);
    step_done(mark, "load_assets (datafiles)");
    return 0;
}
