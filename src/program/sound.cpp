#include "sound.h"

#include "alsa_output.h"
#include "assets.h"
#include "rules.h"
#include "sound_start.h"

#include <cstdio>

// For the library's own ALSA driver, tried when the game's own output cannot
// start: three periods of 1024 frames instead of five, 46 ms less delay;
// smaller ones do not keep up with its rounds of 10 ms.
static const char SOUND_SETTINGS[] = "[sound]\n"
                                     "alsa_fragsize = 1024\n"
                                     "alsa_numfrags = 3\n";

// Sound drivers that find no device print their own errors on standard
// error (ALSA's run to nine lines); the game says it once, plainly.
void install_sound_quietly()
{
    // Set in memory, above any allegro.cfg the library may find: the game
    // keeps no settings file.
    override_config_data(SOUND_SETTINGS, sizeof SOUND_SETTINGS - 1);
    if (!room_for_sound_start()) {
        std::fprintf(stderr, "silo-buster: not enough memory for sound, playing without sound\n");
        return;
    }
    const int saved = quiet_stderr();
    register_alsa_output();
    const int res = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    restore_stderr(saved);
    if (res != 0 || digi_card == DIGI_NONE)
        std::fprintf(stderr, "silo-buster: no sound device found, playing without sound\n");
}

void play_select_sound(const GameState &g)
{
    if (!g.sounds)
        return;
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), CHIME_VOLUME, CHIME_PAN, CHIME_FREQUENCY, 0);
}
