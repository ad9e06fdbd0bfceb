/* Preloaded into the game by the long-stop scenario: each SIGUSR2 moves the
 * monotonic clock 1801 seconds on, as a stop (Ctrl+Z) of that length looks to
 * the library's timer thread once the game runs again, without the wait.
 * The first reading after each jump by a caller in the library (its timer
 * thread is its only caller) is told on standard error, so that the scenario
 * knows the jump reached the timer. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t jumps;
static int told;

static void jump(int signal_number)
{
    (void)signal_number;
    jumps++;
}

__attribute__((constructor)) static void install(void)
{
    signal(SIGUSR2, jump);
}

static void tell_if_library(const void *caller, int seen)
{
    Dl_info info;
    if (!dladdr(caller, &info) || !info.dli_fname || !strstr(info.dli_fname, "liballeg"))
        return;
    int before = __atomic_load_n(&told, __ATOMIC_SEQ_CST);
    if (before >= seen || !__atomic_compare_exchange_n(&told, &before, seen, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    char line[160];
    int n = snprintf(line, sizeof line, "e2e_clock_jump: jump %d read by %s\n", seen, info.dli_fname);
    if (n > 0)
        (void)!write(STDERR_FILENO, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

int clock_gettime(clockid_t clock, struct timespec *now)
{
    static int (*real)(clockid_t, struct timespec *);
    if (!real)
        *(void **)&real = dlsym(RTLD_NEXT, "clock_gettime");
    int result = real(clock, now);
    int seen = jumps;
    if (result == 0 && clock == CLOCK_MONOTONIC && seen > 0) {
        now->tv_sec += 1801L * seen;
        tell_if_library(__builtin_return_address(0), seen);
    }
    return result;
}
