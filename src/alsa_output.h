// The game's own ALSA output for the library's sound mixer (Linux only).
#pragma once

// Before install_sound: offers the library a digital sound driver that plays
// ALSA's "default" device from a thread of its own, tried before the
// library's drivers. Where that device cannot be opened, autodetection goes
// on to the library's own drivers as before.
void register_alsa_output();
