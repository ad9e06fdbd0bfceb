/* Preloaded into the game by the long-stop scenario: each SIGUSR2 moves the
 * monotonic clock 1801 seconds on, as a stop (Ctrl+Z) of that length looks to
 * the library's timer thread once the game runs again, without the wait. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

static volatile sig_atomic_t jumps;

static void jump(int signal_number)
{
    (void)signal_number;
    jumps++;
}

__attribute__((constructor)) static void install(void)
{
    signal(SIGUSR2, jump);
}

int clock_gettime(clockid_t clock, struct timespec *now)
{
    static int (*real)(clockid_t, struct timespec *);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "clock_gettime");
    int result = real(clock, now);
    if (result == 0 && clock == CLOCK_MONOTONIC)
        now->tv_sec += 1801L * jumps;
    return result;
}
