#include "alsa_output.h"

#include "signals.h"

#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The game's own output, not the library's ALSA driver, which writes from
// the library's background thread and throws away a period on each underrun,
// so a busy machine tore the chime (docs/sound.md). A thread of the game's
// own feeds the device: little is queued while all is quiet, and the whole
// sound at once as soon as one plays. The Windows build's DirectSound mixer
// keeps the same policy (allegro/patches/0005-dsound-mix-ahead-while-sounding.patch);
// a change to one belongs in the other.

static const int CHANNELS = 2;
// 5.8 ms: the piece the mixer makes at a time, and how often the thread
// looks for a new sound while all is quiet.
static const snd_pcm_uframes_t MIX_FRAMES = 256;
// Queued while quiet: a new sound is heard after 17 to 29 ms of it. Less
// than PulseAudio's own lead of about 10 ms made it count underruns.
static const snd_pcm_uframes_t QUIET_FRAMES = 2 * ALSA_OUTPUT_PERIOD_FRAMES;
// The thread mixes into one piece and calls into ALSA and its plugins;
// the default stack would take 8 MB of address space for it.
static const std::size_t THREAD_STACK_BYTES = 256 * 1024;
static const int MAX_POLL_FDS = 8;

struct Output {
    snd_pcm_t *pcm = nullptr;
    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    std::int16_t *mix = nullptr;  // one piece, as mixed
    int voices = 0;               // the mixer's
    int wake[2] = {-1, -1};       // written to end the thread
    pthread_t thread{};
    // Held by the thread while it looks at or runs the library's mixer, and
    // by output_exit while it sets `stopping`: once that is set, the thread
    // never touches the mixer again.
    pthread_mutex_t mixing = PTHREAD_MUTEX_INITIALIZER;
    std::atomic<bool> stopping{false};
};

static Output out;

// The status the process is ending with, once exit() has begun (on_exit:
// glibc's, which is there wherever ALSA is).
static std::atomic<bool> exiting{false};
static std::atomic<int> exit_status{0};

bool alsa_output_buffer_fits(unsigned long frames)
{
    return frames >= QUIET_FRAMES + MIX_FRAMES;
}

unsigned long alsa_output_queued(unsigned long buffer, unsigned long room)
{
    return room < buffer ? buffer - room : 0;
}

static bool configure(snd_pcm_t *pcm, snd_pcm_uframes_t &period, snd_pcm_uframes_t &buffer)
{
    snd_pcm_hw_params_t *hw;
    snd_pcm_hw_params_alloca(&hw);
    unsigned int periods = ALSA_OUTPUT_PERIODS;
    period = ALSA_OUTPUT_PERIOD_FRAMES;
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, CHANNELS) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, ALSA_OUTPUT_RATE, 0) < 0 ||
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0 ||
        snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, nullptr) < 0 || snd_pcm_hw_params(pcm, hw) < 0 ||
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr) < 0 ||
        snd_pcm_hw_params_get_buffer_size(hw, &buffer) < 0 || period == 0 || buffer < period ||
        !alsa_output_buffer_fits(buffer))
        return false;
    snd_pcm_sw_params_t *sw;
    snd_pcm_sw_params_alloca(&sw);
    // Started (and, after an underrun, started again) once the quiet queue is
    // there.
    return snd_pcm_sw_params_current(pcm, sw) >= 0 &&
           snd_pcm_sw_params_set_start_threshold(pcm, sw, QUIET_FRAMES) >= 0 &&
           snd_pcm_sw_params_set_avail_min(pcm, sw, period) >= 0 && snd_pcm_sw_params(pcm, sw) >= 0 &&
           snd_pcm_prepare(pcm) >= 0;
}

static double now_seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// A device that takes everything at once (ALSA's "null", or a file plugin
// over it) would have the thread mix without a pause and the sounds end at
// once: the mix keeps to the clock within a window of a second, with two
// buffers to spare for a device whose clock runs a little fast. The window
// starts again after an underrun, when the buffer is filled anew.
struct Pace {
    double window_start = now_seconds();
    double frames = 0;
};

