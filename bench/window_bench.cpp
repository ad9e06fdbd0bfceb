// The game's frames in a real window (run it under an X server, e.g. Xvfb).
//   silo-window frames [N]   per-frame costs, N frames each (default 3000):
//                            the memcpy floor, presenting one frame (blit to
//                            the window), and whole play passes of both stages
//                            (logic, compose, present) against the 16.67 ms tick
//   silo-window pace [S]     the real timer and the real wait + pass loop in
//                            a stage-2 game for S seconds (default 30),
//                            counting logic steps a second
// Started by the game's own start-up (start_up), in the data folder.
#include "harness.h"
#include "startup.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The window as the game opens it, and a game record on the real datafiles:
// the game's own start-up. Its tick is stopped again, as every measurement
// here gives each pass its tick itself (pace installs it anew).
static void open_window(GameState &g)
{
    in_data_folder(g, [](GameState &started) {
        if (start_up(started) != 0)
            std::exit(1);
    });
    remove_int(increment_speed_counter);
    speed_counter = 0;
    std::srand(1);
}

// Wall and CPU time of one measured piece of work, in milliseconds.
struct Samples {
    std::vector<double> wall, cpu;
};

static long long thread_cpu_ns()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Times `work` once into `s`.
template <typename F>
static void measure(Samples &s, F work)
{
    long long w0 = now_ns(), c0 = thread_cpu_ns();
    work();
    long long c1 = thread_cpu_ns(), w1 = now_ns();
    s.wall.push_back((w1 - w0) / 1e6);
    s.cpu.push_back((c1 - c0) / 1e6);
}

// Median and 99th percentile, as shares of the tick and multiples of the
// memcpy floor. Wall time counts the moments another process held the core;
// CPU time (this thread's) does not.
static void report(const char *what, Samples &s, double floor_ms)
{
    for (int k = 0; k < 2; k++) {
        std::vector<double> &ms = k == 0 ? s.wall : s.cpu;
        double med = quantile(ms, 0.5);
        double p99 = quantile(ms, 0.99);
        std::printf("%-26s %s n=%zu  median %.4f ms = %.3f%% of tick = %.1fx memcpy;  p99 %.4f ms = %.3f%% of tick\n",
                    what, k == 0 ? "wall" : "cpu ", ms.size(), med, 100.0 * med / TICK_MS, med / floor_ms, p99,
                    100.0 * p99 / TICK_MS);
    }
}

static int frames(int n)
{
    GameState g;
    open_window(g);

    std::vector<char> from(FRAME_BYTES, 1), to(FRAME_BYTES);
    Samples floor, present, stage_ms[3];
    for (int i = 0; i < n; i++) {
        measure(floor, [&] {
            std::memcpy(to.data(), from.data(), FRAME_BYTES);
            benchmark::DoNotOptimize(to.data());  // keep the copy
            benchmark::ClobberMemory();
        });
    }
    double floor_med = quantile(floor.wall, 0.5);

    for (int stage = 1; stage <= 2; stage++) {
        drive_to_play(g, stage);
        for (long i = 0; i < n; i++) {
            steer_play(g, i);
            speed_counter++;
            measure(stage_ms[stage], [&] { main_loop_pass(g); });
        }
        // Leave the game as the player does, for the next one's menus.
        key[KEY_ESC] = 1;
        speed_counter++;
        main_loop_pass(g);
        key[KEY_ESC] = 0;
    }

    // The presentation alone: the last play frame, copied to the window.
    drive_to_play(g, 2);
    for (int i = 0; i < n; i++)
        measure(present, [&] { blit(g.buffer, screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H); });

    std::printf("window %dx%d, %d-bit, driver %s\n", SCREEN_W, SCREEN_H, bitmap_color_depth(screen),
                gfx_driver ? gfx_driver->name : "?");
    report("floor: memcpy of a frame", floor, floor_med);
    report("present (blit to window)", present, floor_med);
    report("play frame, stage 1", stage_ms[1], floor_med);
    report("play frame, stage 2", stage_ms[2], floor_med);
    return 0;
}

