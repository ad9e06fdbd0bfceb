// Time of one main-loop pass, headless on memory bitmaps with the real
// datafiles: the title menu and stage-1 play. The same source is built for
// Linux and for the web (bench/web.sh runs the second under node), so the two
// figures compare the compiled game, not the drivers around it.
//   pass-time [PASSES]
#include "harness.h"
#include "keys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

static double median_pass_us(GameState &g, long passes, bool play)
{
    std::vector<double> rounds;
    for (int round = 0; round < 5; round++) {
        const long long t0 = now_ns();
        for (long n = 0; n < passes; n++) {
            if (play)
                steer_play(g, n);
            ticked_pass(g);
        }
        rounds.push_back((now_ns() - t0) / 1000.0 / passes);
    }
    return quantile(rounds, 0.5);
}

int main(int argc, char *argv[])
{
    const long passes = argc > 1 ? std::atol(argv[1]) : 600;
    if (passes <= 0 || install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(16);
    screen = create_bitmap(WINDOW_W, WINDOW_H);  // the window, as a memory bitmap
    GameState g;
    g.buffer = create_bitmap(WINDOW_W, WINDOW_H);
    if (!screen || !g.buffer)
        return 1;
    load_real_assets(g);
    release_keys();
    std::printf("title pass: %.1f us\n", median_pass_us(g, passes, false));
    drive_to_play(g, 1);
    std::printf("stage-1 play pass: %.1f us\n", median_pass_us(g, passes, true));
    return 0;
}
