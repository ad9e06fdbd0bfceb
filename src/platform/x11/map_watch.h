// That the game's window is shown and managed under X even when the window
// manager was starting at the same moment: watched from a thread of its own,
// on an X connection of its own. Without X (another platform's build) this
// does nothing.
#pragma once

// Just before the window is shown (set_gfx_mode): watches that the window is
// mapped and, when a window manager runs, managed; asks again when the map
// has not come within a second, or the window manager has not taken the
// window within three (three asks at most). The library waits for the map
// without end, and a window manager that is still starting can lose the
// request.
void watch_window_map();
