/* Tells when a window's picture changed: on every X Damage report for the
 * window (its one argument, a window id) it reads the window's pixels
 * through shared memory and prints a line when they (every fourth row of
 * them) differ from the last ones read:
 *
 *     screen SECONDS HASH      (CLOCK_MONOTONIC, as Python's time.monotonic)
 *
 * SECONDS is when the report arrived, before the pixels were read. The first
 * line is "ready rt" or "ready normal" (whether it got real-time priority:
 * without it, a busy machine makes the reports arrive late), then one
 * "screen" line for the picture as it was. The game presents every frame
 * whether or not it changed, so only a changed picture is printed. Ends
 * when the window or the display is gone, or its reader is. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static int gone(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    _exit(0);  // the window went away: nothing more to watch
}

static int display_gone(Display *d)
{
    (void)d;
    _exit(0);
}

// Every fourth row: the screens it tells apart differ all over, and a
// whole 640x480 picture hashed 60 times a second would take a tenth of a
// processor from the machine it measures.
static const int ROW_STEP = 4;

static uint64_t hash(const XImage *img)
{
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (int y = 0; y < img->height; y += ROW_STEP) {
        const unsigned char *row = (const unsigned char *)img->data + (size_t)y * img->bytes_per_line;
        for (int x = 0; x < img->width * img->bits_per_pixel / 8; x++)
            h = (h ^ row[x]) * 1099511628211ULL;
    }
    return h;
}

int main(int argc, char **argv)
{
    char *end = NULL;
    const Window window = argc == 2 ? strtoul(argv[1], &end, 0) : 0;
    if (window == 0 || *end != '\0') {
        fprintf(stderr, "usage: e2e_screen_watch WINDOW\n");
        return 2;
    }
    struct sched_param param;
    memset(&param, 0, sizeof param);
    // Ahead of the game and the X server, behind the sound servers' threads
    // (88), which it must not keep waiting.
    param.sched_priority = 50;
    const int rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    mlockall(MCL_CURRENT | MCL_FUTURE);
    signal(SIGPIPE, SIG_DFL);

    Display *d = XOpenDisplay(NULL);
    int damage_event, damage_error;
    if (!d || !XDamageQueryExtension(d, &damage_event, &damage_error) || !XShmQueryExtension(d)) {
        fprintf(stderr, "e2e_screen_watch: no display, or it lacks DAMAGE or MIT-SHM\n");
        return 1;
    }
    XSetErrorHandler(gone);
    XSetIOErrorHandler(display_gone);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, window, &attrs);
    XShmSegmentInfo shm;
    XImage *img = XShmCreateImage(d, attrs.visual, attrs.depth, ZPixmap, NULL, &shm, attrs.width, attrs.height);
    if (!img) {
        fprintf(stderr, "e2e_screen_watch: no shared image\n");
        return 1;
    }
    shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * img->height, IPC_CREAT | 0600);
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    if (shm.shmid < 0 || shm.shmaddr == (char *)-1 || !XShmAttach(d, &shm)) {
        fprintf(stderr, "e2e_screen_watch: no shared memory\n");
        return 1;
    }
    XSync(d, False);
    shmctl(shm.shmid, IPC_RMID, NULL);  // freed once both sides let go
    const Damage damage = XDamageCreate(d, window, XDamageReportNonEmpty);

    printf("ready %s\n", rt ? "rt" : "normal");
    uint64_t last = 0;
    int first = 1;
    double when = now();
    for (;;) {
        // A report for the damage so far; taking it away asks for the next.
        XDamageSubtract(d, damage, None, None);
        XShmGetImage(d, window, img, 0, 0, AllPlanes);
        const uint64_t h = hash(img);
        if (first || h != last) {
            if (printf("screen %.4f %016llx\n", when, (unsigned long long)h) < 0 || fflush(stdout) != 0)
                return 0;
            last = h;
            first = 0;
        }
        XEvent ev;
        do
            XNextEvent(d, &ev);
        while (ev.type != damage_event + XDamageNotify);
        when = now();
    }
}
