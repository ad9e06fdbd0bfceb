// What the game does about the X display beyond what the library does:
// sharing the frame only when the X server truly can, releasing the shared
// frame however the game ends, and ending cleanly when the display is lost.
// Without X (another platform's build) these do nothing.
#pragma once

// Before the window opens: when the X server cannot attach the game's shared
// memory (the game in an IPC namespace of its own, say), has the library
// send its frames over the connection instead.
void share_frames_only_where_possible();

// After the window opened: marks the library's shared frame for removal once
// the game and the X server detach, so no way of ending leaves it behind.
void free_shared_frame_with_last_user();

// After allegro_init: a lost X connection prints one line and ends the
// process with status 1 at once, without the library's teardown.
void exit_when_display_lost();
