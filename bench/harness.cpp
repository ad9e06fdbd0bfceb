#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <algorithm>

void load_real_assets(GameState &g)
{
    char old_cwd[4096];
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
    load_assets(g);
    if (old_cwd[0] && chdir(old_cwd) != 0)
        std::perror(old_cwd);
}

static void hold_only(int k)
{
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
    if (k >= 0)
        key[k] = 1;
}

static void ticked_pass(GameState &g)
{
    speed_counter++;
    main_loop_pass(g);
}

void drive_to_play(GameState &g, int stage, int background)
{
    // A game left with ESC leaves the title cursor on exit.
    if (g.choice != 0) {
        hold_only(KEY_UP);
        ticked_pass(g);
    }
    // ENTER is held on the title until the pass where it is live.
    hold_only(KEY_ENTER);
    while (g.mode == MODE_TITLE)
        ticked_pass(g);
    hold_only(background == 11 ? KEY_RIGHT : -1);
    ticked_pass(g);
    hold_only(-1);
    while (g.runs <= 10)
        ticked_pass(g);
    hold_only(KEY_ENTER);
    ticked_pass(g);
    hold_only(stage == 2 ? KEY_DOWN : -1);
    while (g.runs <= 10)
        ticked_pass(g);
    hold_only(KEY_ENTER);
    speed_counter = 0;
    ticked_pass(g);
    hold_only(-1);
    if (g.mode != MODE_PLAY || g.stage != stage) {
        std::fprintf(stderr, "bench: could not start a stage-%d game\n", stage);
        std::exit(1);
    }
}

void steer_play(GameState &g, long n)
{
    static const int walk[4] = {KEY_RIGHT, KEY_DOWN, KEY_LEFT, KEY_UP};
    hold_only(walk[(n / 120) % 4]);
    // Stage 1 is won at ten hits, stage 2 when its clock reaches 0.
    if (g.stage == 1 && g.score > 5)
        g.score = 0;
    if (g.stage == 2 && g.g_time < 5)
        g.g_time = 45;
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
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}
