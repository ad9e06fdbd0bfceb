// The selection sound: the library's sound driver set up for it, and playing it.
#pragma once

#include "state.h"

// Installs the library's sound driver with output sizes that keep the chime
// whole and prompt on the sound servers desktops run. Without a usable
// device the game plays silently, after one line on standard error.
void install_sound_quietly();

// The selection sound, fully to the right; silent when there is none.
void play_select_sound(const GameState &g);
