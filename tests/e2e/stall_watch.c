/* Tells when the machine itself stood still: one thread on each processor,
 * at real-time priority where that is allowed and with its memory locked,
 * wakes every millisecond, and prints a line for every wake-up that came
 * MS or more late (MS, its one argument, in milliseconds):
 *
 *     stall CPU START SECONDS      (CLOCK_MONOTONIC, as Python's time.monotonic)
 *
 * The first line is "ready rt" or "ready normal". A sound server's threads
 * run at such a priority too, so when these threads wait, a server's cycle
 * waits with them, whatever the game does: in a virtual machine whose host
 * takes its processors away (CPU quotas), everything in it stops for up to
 * 100 ms at a time. Runs until it is ended (or its reader is gone). */
#define _GNU_SOURCE
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static double stall_seconds;

static pthread_mutex_t out_lock = PTHREAD_MUTEX_INITIALIZER;

static double seconds(const struct timespec *t)
{
    return t->tv_sec + t->tv_nsec / 1e9;
}

static void *watch(void *arg)
{
    const int cpu = (int)(long)arg;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (;;) {
        due.tv_nsec += 1000000;
        if (due.tv_nsec >= 1000000000) {
            due.tv_nsec -= 1000000000;
            due.tv_sec++;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double late = seconds(&now) - seconds(&due);
        if (late >= stall_seconds) {
            pthread_mutex_lock(&out_lock);
            const int failed = printf("stall %d %.4f %.4f\n", cpu, seconds(&due), late) < 0 || fflush(stdout) != 0;
            pthread_mutex_unlock(&out_lock);
            if (failed)
                _exit(0);
        }
        if (late > 0.001)
            due = now;  // a stall counts once, not once per missed tick
    }
    return NULL;
}

int main(int argc, char **argv)
{
    if (argc != 2 || atof(argv[1]) <= 0) {
        fprintf(stderr, "usage: e2e_stall_watch MS\n");
        return 2;
    }
    stall_seconds = atof(argv[1]) / 1000;
    struct sched_param param;
    memset(&param, 0, sizeof param);
    param.sched_priority = 88;  // PipeWire's data threads ask for the same
    const int rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    mlockall(MCL_CURRENT | MCL_FUTURE);
    signal(SIGPIPE, SIG_DFL);
    printf("ready %s\n", rt ? "rt" : "normal");
    fflush(stdout);
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        CPU_ZERO(&allowed);
        CPU_SET(0, &allowed);
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Threads take the scheduling of the one that makes them.
    pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    for (long cpu = 0; cpu < CPU_SETSIZE; cpu++) {
        pthread_t thread;
        if (CPU_ISSET(cpu, &allowed))
            pthread_create(&thread, &attr, watch, (void *)cpu);
    }
    for (;;)
        pause();
}
