/* Preloaded by the start-up signal scenario: notes, with the monotonic time,
 * when the game entered each phase of its start-up, as told by the first
 * library call of the phase, in a file named by E2E_START_PHASES. The
 * scenario reads it to tell which phase a signal it sent landed in. A phase
 * counts only after the one before it, so the library's own calls of the
 * same functions cannot move it. */
#define _GNU_SOURCE
#include <allegro.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

/* Their names are the scenario's (test_desktops.py, START_PHASES). */
enum {
    BEFORE_HANDLER,   /* from exec: the signal's own action still holds */
    BEFORE_INIT,      /* the game's handlers in; the X checks before allegro_init */
    ALLEGRO_INIT,
    INPUT,            /* timer, keyboard, mouse */
    WINDOW,           /* set_gfx_mode, the map watch */
    SOUND,
    TICKS_AND_BUFFER,
    LOADING,          /* the datafiles */
    RUNNING           /* the first frame shown */
};

static int phase = -1;
static int log_fd = -1;

static void enter(int next)
{
    if (phase != next - 1)
        return;
    phase = next;
    if (log_fd < 0)
        return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char line[64];
    int n = snprintf(line, sizeof line, "%ld.%09ld %d\n", (long)now.tv_sec, now.tv_nsec, next);
    if (n > 0)
        (void)!write(log_fd, line, (size_t)n);
}

__attribute__((constructor)) static void start(void)
{
    const char *path = getenv("E2E_START_PHASES");
    if (path)
        log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    enter(BEFORE_HANDLER);
}

#define REAL(name) static __typeof__(name) *real; if (!real) *(void **)&real = dlsym(RTLD_NEXT, #name)

/* The game puts in TERM's, INT's and HUP's handlers in that order. */
int sigaction(int signal_number, const struct sigaction *action, struct sigaction *old)
{
    REAL(sigaction);
    int result = real(signal_number, action, old);
    if (result == 0 && signal_number == SIGHUP && action && action->sa_handler != SIG_DFL &&
        action->sa_handler != SIG_IGN)
        enter(BEFORE_INIT);
    return result;
}

int _install_allegro_version_check(int system_id, int *errno_ptr, int (*atexit_ptr)(void (*)(void)), int version)
{
    REAL(_install_allegro_version_check);
    enter(ALLEGRO_INIT);
    return real(system_id, errno_ptr, atexit_ptr, version);
}

int install_timer(void)
{
    REAL(install_timer);
    enter(INPUT);
    return real();
}

void set_color_depth(int depth)
{
    REAL(set_color_depth);
    enter(WINDOW);
    real(depth);
}

void override_config_data(const char *data, int length)
{
    REAL(override_config_data);
    enter(SOUND);
    real(data, length);
}

int set_close_button_callback(void (*proc)(void))
{
    REAL(set_close_button_callback);
    enter(TICKS_AND_BUFFER);
    return real(proc);
}

/* The frame buffer is the last thing made before the datafiles. */
BITMAP *create_bitmap(int width, int height)
{
    REAL(create_bitmap);
    BITMAP *made = real(width, height);
    enter(LOADING);
    return made;
}

void blit(BITMAP *source, BITMAP *dest, int source_x, int source_y, int dest_x, int dest_y, int width, int height)
{
    REAL(blit);
    real(source, dest, source_x, source_y, dest_x, dest_y, width, height);
    if (dest == screen)
        enter(RUNNING);
}
