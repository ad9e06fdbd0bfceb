// The game's own start-up, with a time stamp after each of its steps,
// ending after the first pass has presented the title frame. Run from the
// data folder. When SILO_SPAWN_NS holds the monotonic time at which a parent
// started this process, times count from there.
#include "harness.h"
#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
struct Stamp {
    const char *what;
    long long at;
};
Stamp stamps[12];
int stamp_count = 0;

void stamp(const char *what)
{
    if (stamp_count < 12)
        stamps[stamp_count++] = {what, now_ns()};
}
}  // namespace

int main()
{
    long long t0 = now_ns();
    const char *spawn = std::getenv("SILO_SPAWN_NS");
    long long base = spawn ? std::atoll(spawn) : t0;
    stamps[stamp_count++] = {"main() entered", t0};

    GameState g;
    if (start_up(g, stamp) != 0)
        return 1;
    while (speed_counter.load() <= 0) {
    }
    main_loop_pass(g);
    stamp("first pass presented");

    long long prev = base;
    for (int i = 0; i < stamp_count; i++) {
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
