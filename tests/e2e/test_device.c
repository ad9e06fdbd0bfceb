/* An ALSA device of the scenarios' own, named in the game's .asoundrc as
 *
 *   pcm_type.e2e_device { lib "<build>/tests/e2e/libasound_module_pcm_e2e_device.so" }
 *   pcm.!default { type e2e_device; file F; log L; stall S; period_frames P; periods N }
 *
 * It grants exactly N periods of P frames, 44100 Hz, signed 16-bit stereo:
 * with a small N * P it is a device whose buffer is too small for the game's
 * own output. Like ALSA's "null" under the "file" plugin (the scenarios'
 * usual device) it takes whatever is written at once once started, and
 * appends it to F.
 *
 * L gets one line per event, each naming the opening it belongs to:
 * "open K", "configured K buffer B period P", "wrote K" (its first write),
 * "closed K frames F", and "stalled K" (below).
 *
 * While the file S exists, the next call that reads the play position never
 * returns: a sound plugin stuck in a call, as one waiting on a sound server
 * that does not answer. If the process's exit handlers then run (this
 * module's destructor among them), the stuck call comes back to state they
 * have torn down: here it aborts, as a real plugin would crash there.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#define RATE 44100
#define CHANNELS 2
#define FRAME_BYTES 4

struct device {
    snd_pcm_ioplug_t io;
    FILE *sound;
    char *log;
    char *stall;
    int number; /* of this opening, within the process */
    int running;
    unsigned long frames;
};

static atomic_int openings;
static atomic_int torn_down;
static atomic_int stalled;

static void note(const struct device *d, const char *format, ...)
{
    FILE *f = fopen(d->log, "a");
    if (!f)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(f, format, args);
    va_end(args);
    fputc('\n', f);
    fclose(f);
}

static void sleep_ms(long ms)
{
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Run with the other exit handlers: marks the module's state as gone and
 * gives a stuck call a moment to find that out. */
static void __attribute__((destructor)) tear_down(void)
{
    torn_down = 1;
    for (int i = 0; i < 1000 && stalled; i++)
        sleep_ms(1);
}

static int device_start(snd_pcm_ioplug_t *io)
{
    ((struct device *)io->private_data)->running = 1;
    return 0;
}

static int device_stop(snd_pcm_ioplug_t *io)
{
    ((struct device *)io->private_data)->running = 0;
    return 0;
}

static snd_pcm_sframes_t device_pointer(snd_pcm_ioplug_t *io)
{
    struct device *d = io->private_data;
    if (d->stall && access(d->stall, F_OK) == 0) {
        stalled = 1;
        note(d, "stalled %d", d->number);
        while (!torn_down)
            sleep_ms(1);
        note(d, "returned after the exit handlers %d", d->number);
        abort();
    }
    /* Everything written is taken at once while running. */
    return d->running ? (snd_pcm_sframes_t)io->appl_ptr : (snd_pcm_sframes_t)io->hw_ptr;
}

static snd_pcm_sframes_t device_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                         snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    struct device *d = io->private_data;
    const char *at = (const char *)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    if (d->frames == 0 && size > 0)
        note(d, "wrote %d", d->number);
    if (d->sound) {
        fwrite(at, FRAME_BYTES, size, d->sound);
        fflush(d->sound);
    }
    d->frames += size;
    return (snd_pcm_sframes_t)size;
}

static int device_hw_params(snd_pcm_ioplug_t *io, snd_pcm_hw_params_t *params)
{
    (void)params;
    struct device *d = io->private_data;
    note(d, "configured %d buffer %lu period %lu", d->number, (unsigned long)io->buffer_size,
         (unsigned long)io->period_size);
    return 0;
}

static int device_close(snd_pcm_ioplug_t *io)
{
    struct device *d = io->private_data;
    note(d, "closed %d frames %lu", d->number, d->frames);
    if (d->sound)
        fclose(d->sound);
    close(io->poll_fd);
    free(d->log);
    free(d->stall);
    free(d);
    return 0;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = device_start,
    .stop = device_stop,
    .pointer = device_pointer,
    .transfer = device_transfer,
    .hw_params = device_hw_params,
    .close = device_close,
};

static int text(snd_config_t *n, char **to)
{
    const char *s;
    if (snd_config_get_string(n, &s) < 0)
        return -EINVAL;
    free(*to);
    *to = strdup(s);
    return *to ? 0 : -ENOMEM;
}

SND_PCM_PLUGIN_DEFINE_FUNC(e2e_device)
{
    (void)root;
    char *file = NULL;
    long period = 512, periods = 32;
    struct device *d = calloc(1, sizeof *d);
    if (!d)
        return -ENOMEM;
    int err = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t *n = snd_config_iterator_entry(i);
        const char *id;
        if (snd_config_get_id(n, &id) < 0 || !strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint"))
            continue;
        if (!strcmp(id, "file"))
            err = text(n, &file);
        else if (!strcmp(id, "log"))
            err = text(n, &d->log);
        else if (!strcmp(id, "stall"))
            err = text(n, &d->stall);
        else if (!strcmp(id, "period_frames"))
            err = snd_config_get_integer(n, &period);
        else if (!strcmp(id, "periods"))
            err = snd_config_get_integer(n, &periods);
        else {
            SNDERR("Unknown field %s", id);
            err = -EINVAL;
        }
        if (err < 0)
            break;
    }
    if (err >= 0 && (!file || !d->log || period <= 0 || periods <= 0)) {
        SNDERR("e2e_device needs file, log, period_frames and periods");
        err = -EINVAL;
    }
    if (err >= 0 && !(d->sound = fopen(file, "ab")))
        err = -errno;
    free(file);
    if (err < 0) {
        if (d->sound)
            fclose(d->sound);
        free(d->log);
        free(d->stall);
        free(d);
        return err;
    }
    d->number = ++openings;
    note(d, "open %d", d->number);

    d->io.version = SND_PCM_IOPLUG_VERSION;
    d->io.name = "the scenarios' test device";
    d->io.callback = &callbacks;
    d->io.private_data = d;
    d->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    /* Always ready: an eventfd below its limit polls writable. */
    d->io.poll_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    d->io.poll_events = POLLOUT;
    if (d->io.poll_fd < 0 || (err = snd_pcm_ioplug_create(&d->io, name, stream, mode)) < 0) {
        err = d->io.poll_fd < 0 ? -errno : err;
        if (d->io.poll_fd >= 0)
            close(d->io.poll_fd);
        fclose(d->sound);
        free(d->log);
        free(d->stall);
        free(d);
        return err;
    }
    static const unsigned int access_list[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format_list[] = {SND_PCM_FORMAT_S16_LE};
    if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access_list)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 1, format_list)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, CHANNELS, CHANNELS)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, RATE, RATE)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, period * FRAME_BYTES,
                                               period * FRAME_BYTES)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, periods, periods)) < 0) {
        snd_pcm_ioplug_delete(&d->io); /* closes it through device_close */
        return err;
    }
    *pcmp = d->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(e2e_device)
