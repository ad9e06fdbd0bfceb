// The game's own ALSA output for the library's sound mixer (Linux only;
// elsewhere register_alsa_output offers nothing).
#pragma once

// What it asks ALSA's default device for (the sound bench plays its
// reference chime with the same, through e2e_probe).
// 44100 Hz: only at whole multiples of the chime's 22050 Hz does the mixer
// step through it exactly (at 48000 it plays 0.5% flat). The web build's
// mixer (allegro/web/wsound.c) runs at it for the same reason.
constexpr unsigned int ALSA_OUTPUT_RATE = 44100;
// 11.6 ms: the sound server's cycle, short for a prompt chime (docs/sound.md
// weighs it against longer ones).
constexpr unsigned long ALSA_OUTPUT_PERIOD_FRAMES = 512;
// Room for the chime (220 ms) and more: 372 ms.
constexpr unsigned int ALSA_OUTPUT_PERIODS = 32;

// Whether a device's buffer of `frames` holds the queue the output keeps
// while quiet (the device starts when it is there) and a piece mixed on top.
// A smaller one is refused, and the library's drivers are tried instead: the
// queue is topped up a whole piece at a time, so in a buffer smaller than that
// the device could wait for ever for the queue that starts it.
bool alsa_output_buffer_fits(unsigned long frames);

// Frames queued in a buffer of `buffer` frames when the device reports `room`
// frames free; none when it reports more room than the buffer has.
unsigned long alsa_output_queued(unsigned long buffer, unsigned long room);

// Before install_sound: offers the library a digital sound driver that plays
// ALSA's "default" device from a thread of its own, tried before the
// library's drivers. Where that device cannot be opened, autodetection goes
// on to the library's own drivers as before.
void register_alsa_output();