// Seconds to wait before one more piece may be mixed; 0 when it may now.
static double pace_wait(Pace &pace)
{
    const double now = now_seconds();
    if (now - pace.window_start >= 1.0)
        pace = Pace{now, 0};
    const double over = pace.frames + MIX_FRAMES - 2.0 * out.buffer - (now - pace.window_start) * ALSA_OUTPUT_RATE;
    return over > 0 ? over / ALSA_OUTPUT_RATE : 0;
}

// Waits for the device to take more (when `device`), for `seconds` at most,
// or for the wake-up that ends the thread.
static void wait_for(pollfd *fds, int count, bool device, double seconds)
{
    pollfd *first = device ? fds : fds + count;
    const int n = device ? count + 1 : 1;
    if (poll(first, n, static_cast<int>(seconds * 1000)) > 0 && device) {
        unsigned short revents;
        // Plugins (PulseAudio's, PipeWire's) clear their own wake-up here.
        snd_pcm_poll_descriptors_revents(out.pcm, fds, count, &revents);
    }
}

// Whether one of the mixer's voices is sounding.
static bool sounding()
{
    for (int voice = 0; voice < out.voices; voice++)
        if (_mixer_get_position(voice) >= 0)
            return true;
    return false;
}

static void *play_mix(void *)
{
    pollfd fds[MAX_POLL_FDS + 1];
    const int got = snd_pcm_poll_descriptors(out.pcm, fds, MAX_POLL_FDS);
    const int count = got > 0 ? got : 0;
    fds[count].fd = out.wake[0];
    fds[count].events = POLLIN;
    const double period_seconds = static_cast<double>(out.period) / ALSA_OUTPUT_RATE;
    const double mix_seconds = static_cast<double>(MIX_FRAMES) / ALSA_OUTPUT_RATE;
    snd_pcm_uframes_t unsent = 0;  // frames at the end of out.mix not yet taken
    bool lost = count <= 0;
    Pace pace;
    while (!out.stopping.load()) {
        if (lost) {
            // The device or its server is gone: silence until the end.
            wait_for(fds, count, false, 1.0);
            continue;
        }
        const snd_pcm_sframes_t avail = snd_pcm_avail_update(out.pcm);
        if (avail < 0) {
            if (snd_pcm_recover(out.pcm, static_cast<int>(avail), 1) >= 0)
                pace = Pace{};  // what was mixed and not taken is written again
            else
                lost = true;
            continue;
        }
        // A plugin may report more room than its buffer has.
        const snd_pcm_uframes_t room =
            static_cast<snd_pcm_uframes_t>(avail) < out.buffer ? static_cast<snd_pcm_uframes_t>(avail) : out.buffer;
        if (unsent == 0 && room >= MIX_FRAMES) {
            pthread_mutex_lock(&out.mixing);
            const bool stopping = out.stopping.load();
            // Queued enough for quiet: look for a new sound after a piece.
            const bool quiet = !stopping && alsa_output_queued(out.buffer, room) >= QUIET_FRAMES && !sounding();
            const double wait = stopping || quiet ? 0 : pace_wait(pace);
            if (!stopping && !quiet && wait <= 0) {
                _mix_some_samples(reinterpret_cast<uintptr_t>(out.mix), 0, TRUE);
                pace.frames += MIX_FRAMES;
                unsent = MIX_FRAMES;
            }
            pthread_mutex_unlock(&out.mixing);
            if (stopping)
                break;
            if (quiet || wait > 0) {
                wait_for(fds, count, false, quiet ? mix_seconds : wait);
                continue;
            }
        }
        snd_pcm_sframes_t done = 0;
        if (unsent > 0 && room > 0) {
            done = snd_pcm_writei(out.pcm, out.mix + (MIX_FRAMES - unsent) * CHANNELS, unsent < room ? unsent : room);
            if (done > 0) {
                unsent -= done;
                continue;
            }
        }
        if (done == -EAGAIN || done >= 0)
            wait_for(fds, count, true, period_seconds);
        else if (snd_pcm_recover(out.pcm, static_cast<int>(done), 1) >= 0)
            pace = Pace{};
        else
            lost = true;
    }
    return nullptr;
}

static void close_output()
{
    if (out.wake[0] >= 0) {
        close(out.wake[0]);
        close(out.wake[1]);
    }
    out.wake[0] = out.wake[1] = -1;
    if (out.pcm)
        snd_pcm_close(out.pcm);
    out.pcm = nullptr;
    std::free(out.mix);
    out.mix = nullptr;
}

