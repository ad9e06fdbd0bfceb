#include "map_watch.h"

#include <allegro.h>

#include "signals.h"

#include <xalleg.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// How long a map, or a running window manager's frame, may take before it
// is asked for again (a busy window manager is given longer: asked again,
// it lets the window go and takes it anew), and how often that is done at
// most: a window manager that never sets WM_STATE must not see the window
// come and go for ever.
const auto MAP_WAIT = std::chrono::seconds(1);
const auto MANAGE_WAIT = std::chrono::seconds(3);
const int MOST_ASKS = 3;
// The watch ends when the window is managed, or after this long without a
// window manager to manage it.
const auto WATCH_FOR = std::chrono::seconds(30);

enum Waiting { NOT_WAITING, FOR_MAP, FOR_MANAGER };

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return atom;
}

// XCB, not Xlib: a request about a window that is already gone (the game
// ending) gives this connection an error reply instead of calling the one
// process-wide Xlib error handler, which would end the game.
void watch(std::string display, xcb_window_t window, int screen)
{
    // The first frame comes first; a lost map shows only much later.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    xcb_connection_t *c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    char selection[32];
    std::snprintf(selection, sizeof selection, "WM_S%d", screen);
    const xcb_atom_t wm_state = intern(c, "WM_STATE");
    const xcb_atom_t wm_selection = intern(c, selection);
    const Clock::time_point end = Clock::now() + WATCH_FOR;
    Clock::time_point waiting_since = Clock::now();
    int asks = 0;
    Waiting was_waiting = NOT_WAITING;
    while (Clock::now() < end && asks < MOST_ASKS) {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        if (!attributes)
            break;  // gone: the game is ending
        const bool mapped = attributes->map_state != XCB_MAP_STATE_UNMAPPED;
        std::free(attributes);
        xcb_get_property_reply_t *state =
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, wm_state, wm_state, 0, 2), nullptr);
        const bool managed = state && state->format == 32 && xcb_get_property_value_length(state) > 0;
        std::free(state);
        if (managed)
            break;
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, wm_selection), nullptr);
        const bool manager = owner && owner->owner != XCB_WINDOW_NONE;
        std::free(owner);
        // Unmapped: the map never came, and the library waits for it. Mapped
        // with a window manager running but not managed: the manager started
        // around the map and missed it; it sees the window when it is mapped
        // anew.
        const Waiting waiting = !mapped ? FOR_MAP : manager ? FOR_MANAGER : NOT_WAITING;
        if (waiting != was_waiting)
            waiting_since = Clock::now();
        was_waiting = waiting;
        if (waiting != NOT_WAITING && Clock::now() - waiting_since >= (mapped ? MANAGE_WAIT : MAP_WAIT)) {
            if (mapped)
                xcb_unmap_window(c, window);
            xcb_map_window(c, window);
            xcb_flush(c);
            asks++;
            waiting_since = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xcb_disconnect(c);
}

}  // namespace

void watch_window_map()
{
    const char *display = std::getenv("DISPLAY");
    if (!display || _xwin.wm_window == None)
        return;
    // Short of memory for a thread, the window goes unwatched, as ever.
    start_thread_without_signals([name = std::string(display), window = xcb_window_t(_xwin.wm_window),
                                  screen = _xwin.screen] { watch(name, window, screen); });
}
