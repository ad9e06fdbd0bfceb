// Starts a program and measures, from just before it is started, the time
// until a window of it of the game's size on the X display shows anything but black:
// its first presented frame. Then ends that program.
//   first-frame [--timeout SECONDS] PROGRAM [ARGS...]
// Prints "first frame after X ms"; exits 1 when no frame came in time.
// SILO_SPAWN_NS in the program's environment holds the start time.
#include "window_size.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

static long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A window may vanish or not be viewable yet between two looks at it.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// The first viewable window of the game's size below `w`, or 0.
static Window find_frame_window(Display *d, Window w, int depth)
{
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && a.width == WINDOW_W && a.height == WINDOW_H)
        return w;
    if (depth > 3)
        return 0;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; i++)
        found = find_frame_window(d, kids[i], depth + 1);
    if (kids)
        XFree(kids);
    return found;
}

static bool shows_something(Display *d, Window w)
{
    XImage *img = XGetImage(d, w, 0, 0, WINDOW_W, WINDOW_H, AllPlanes, ZPixmap);
    if (!img)
        return false;
    bool any = false;
    for (int y = 0; y < WINDOW_H && !any; y += 2) {
        for (int x = 0; x < WINDOW_W; x += 2) {
            if (XGetPixel(img, x, y) != 0) {
                any = true;
                break;
            }
        }
    }
    XDestroyImage(img);
    return any;
}

int main(int argc, char **argv)
{
    int first = 1;
    double timeout_s = 10;
    if (argc > 2 && std::strcmp(argv[1], "--timeout") == 0) {
        timeout_s = std::atof(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: first-frame [--timeout SECONDS] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "first-frame: cannot open the X display\n");
        return 2;
    }
    XSetErrorHandler(ignore_x_error);
    Window root = DefaultRootWindow(d);
    if (find_frame_window(d, root, 0)) {
        std::fprintf(stderr, "first-frame: a %dx%d window is already open\n", WINDOW_W, WINDOW_H);
        return 2;
    }

    long long t0 = now_ns();
    std::string spawn_env = "SILO_SPAWN_NS=" + std::to_string(t0);
    std::vector<char *> env;
    for (char **e = environ; *e; e++)
        env.push_back(*e);
    env.push_back(spawn_env.data());
    env.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[first], nullptr, nullptr, argv + first, env.data()) != 0) {
        std::perror(argv[first]);
        return 2;
    }

    long long seen = 0;
    Window w = 0;
    while (now_ns() - t0 < static_cast<long long>(timeout_s * 1e9)) {
        if (!w)
            w = find_frame_window(d, root, 0);
        if (w && shows_something(d, w)) {
            seen = now_ns();
            break;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = 0;
            break;
        }
        usleep(500);
    }
    if (pid) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    XCloseDisplay(d);
    if (!seen) {
        std::fprintf(stderr, "first-frame: no frame within %.0f s\n", timeout_s);
        return 1;
    }
    std::printf("first frame after %.2f ms\n", (seen - t0) / 1e6);
    return 0;
}
