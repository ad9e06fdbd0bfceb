// The game's own ALSA output for the library's sound mixer (Linux only).
#pragma once

// What it asks ALSA's default device for (the sound bench plays its
// reference chime with the same, through e2e_probe).
// 44100 Hz: only at whole multiples of the chime's 22050 Hz does the mixer
// step through it exactly (at 48000 it plays 0.5% flat).
constexpr unsigned int ALSA_OUTPUT_RATE = 44100;
// 11.6 ms: the server's cycle (PipeWire's plugin asks for one of this
// length). Longer cycles made the chime later on PipeWire without making it
// whole more often: what tore it on a busy machine was the machine itself
// standing still, the server's own threads with it. Cycles of 256 frames
// tore it in shorter waits too.
constexpr unsigned long ALSA_OUTPUT_PERIOD_FRAMES = 512;
// Room for the chime (220 ms) and more: 372 ms.
constexpr unsigned int ALSA_OUTPUT_PERIODS = 32;

// Before install_sound: offers the library a digital sound driver that plays
// ALSA's "default" device from a thread of its own, tried before the
// library's drivers. Where that device cannot be opened, autodetection goes
// on to the library's own drivers as before.
void register_alsa_output();
