// The game's start-up, step for step as main() does it, with a time stamp
// after each step, ending after the first pass has presented the title
// frame. Run from the data folder. When SILO_SPAWN_NS holds the monotonic
// time at which a parent started this process, times count from there.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main()
{
    long long t0 = now_ns();
    const char *spawn = std::getenv("SILO_SPAWN_NS");
    long long base = spawn ? std::atoll(spawn) : t0;
    struct Stamp {
        const char *what;
        long long at;
    } stamps[12];
    int n = 0;
    stamps[n++] = {"main() entered", t0};

    GameState g;
    if (allegro_init() != 0)
        return 1;
    stamps[n++] = {"allegro_init", now_ns()};
    install_timer();
    install_keyboard();
    install_mouse();
    stamps[n++] = {"timer, keyboard, mouse", now_ns()};
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
        return 1;
    stamps[n++] = {"set_gfx_mode (window)", now_ns()};
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    stamps[n++] = {"install_sound", now_ns()};
    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(60));
    g.buffer = create_bitmap(640, 480);
    stamps[n++] = {"timer interrupt, buffer", now_ns()};
    load_assets(g);
    stamps[n++] = {"load_assets (datafiles)", now_ns()};
    g.collision = FLAG_CLEAR;
    g.win = FLAG_CLEAR;
    g.choice = 0;
    while (speed_counter.load() <= 0) {
    }
    main_loop_pass(g);
    stamps[n++] = {"first pass presented", now_ns()};

    long long prev = base;
    for (int i = 0; i < n; i++) {
        std::printf("%-26s %8.2f ms  (+%.2f)\n", stamps[i].what, (stamps[i].at - base) / 1e6,
                    (stamps[i].at - prev) / 1e6);
        prev = stamps[i].at;
    }
    std::fflush(stdout);
    // Let an outside watcher see the frame before the window goes.
    sleep(2);
    return 0;
}
END_OF_MAIN()
