// The menu selection sound, made from two sine bells.
#pragma once

#include <cstdint>
#include <vector>

const int CHIME_RATE = 22050;

// 16-bit mono samples of the chime at CHIME_RATE, peaking at about -3 dBFS,
// starting and ending in silence.
std::vector<std::int16_t> synth_chime();

// Writes 16-bit mono PCM as a RIFF WAVE file; false on an I/O error.
bool save_wav(const char *path, const std::vector<std::int16_t> &samples, int rate);
