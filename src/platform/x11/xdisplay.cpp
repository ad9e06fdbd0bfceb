#include "xdisplay.h"

#include <allegro.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Errors of the probe's requests are expected when sharing is refused; the
// probe judges by what the server shows instead.
static int ignore_x_error(Display *, XErrorEvent *)
{
    return 0;
}

// True when a pixel written into a segment of ours is what the X server shows
// after copying from that segment. In an IPC namespace of its own the game's
// segment numbers name nothing, or another program's memory, at the server.
static bool server_reads_our_memory(Display *d)
{
    if (!XShmQueryExtension(d))
        return true;  // the library will not share then
    int screen = DefaultScreen(d);
    Visual *visual = DefaultVisual(d, screen);
    unsigned depth = static_cast<unsigned>(DefaultDepth(d, screen));
    XShmSegmentInfo info = {};
    XImage *image = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &info, 1, 1);
    if (!image)
        return true;
    bool same = false;
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
    if (info.shmid >= 0) {
        info.shmaddr = image->data = static_cast<char *>(shmat(info.shmid, nullptr, 0));
        if (info.shmaddr != reinterpret_cast<char *>(-1)) {
            info.readOnly = True;
            unsigned long mark = 0x5a5a5aUL & ((1UL << (depth < 32 ? depth : 31)) - 1);
            XPutPixel(image, 0, 0, mark);
            Pixmap pixmap = XCreatePixmap(d, RootWindow(d, screen), 1, 1, depth);
            GC gc = XCreateGC(d, pixmap, 0, nullptr);
            XSetForeground(d, gc, ~mark);
            XFillRectangle(d, pixmap, gc, 0, 0, 1, 1);
            XShmAttach(d, &info);
            XShmPutImage(d, pixmap, gc, image, 0, 0, 0, 0, 1, 1, False);
            XImage *back = XGetImage(d, pixmap, 0, 0, 1, 1, AllPlanes, ZPixmap);
            if (back) {
                same = XGetPixel(back, 0, 0) == XGetPixel(image, 0, 0);
                XDestroyImage(back);
            }
            XShmDetach(d, &info);
            XFreeGC(d, gc);
            XFreePixmap(d, pixmap);
            XSync(d, False);
            shmdt(info.shmaddr);
        }
        shmctl(info.shmid, IPC_RMID, nullptr);
    }
    image->data = nullptr;
    XDestroyImage(image);
    return same;
}

void share_frames_only_where_possible()
{
    const char *name = std::getenv("DISPLAY");
    if (!name)
        return;
    XInitThreads();
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return;  // allegro_init says why
    XErrorHandler previous = XSetErrorHandler(ignore_x_error);
    bool shared = server_reads_our_memory(d);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    if (shared)
        return;
    // The library shares frames only with a display whose name it takes for
    // local, ":N" or "unix:N"; "unix/:N" reaches the same server through the
    // same socket under a name it does not.
    std::string local = name;
    if (local.compare(0, 5, "unix:") == 0)
        local = local.substr(4);
    if (local.empty() || local[0] != ':')
        return;  // not a name the library would share with
    setenv("DISPLAY", ("unix/" + local).c_str(), 1);
}

// Read with no allocation, as the display may be lost for want of memory.
void free_shared_frame_with_last_user()
{
    // Columns: key shmid perms size cpid ...; the segments this process made.
    int fd = open("/proc/sysvipc/shm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char line[512];
    std::size_t used = 0;
    bool header = true;
    long me = static_cast<long>(getpid());
    for (;;) {
        ssize_t n = read(fd, line + used, sizeof line - 1 - used);
        if (n <= 0)
            break;
        used += static_cast<std::size_t>(n);
        line[used] = '\0';
        char *start = line;
        char *end;
        while ((end = std::strchr(start, '\n')) != nullptr) {
            *end = '\0';
            long key = 0, id = 0, creator = 0;
            unsigned long perms = 0, size = 0;
            if (!header && std::sscanf(start, "%ld %ld %lo %lu %ld", &key, &id, &perms, &size, &creator) == 5 &&
                creator == me)
                shmctl(static_cast<int>(id), IPC_RMID, nullptr);
            header = false;
            start = end + 1;
        }
        used = static_cast<std::size_t>(line + used - start);
        if (used == sizeof line - 1)
            used = 0;  // a line longer than any the kernel writes: skipped
        std::memmove(line, start, used);
    }
    close(fd);
}

static int display_lost(Display *)
{
    static const char text[] = "silo-buster: the X display was lost\n";
    ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
    (void)ignored;
    // Lost while the window was being made, the frame's segment is not yet
    // marked for removal.
    free_shared_frame_with_last_user();
    // Not exit(): the library's exit handlers would tear the window down
    // under a blit that may be running in the main thread.
    _exit(1);
}

void exit_when_display_lost()
{
    XSetIOErrorHandler(display_lost);
}
