// Headless cost of each kind of main-loop pass with the real datafiles, on
// memory bitmaps, against the floor of copying one frame: a memcpy and a
// memory-to-memory blit of a whole 16-bit frame. After the run a table
// gives every pass as a multiple of the two floors, which holds on a noisy
// machine better than the absolute times do.
#include "harness.h"
#include "play.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

static GameState assets;  // the loaded datafiles, shared by every benchmark

// A fresh game record on the loaded assets, with its own frame buffer.
static GameState fresh_state()
{
    GameState g = assets;  // shares its bitmaps and datafiles
    g.buffer = create_bitmap(WINDOW_W, WINDOW_H);
    clear_bitmap(g.buffer);
    speed_counter = 0;
    frame_counter = 0;
    for (int i = 0; i < KEY_MAX; i++)
        key[i] = 0;
    std::srand(1);
    return g;
}

static void BM_floor_memcpy(benchmark::State &st)
{
    std::vector<char> from(FRAME_BYTES, 1), to(FRAME_BYTES);
    for (auto _ : st) {
        std::memcpy(to.data(), from.data(), FRAME_BYTES);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * FRAME_BYTES));
}

static void BM_floor_blit(benchmark::State &st)
{
    BITMAP *from = create_bitmap(WINDOW_W, WINDOW_H);
    BITMAP *to = create_bitmap(WINDOW_W, WINDOW_H);
    clear_to_color(from, makecol(10, 20, 30));
    for (auto _ : st) {
        blit(from, to, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(from);
    destroy_bitmap(to);
}

// Passes of a menu with no key held: logic, drawing, copy, clear.
static void menu_passes(benchmark::State &st, int mode)
{
    GameState g = fresh_state();
    g.mode = mode;
    g.choice = mode == MODE_TITLE ? 0 : mode == MODE_BACKGROUND_MENU ? CELL_DUNES : 1;
    for (auto _ : st) {
        speed_counter++;
        main_loop_pass(g);
    }
    destroy_bitmap(g.buffer);
}

static void BM_title_pass(benchmark::State &st)
{
    menu_passes(st, MODE_TITLE);
}
static void BM_background_menu_pass(benchmark::State &st)
{
    menu_passes(st, MODE_BACKGROUND_MENU);
}
static void BM_game_type_menu_pass(benchmark::State &st)
{
    menu_passes(st, MODE_GAME_TYPE_MENU);
}

// Play passes of a game started through the menus, the tank on its walk.
static void BM_play_pass(benchmark::State &st)
{
    GameState g = fresh_state();
    drive_to_play(g, static_cast<int>(st.range(0)));
    long n = 0;
    for (auto _ : st) {
        steer_play(g, n++);
        speed_counter++;
        main_loop_pass(g);
    }
    destroy_bitmap(g.buffer);
}

// The end screen's drawing alone: its presentation waits for a key.
static void BM_end_screen(benchmark::State &st)
{
    GameState g = fresh_state();
    drive_to_play(g, static_cast<int>(st.range(0)));
    g.score = 7;
    g.g_time = 23;
    for (auto _ : st)
        end_screen_draw(g);
    destroy_bitmap(g.buffer);
}

BENCHMARK(BM_floor_memcpy);
BENCHMARK(BM_floor_blit);
BENCHMARK(BM_title_pass);
BENCHMARK(BM_background_menu_pass);
BENCHMARK(BM_game_type_menu_pass);
BENCHMARK(BM_play_pass)->ArgName("stage")->Arg(1)->Arg(2);
BENCHMARK(BM_end_screen)->ArgName("stage")->Arg(1)->Arg(2);

// The console report, plus the median (or only) CPU time of each benchmark kept
// for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ns;
    std::vector<std::string> order;

    // Colour only on a terminal, so a saved report stays plain text.
    RatioReporter() : ConsoleReporter(isatty(1) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (!single && !median)
                continue;
            std::string name = r.run_name.str();
            if (!median_ns.count(name))
                order.push_back(name);
            // CPU time: on a shared machine wall time also counts the
            // moments another process held the core.
            median_ns[name] = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMicrosecond   ? 1e3
                                                        : r.time_unit == benchmark::kMillisecond ? 1e6
                                                        : r.time_unit == benchmark::kSecond      ? 1e9
                                                                                                 : 1.0);
        }
    }
};

int main(int argc, char **argv)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return 1;
    set_color_depth(16);
    screen = create_bitmap(WINDOW_W, WINDOW_H);  // the window, as a memory bitmap
    load_real_assets(assets);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    benchmark::Shutdown();

    double floor_memcpy = rep.median_ns["BM_floor_memcpy"];
    double floor_blit = rep.median_ns["BM_floor_blit"];
    if (floor_memcpy <= 0 || floor_blit <= 0)
        return 0;  // a filtered run without the floors has no ratios
    std::printf("\nPer pass, CPU time as a multiple of the frame-copy floor (medians of this run)\n");
    std::printf("%-32s %10s %10s %10s %10s\n", "benchmark", "ns", "x memcpy", "x blit", "% of tick");
    for (const std::string &name : rep.order) {
        double ns = rep.median_ns[name];
        std::printf("%-32s %10.0f %10.2f %10.2f %10.3f\n", name.c_str(), ns, ns / floor_memcpy, ns / floor_blit,
                    ns / (TICK_MS * 1e4));
    }
    return 0;
}
