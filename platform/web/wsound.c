/* The web sound output: a thread of its own mixes with the library's mixer
 * into a ring in shared memory, and the page's AudioWorklet plays the ring.
 * Browsers start audio only after a key press or a click: until the page
 * says it plays, what is mixed is thrown away at the pace it would have been
 * heard, so the game runs silent as without a sound device. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten.h>
#include <pthread.h>
#include <stdint.h>
#include <time.h>
#include <unistd.h>

/* The desktop's rate (ALSA_OUTPUT_RATE in src/alsa_output.h): the library's
 * mixer steps through a sample in 256ths of the ratio of the two rates, which
 * is exact for the game's 22050 Hz chime at 44100 Hz, while at 48000 Hz it
 * plays 0.5% slow and flat. The page's audio runs at it too; the browser
 * resamples for the sound device. */
#define RATE 44100
#define CHANNELS 2
#define MIX_FRAMES 256
/* A power of two, so that the page takes positions modulo it with a mask. */
#define RING_FRAMES 8192
/* How far ahead of the page's player the mixer keeps: about 43 ms. */
#define AHEAD_FRAMES 2048

/* Shared with the page: frames read by the player, frames written by the
 * mixer, the page's "playing" flag, and the player's count of quanta it found
 * the ring short. Each only ever grows, but the flag, and wraps as int32. */
enum { READ, WRITE, PLAYING, SHORT, STATE_WORDS };
static int32_t state[STATE_WORDS];
static int16_t ring[RING_FRAMES * CHANNELS];

static pthread_t thread;
static volatile int thread_alive;

static void *mix_thread(void *unused)
{
   long long silent_since = web_now_usec();
   long long silent_frames = 0;
   (void)unused;
   while (thread_alive) {
      int32_t write = __atomic_load_n(&state[WRITE], __ATOMIC_ACQUIRE);
      if (!__atomic_load_n(&state[PLAYING], __ATOMIC_ACQUIRE)) {
         /* Nobody listens: keep the voices going at the pace of time. */
         long long due = (web_now_usec() - silent_since) * RATE / 1000000;
         if (silent_frames < due) {
            _mix_some_samples((uintptr_t)&ring[(write & (RING_FRAMES - 1)) * CHANNELS], 0, TRUE);
            silent_frames += MIX_FRAMES;
         }
         else
            usleep(MIX_FRAMES * 1000000LL / RATE);
         __atomic_store_n(&state[READ], write, __ATOMIC_RELEASE);
         continue;
      }
      silent_since = web_now_usec();
      silent_frames = 0;
      int32_t read = __atomic_load_n(&state[READ], __ATOMIC_ACQUIRE);
      if ((int32_t)(write - read) + MIX_FRAMES > AHEAD_FRAMES) {
         usleep(2000);
         continue;
      }
      _mix_some_samples((uintptr_t)&ring[(write & (RING_FRAMES - 1)) * CHANNELS], 0, TRUE);
      __atomic_store_n(&state[WRITE], write + MIX_FRAMES, __ATOMIC_RELEASE);
   }
   return NULL;
}

static int web_detect(int input)
{
   return !input;
}

static int web_init(int input, int voices)
{
   if (input)
      return -1;
   digi_web.voices = voices;  /* the mixer takes as many as it can of these */
   if (_mixer_init(MIX_FRAMES * CHANNELS, RATE, TRUE, TRUE, &digi_web.voices) != 0)
      return -1;
   state[READ] = state[WRITE] = state[PLAYING] = state[SHORT] = 0;
   thread_alive = 1;
   if (pthread_create(&thread, NULL, mix_thread, NULL) != 0) {
      thread_alive = 0;
      _mixer_exit();
      return -1;
   }
   MAIN_THREAD_EM_ASM({ if (Module.audioStart) Module.audioStart($0, $1, $2, $3); },
                      ring, RING_FRAMES, state, RATE);
   return 0;
}

static void web_exit(int input)
{
   if (input)
      return;
   MAIN_THREAD_EM_ASM({ if (Module.audioEnd) Module.audioEnd(); });
   if (thread_alive) {
      thread_alive = 0;
      pthread_join(thread, NULL);
   }
   _mixer_exit();
}

DIGI_DRIVER digi_web = {
   DIGI_WEB,
   empty_string,
   empty_string,
   "Web Audio",
   0,
   0,
   MIXER_MAX_SFX,
   MIXER_DEF_SFX,
   web_detect,
   web_init,
   web_exit,
   NULL,
   NULL,
   NULL,
   NULL,
   NULL,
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
   NULL,
   NULL,
   NULL,
   NULL,
   NULL,
   NULL
};