static int pace(int seconds)
{
    GameState g;
    open_window(g);
    drive_to_play(g, 2);

    // The real clock from here on, installed as the game installs it.
    speed_counter = 0;
    LOCK_VARIABLE(speed_counter);
    LOCK_FUNCTION(increment_speed_counter);
    long long installed = now_ns();
    long long end = installed + seconds * 1000000000LL;
    install_int_ex(increment_speed_counter, BPS_TO_TIMER(TICKS_PER_SECOND));

    std::vector<long long> at;  // start of each pass
    at.reserve(static_cast<std::size_t>(seconds) * TICKS_PER_SECOND + 600);
    long max_backlog = 0, pending_at_end = 0;
    rusage ru0, ru1;
    getrusage(RUSAGE_SELF, &ru0);
    for (long n = 0;; n++) {
        // The game's own wait: busy, no sleep.
        while (speed_counter.load() <= 0) {
        }
        long pending = speed_counter.load();
        if (now_ns() >= end) {
            pending_at_end = pending;
            break;
        }
        at.push_back(now_ns());
        if (pending > max_backlog)
            max_backlog = pending;
        steer_play(g, n);
        main_loop_pass(g);
    }
    long long stopped = now_ns();
    getrusage(RUSAGE_SELF, &ru1);
    remove_int(increment_speed_counter);
    long long start = installed;

    std::size_t steps = at.size();
    double span_s = (stopped - installed) / 1e9;
    // Every tick that arrived was run as a step, or is still pending.
    double tick_rate = static_cast<double>(steps + pending_at_end) / span_s;
    double step_rate = static_cast<double>(steps) / span_s;
    double worst_gap = 0;
    long late = 0;
    for (std::size_t i = 1; i < steps; i++) {
        double gap = (at[i] - at[i - 1]) / 1e6;
        if (gap > worst_gap)
            worst_gap = gap;
        if (gap > 1.5 * TICK_MS)
            late++;
    }
    // Steps in each whole second of the run.
    int lo = 1 << 30, hi = 0;
    std::size_t k = 0;
    for (int s = 0; s < seconds; s++) {
        int c = 0;
        while (k < steps && at[k] < start + (s + 1) * 1000000000LL) {
            c++;
            k++;
        }
        lo = c < lo ? c : lo;
        hi = c > hi ? c : hi;
    }
    auto cpu_s = [](const rusage &r) {
        return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    std::printf("pacing over %d s of the real loop in a stage-2 game\n", seconds);
    std::printf("ticks arrived: %zu in %.3f s = %.4f per second (%+.4f%% from %d)\n", steps + pending_at_end, span_s,
                tick_rate, 100.0 * (tick_rate - TICKS_PER_SECOND) / TICKS_PER_SECOND, TICKS_PER_SECOND);
    std::printf("logic steps run: %zu = %.4f per second (%+.4f%% from %d); pending at the end, not skipped: %ld\n",
                steps, step_rate, 100.0 * (step_rate - TICKS_PER_SECOND) / TICKS_PER_SECOND, TICKS_PER_SECOND,
                pending_at_end);
    std::printf("steps per whole second: min %d, max %d\n", lo, hi);
    std::printf("largest gap between steps: %.2f ms; gaps over 1.5 ticks: %ld; most ticks pending at a pass: %ld\n",
                worst_gap, late, max_backlog);
    std::printf("CPU time: %.2f s in %.2f s (the busy wait holds one core by design)\n", cpu_s(ru1) - cpu_s(ru0),
                span_s);
    return 0;
}

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    int arg = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "frames")
        return frames(arg > 0 ? arg : 3000);
    if (mode == "pace")
        return pace(arg > 0 ? arg : 30);
    std::fprintf(stderr, "usage: silo-window frames [N] | pace [SECONDS]\n");
    return 2;
}
END_OF_MAIN()
