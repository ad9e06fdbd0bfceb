// The selection sound: the sound output set up for it, and playing it.
#pragma once

#include "state.h"

// Installs sound: on Linux the game's own ALSA output first (alsa_output.h),
// which keeps the chime whole and prompt on the sound servers desktops run,
// else the library's drivers. Without a usable device the game plays
// silently, after one line on standard error.
void install_sound_quietly();

// The selection sound, fully to the right; silent when there is none.
void play_select_sound(const GameState &g);
