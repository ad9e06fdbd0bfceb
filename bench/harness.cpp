/*
 * Puts a real game in front of the benchmarks: assets load from the data folder, the menus are
 * walked into play, and steering before each pass keeps play going. An unreachable data folder or
 * a failed walk through the menus ends the program. The clock and the quantile turn timed passes
 * into figures.
 */
#include "harness.h"

#include "keys.h"
#include "load.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <unistd.h>

void load_real_assets(GameState &g)
{
    in_data_folder(g, load_assets);
}

void in_data_folder(GameState &g, void (*step)(GameState &))
{
    char old_cwd[4096];
    // An empty string marks the starting folder as unknown, and the return after the step is then
    // skipped.
    if (!getcwd(old_cwd, sizeof old_cwd))
        old_cwd[0] = '\0';
    const char *dir = std::getenv("SILO_DATA");
    if (!dir)
        dir = SILO_DATA_DIR;
    // load_assets finds the datafiles by bare name, as the game does.
    if (chdir(dir) != 0) {
        std::perror(dir);
        std::exit(1);
    }
    step(g);
    if (old_cwd[0] && chdir(old_cwd) != 0)
        std::perror(old_cwd);
}

void drive_to_play(GameState &g, int stage, int background)
{
    const std::string why = walk_into_game(g, stage, background);
    if (!why.empty()) {
        std::fprintf(stderr, "bench: could not start a stage-%d game: %s\n", stage, why.c_str());
        std::exit(1);
    }
}

void steer_play(GameState &g, long n)
{
    static const int walk[4] = {KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
    // Passes 0 to 119 hold right, 120 to 239 down; at 480 the walk starts over.
    hold_keys({walk[(n / 120) % 4]});
    // Stage 1 is won at ten hits, stage 2 when its clock reaches 0.
    if (g.stage == 1 && g.score > 5)
        g.score = 0;
    if (g.stage == 2 && g.g_time < 5)
        g.g_time = STAGE_2_SECONDS;
}

long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

double quantile(std::vector<double> &v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    // Adding 0.5 rounds to the nearest rank: five values at q 0.5 give 2.5, cut to index 2, the
    // middle one.
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
