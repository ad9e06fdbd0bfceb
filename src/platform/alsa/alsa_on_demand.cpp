// The portable build's ALSA: the calls the game's own sound output makes
// (src/alsa_output.cpp), each passed on to libasound.so.2 loaded when the
// first one is made. A machine without ALSA's library then plays without
// sound, where a program linked to it would not start at all.
//
// Each definition here is checked against ALSA's own declaration, so a call
// that changes its form fails to build instead of going wrong at run time.
#include <alsa/asoundlib.h>

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

namespace {

void *library = nullptr;
pthread_once_t library_once = PTHREAD_ONCE_INIT;

void open_library()
{
    library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
}

// ALSA's function of that name, or null when the library or the function is
// missing. dlsym gives the default version of a versioned name, the one a
// program linked to the library today would call.
void *function(const char *name)
{
    pthread_once(&library_once, open_library);
    return library ? dlsym(library, name) : nullptr;
}

// The function `name` of the same type as `declared`, looked up once.
template <typename F>
F *found(F *declared, const char *name)
{
    (void)declared;
    return reinterpret_cast<F *>(function(name));
}

}  // namespace

// Calls ALSA's `name` with the (parenthesised) arguments, or gives `missing`
// when it cannot.
#define PASS_ON(name, missing, arguments)                                                                              \
    static auto *const real = found(&name, #name);                                                                     \
    return real ? real arguments : missing

extern "C" {

int snd_pcm_open(snd_pcm_t **pcm, const char *name, snd_pcm_stream_t stream, int mode)
{
    PASS_ON(snd_pcm_open, -ENOENT, (pcm, name, stream, mode));
}

int snd_pcm_close(snd_pcm_t *pcm)
{
    PASS_ON(snd_pcm_close, -ENOSYS, (pcm));
}

int snd_pcm_prepare(snd_pcm_t *pcm)
{
    PASS_ON(snd_pcm_prepare, -ENOSYS, (pcm));
}

int snd_pcm_drop(snd_pcm_t *pcm)
{
    PASS_ON(snd_pcm_drop, -ENOSYS, (pcm));
}

int snd_pcm_recover(snd_pcm_t *pcm, int err, int silent)
{
    PASS_ON(snd_pcm_recover, err, (pcm, err, silent));
}

snd_pcm_sframes_t snd_pcm_avail_update(snd_pcm_t *pcm)
{
    PASS_ON(snd_pcm_avail_update, -ENOSYS, (pcm));
}

snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t *pcm, const void *buffer, snd_pcm_uframes_t size)
{
    PASS_ON(snd_pcm_writei, -ENOSYS, (pcm, buffer, size));
}

int snd_pcm_poll_descriptors(snd_pcm_t *pcm, struct pollfd *pfds, unsigned int space)
{
    PASS_ON(snd_pcm_poll_descriptors, -ENOSYS, (pcm, pfds, space));
}

int snd_pcm_poll_descriptors_revents(snd_pcm_t *pcm, struct pollfd *pfds, unsigned int nfds, unsigned short *revents)
{
    PASS_ON(snd_pcm_poll_descriptors_revents, -ENOSYS, (pcm, pfds, nfds, revents));
}

// Only asked for with a device open, so with the library loaded.
size_t snd_pcm_hw_params_sizeof(void)
{
    PASS_ON(snd_pcm_hw_params_sizeof, 0, ());
}

int snd_pcm_hw_params_any(snd_pcm_t *pcm, snd_pcm_hw_params_t *params)
{
    PASS_ON(snd_pcm_hw_params_any, -ENOSYS, (pcm, params));
}

int snd_pcm_hw_params_set_access(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, snd_pcm_access_t access)
{
    PASS_ON(snd_pcm_hw_params_set_access, -ENOSYS, (pcm, params, access));
}

int snd_pcm_hw_params_set_format(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, snd_pcm_format_t val)
{
    PASS_ON(snd_pcm_hw_params_set_format, -ENOSYS, (pcm, params, val));
}

int snd_pcm_hw_params_set_channels(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, unsigned int val)
{
    PASS_ON(snd_pcm_hw_params_set_channels, -ENOSYS, (pcm, params, val));
}

int snd_pcm_hw_params_set_rate(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, unsigned int val, int dir)
{
    PASS_ON(snd_pcm_hw_params_set_rate, -ENOSYS, (pcm, params, val, dir));
}

int snd_pcm_hw_params_set_period_size_near(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, snd_pcm_uframes_t *val,
                                           int *dir)
{
    PASS_ON(snd_pcm_hw_params_set_period_size_near, -ENOSYS, (pcm, params, val, dir));
}

int snd_pcm_hw_params_set_periods_near(snd_pcm_t *pcm, snd_pcm_hw_params_t *params, unsigned int *val, int *dir)
{
    PASS_ON(snd_pcm_hw_params_set_periods_near, -ENOSYS, (pcm, params, val, dir));
}

int snd_pcm_hw_params(snd_pcm_t *pcm, snd_pcm_hw_params_t *params)
{
    PASS_ON(snd_pcm_hw_params, -ENOSYS, (pcm, params));
}

int snd_pcm_hw_params_get_period_size(const snd_pcm_hw_params_t *params, snd_pcm_uframes_t *frames, int *dir)
{
    PASS_ON(snd_pcm_hw_params_get_period_size, -ENOSYS, (params, frames, dir));
}

int snd_pcm_hw_params_get_buffer_size(const snd_pcm_hw_params_t *params, snd_pcm_uframes_t *val)
{
    PASS_ON(snd_pcm_hw_params_get_buffer_size, -ENOSYS, (params, val));
}

size_t snd_pcm_sw_params_sizeof(void)
{
    PASS_ON(snd_pcm_sw_params_sizeof, 0, ());
}

int snd_pcm_sw_params_current(snd_pcm_t *pcm, snd_pcm_sw_params_t *params)
{
    PASS_ON(snd_pcm_sw_params_current, -ENOSYS, (pcm, params));
}

int snd_pcm_sw_params_set_start_threshold(snd_pcm_t *pcm, snd_pcm_sw_params_t *params, snd_pcm_uframes_t val)
{
    PASS_ON(snd_pcm_sw_params_set_start_threshold, -ENOSYS, (pcm, params, val));
}

int snd_pcm_sw_params_set_avail_min(snd_pcm_t *pcm, snd_pcm_sw_params_t *params, snd_pcm_uframes_t val)
{
    PASS_ON(snd_pcm_sw_params_set_avail_min, -ENOSYS, (pcm, params, val));
}

int snd_pcm_sw_params(snd_pcm_t *pcm, snd_pcm_sw_params_t *params)
{
    PASS_ON(snd_pcm_sw_params, -ENOSYS, (pcm, params));
}

}  // extern "C"