static bool start_thread()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, THREAD_STACK_BYTES);
    // Signals stay with the game's own threads, which act on them.
    const bool started =
        start_with_signals_blocked([&attr] { return pthread_create(&out.thread, &attr, play_mix, nullptr) == 0; });
    pthread_attr_destroy(&attr);
    return started;
}

static int output_detect(int input);
static int output_init(int input, int voices);
static void output_exit(int input);

static DIGI_DRIVER alsa_output = {
    AL_ID('S', 'B', 'A', 'O'),
    empty_string,
    empty_string,
    "ALSA, the game's own thread",
    0,
    0,
    MIXER_MAX_SFX,
    MIXER_DEF_SFX,
    output_detect,
    output_init,
    output_exit,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    _mixer_init_voice,
    _mixer_release_voice,
    _mixer_start_voice,
    _mixer_stop_voice,
    _mixer_loop_voice,
    _mixer_get_position,
    _mixer_set_position,
    _mixer_get_volume,
    _mixer_set_volume,
    _mixer_ramp_volume,
    _mixer_stop_volume_ramp,
    _mixer_get_frequency,
    _mixer_set_frequency,
    _mixer_sweep_frequency,
    _mixer_stop_frequency_sweep,
    _mixer_get_pan,
    _mixer_set_pan,
    _mixer_sweep_pan,
    _mixer_stop_pan_sweep,
    _mixer_set_echo,
    _mixer_set_tremolo,
    _mixer_set_vibrato,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The device opened and set up here, and kept for init: where that fails,
// autodetection tries the library's drivers next.
static int output_detect(int input)
{
    if (input)
        return FALSE;
    if (out.pcm)
        return TRUE;
    snd_pcm_t *pcm;
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return FALSE;
    if (!configure(pcm, out.period, out.buffer)) {
        snd_pcm_close(pcm);
        return FALSE;
    }
    out.pcm = pcm;
    return TRUE;
}

static void note_exit_status(int status, void *)
{
    exit_status = status;
    exiting = true;
}

static int output_init(int input, int voices)
{
    if (input || !output_detect(FALSE))
        return -1;
    // Registered after allegro_init's exit handler, so it runs before it.
    static bool noting = false;
    if (!noting)
        noting = on_exit(note_exit_status, nullptr) == 0;
    alsa_output.voices = voices;
    out.mix = static_cast<std::int16_t *>(std::malloc(MIX_FRAMES * CHANNELS * sizeof *out.mix));
    if (!out.mix || pipe2(out.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close_output();
        return -1;
    }
    if (_mixer_init(static_cast<int>(MIX_FRAMES) * CHANNELS, ALSA_OUTPUT_RATE, TRUE, TRUE, &alsa_output.voices) != 0) {
        close_output();
        return -1;
    }
    out.voices = alsa_output.voices;
    out.stopping = false;
    if (!start_thread()) {
        _mixer_exit();
        close_output();
        return -1;
    }
    return 0;
}

static void output_exit(int input)
{
    if (input || !out.pcm)
        return;
    pthread_mutex_lock(&out.mixing);
    out.stopping = true;
    pthread_mutex_unlock(&out.mixing);
    const char byte = 0;
    if (write(out.wake[1], &byte, 1) < 0) {
        // The pipe is full only of earlier wake-ups: the thread wakes anyway.
    }
    // A call into a sound server's plugin can stick for seconds on a busy
    // machine, so the end waits a second at most. Inside exit() the process
    // then ends at once with exit()'s status: the exit handlers that follow
    // may free state the stuck call comes back to (docs/sound.md). Outside
    // exit() the thread and the device are left to the process's end.
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 1;
    if (pthread_timedjoin_np(out.thread, nullptr, &until) != 0) {
        if (exiting.load()) {
            std::fflush(stdout);
            _exit(exit_status.load() & 0xff);
        }
        return;
    }
    snd_pcm_drop(out.pcm);
    _mixer_exit();
    close_output();
}

void register_alsa_output()
{
    _unix_register_digi_driver(alsa_output.id, &alsa_output, TRUE, TRUE);
}
