// The game's window as desktops see it under X: what it says about itself
// (icons, process, machine, name). Without X (another platform's build) this
// does nothing.
#pragma once

// Before allegro_init, which makes the window: has the window carry the
// game's icon at the sizes panels ask for, its process id, the machine it
// runs on and `name` in UTF-8 from the moment it exists. `name` must last.
void describe_window_to_desktop(const char *name);

// Before allegro_init, which makes the window: its class hint (WM_CLASS)
// names the program silo-buster, of the class `title`.
void name_window_class(const char *title);
