#include "xwindow.h"

#include <allegro.h>

#include <X11/Xatom.h>
#include <xalleg.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

// The window icon, drawn by tools/make_icon from graphics.dat at build time:
// its pictures in the layout of _NET_WM_ICON.
#include "silo_buster_icon.h"

// The library's X11 icon hook: an XPM it turns into a pixmap with one round
// trip to the X server per colour (about 770 for the game's icon).
extern "C" void *allegro_icon;

namespace {

const char *window_name = "";
void (*library_window_defaults)() = nullptr;

// The 64x64 picture: the one the WM_HINTS icon always had.
const int HINTS_ICON_SIZE = 64;

const unsigned long *icon_picture(int size)
{
    const unsigned long *p = silo_buster_icon;
    const unsigned long *end = p + sizeof silo_buster_icon / sizeof silo_buster_icon[0];
    while (p < end && long(p[0]) != size)
        p += 2 + p[0] * p[1];
    return p < end ? p + 2 : nullptr;
}

// An 8-bit channel placed in a TrueColor visual's mask, rounded to the
// nearest level the mask holds.
unsigned long channel(unsigned long value, unsigned long mask)
{
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        shift++;
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

// The old-style icon that window managers without _NET_WM_ICON read: a
// pixmap in the window's depth and a mask, both sent with XPutImage, which
// waits for no reply. Made once; the library resets the hints whenever it
// sets its defaults.
void icon_hints(XWMHints &hints)
{
    static Pixmap icon = None, mask = None;
    const unsigned long *argb = icon_picture(HINTS_ICON_SIZE);
    Visual *visual = _xwin.visual;
    if (icon == None && argb && visual && visual->c_class == TrueColor) {
        Display *d = _xwin.display;
        const int n = HINTS_ICON_SIZE;
        XImage *image = XCreateImage(d, visual, unsigned(_xwin.window_depth), ZPixmap, 0, nullptr, n, n, 32, 0);
        if (!image)
            return;
        image->data = static_cast<char *>(std::calloc(size_t(image->bytes_per_line) * n, 1));
        char bits[HINTS_ICON_SIZE * HINTS_ICON_SIZE / 8] = {};
        for (int y = 0; y < n && image->data; y++) {
            for (int x = 0; x < n; x++) {
                const unsigned long c = argb[y * n + x];
                XPutPixel(image, x, y,
                          channel((c >> 16) & 255, visual->red_mask) | channel((c >> 8) & 255, visual->green_mask) |
                              channel(c & 255, visual->blue_mask));
                // A pixel shows where the tile covers at least half of it.
                if ((c >> 24) >= 128)
                    bits[(y * n + x) / 8] = char(bits[(y * n + x) / 8] | 1 << (x % 8));
            }
        }
        if (image->data) {
            icon = XCreatePixmap(d, _xwin.wm_window, unsigned(n), unsigned(n), unsigned(_xwin.window_depth));
            GC gc = XCreateGC(d, icon, 0, nullptr);
            XPutImage(d, icon, gc, image, 0, 0, 0, 0, unsigned(n), unsigned(n));
            XFreeGC(d, gc);
            mask = XCreateBitmapFromData(d, _xwin.wm_window, bits, unsigned(n), unsigned(n));
        }
        XDestroyImage(image);
    }
    if (icon != None) {
        hints.flags |= IconPixmapHint | IconMaskHint;
        hints.icon_pixmap = icon;
        hints.icon_mask = mask;
    }
}

// The properties today's desktops read; they stay with the window. One round
// trip for the atoms, the rest one-way.
void describe_to_desktop(Display *d, Window w)
{
    static const char *names[] = {"_NET_WM_ICON", "_NET_WM_PID", "_NET_WM_NAME", "UTF8_STRING"};
    Atom atoms[4];
    if (!XInternAtoms(d, const_cast<char **>(names), 4, False, atoms))
        return;
    XChangeProperty(d, w, atoms[0], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(silo_buster_icon),
                    int(sizeof silo_buster_icon / sizeof silo_buster_icon[0]));
    // The process id means something only with the machine's name.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        const long pid = long(getpid());
        XChangeProperty(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(host), int(std::strlen(host)));
        XChangeProperty(d, w, atoms[1], XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&pid),
                        1);
    }
    XChangeProperty(d, w, atoms[2], atoms[3], 8, PropModeReplace, reinterpret_cast<const unsigned char *>(window_name),
                    int(std::strlen(window_name)));
}

// In place of the library's window defaults, which it sets when it makes the
// window (and again when it closes it), under its X lock: those, the icon in
// the hints, and once what today's desktops read.
void describe_window()
{
    library_window_defaults();
    Display *d = _xwin.display;
    const Window w = _xwin.wm_window;
    if (!d || w == None)
        return;
    static bool described = false;
    if (!described) {
        described = true;
        describe_to_desktop(d, w);
    }
    XWMHints hints = {};
    hints.flags = InputHint | StateHint | WindowGroupHint;
    hints.input = True;
    hints.initial_state = NormalState;
    hints.window_group = w;
    icon_hints(hints);
    XSetWMHints(d, w, &hints);
}

}  // namespace

void describe_window_to_desktop(const char *name)
{
    window_name = name;
    allegro_icon = nullptr;
    if (_xwin_window_defaultor != describe_window) {
        library_window_defaults = _xwin_window_defaultor;
        _xwin_window_defaultor = describe_window;
    }
}

void name_window_class(const char *title)
{
    // Read when allegro_init makes the window; the library sets the class
    // only on its inner window when asked later.
    xwin_set_window_name("silo-buster", title);
}
