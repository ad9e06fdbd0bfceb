// The game's window as desktops see it under X: what it says about itself
// (icons, process, machine, name), and that it is shown and managed even when
// the window manager was starting at the same moment. Without X (another
// platform's build) these do nothing.
#pragma once

// Before allegro_init, which makes the window: has the window carry the
// game's icon at the sizes panels ask for, its process id, the machine it
// runs on and `name` in UTF-8 from the moment it exists. `name` must last.
void describe_window_to_desktop(const char *name);

// Just before the window is shown (set_gfx_mode): watches from a thread of
// its own that the window is mapped and, when a window manager runs, managed;
// asks again when either has not happened within a second. The library waits
// for the map without end, and a window manager that is still starting can
// lose the request.
void watch_window_map();
