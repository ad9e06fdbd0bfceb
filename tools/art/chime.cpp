#include "chime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

struct Note {
    double freq, start, length;
};

// Envelope of one bell stroke at time t into the note: a short raised-cosine
// attack (no click), an exponential ring, and a cosine fade to exact silence.
double envelope(double t, double length)
{
    const double attack = 0.006, release = 0.03;
    if (t < 0 || t >= length)
        return 0;
    const double pi = std::acos(-1.0);
    double e = std::exp(-t / 0.07);
    if (t < attack)
        e *= 0.5 - 0.5 * std::cos(pi * t / attack);
    if (t > length - release)
        e *= 0.5 + 0.5 * std::cos(pi * (t - (length - release)) / release);
    return e;
}

}  // namespace

std::vector<std::int16_t> synth_chime()
{
    // A rising fifth, C6 then G6, the second overlapping the first's tail.
    const Note notes[] = {{1046.5, 0.0, 0.14}, {1568.0, 0.07, 0.15}};
    const double total = 0.22, pi = std::acos(-1.0);
    const int n = static_cast<int>(total * CHIME_RATE);
    std::vector<double> wave(n, 0.0);
    for (const Note &note : notes)
        for (int i = 0; i < n; i++) {
            const double t = static_cast<double>(i) / CHIME_RATE - note.start;
            const double e = envelope(t, note.length);
            if (e == 0)
                continue;
            // A touch of the octave and twelfth gives a bell colour.
            const double ph = 2 * pi * note.freq * t;
            wave[i] += e * (std::sin(ph) + 0.22 * std::sin(2 * ph) + 0.06 * std::sin(3 * ph));
        }
    double peak = 0;
    for (double v : wave)
        peak = std::max(peak, std::fabs(v));
    const double target = 32767.0 * std::pow(10.0, -3.0 / 20.0);
    std::vector<std::int16_t> out(n);
    for (int i = 0; i < n; i++)
        out[i] = static_cast<std::int16_t>(std::lround(wave[i] / peak * target));
    return out;
}

static void put_le(std::FILE *f, unsigned value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        std::fputc((value >> (8 * i)) & 0xFF, f);
}

bool save_wav(const char *path, const std::vector<std::int16_t> &samples, int rate)
{
    std::FILE *f = std::fopen(path, "wb");
    if (!f)
        return false;
    const unsigned data_bytes = static_cast<unsigned>(samples.size() * 2);
    std::fputs("RIFF", f);
    put_le(f, 36 + data_bytes, 4);
    std::fputs("WAVEfmt ", f);
    put_le(f, 16, 4);  // format chunk size
    put_le(f, 1, 2);   // PCM
    put_le(f, 1, 2);   // mono
    put_le(f, static_cast<unsigned>(rate), 4);
    put_le(f, static_cast<unsigned>(rate) * 2, 4);  // bytes per second
    put_le(f, 2, 2);                                // block align
    put_le(f, 16, 2);                               // bits per sample
    std::fputs("data", f);
    put_le(f, data_bytes, 4);
    for (std::int16_t s : samples)
        put_le(f, static_cast<std::uint16_t>(s), 2);
    const bool written = !std::ferror(f);
    return std::fclose(f) == 0 && written;
}
