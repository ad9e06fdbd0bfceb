/* The web sound output: the library's mixer, run on the page's thread by the
 * page's audio callback (an AudioWorklet's call for more, or a
 * ScriptProcessorNode's), which takes each mixed piece out of web_sound_mix's
 * buffer. Browsers start audio only after a key press or a click: until the
 * page says it plays, what is due to be mixed is thrown away at the pace it
 * would have been heard (web_sound_poll), so the game runs silent as without
 * a sound device. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten.h>
#include <stdint.h>

/* The desktop's rate (ALSA_OUTPUT_RATE in src/platform/alsa/alsa_output.h): the library's
 * mixer steps through a sample in 256ths of the ratio of the two rates, which
 * is exact for the game's 22050 Hz chime at 44100 Hz, while at 48000 Hz it
 * plays 0.5% slow and flat. The page's audio runs at it too; the browser
 * resamples for the sound device. */
#define RATE 44100
#define CHANNELS 2
#define MIX_FRAMES 256

static int16_t piece[MIX_FRAMES * CHANNELS];
static int mixing;
static int playing;
static long long silent_since;
static long long silent_frames;

/* One piece of MIX_FRAMES stereo frames, signed 16-bit, for the page. */
EMSCRIPTEN_KEEPALIVE int16_t *web_sound_mix(void)
{
   if (mixing)
      _mix_some_samples((uintptr_t)piece, 0, TRUE);
   return piece;
}

/* Said by the page when its audio starts (1) or stops (0). */
EMSCRIPTEN_KEEPALIVE void web_sound_playing(int on)
{
   playing = on;
   silent_since = web_now_usec();
   silent_frames = 0;
}

void web_sound_poll(void)
{
   if (!mixing || playing)
      return;
   long long due = (web_now_usec() - silent_since) * RATE / 1000000;
   while (silent_frames + MIX_FRAMES <= due) {
      _mix_some_samples((uintptr_t)piece, 0, TRUE);
      silent_frames += MIX_FRAMES;
   }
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
   mixing = 1;
   web_sound_playing(0);
   EM_ASM({ if (Module.audioStart) Module.audioStart($0, $1); }, MIX_FRAMES, RATE);
   return 0;
}

static void web_exit(int input)
{
   if (input)
      return;
   EM_ASM({ if (Module.audioEnd) Module.audioEnd(); });
   mixing = 0;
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
