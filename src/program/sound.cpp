#include "sound.h"

#include "address_space.h"
#include "assets.h"
#include "rules.h"
#ifdef __linux__
#include "alsa_output.h"
#endif

#include <cstdio>

#ifdef ALLEGRO_UNIX
#include <fcntl.h>
#include <unistd.h>

// The address space the sound drivers take as they start (ALSA, its plugins
// and a sound server's client: about 8 MB here), with room to spare.
static const std::size_t SOUND_SETUP_BYTES = 16 * 1024 * 1024;
#endif

// For the library's own ALSA driver, tried when the game's own output
// cannot start: it keeps its buffer full and mixes one period ahead of it,
// so all of it is delay before a new sound is heard: by default five
// periods of 1024 frames at 44100 Hz plus the one mixed ahead, 139 ms;
// three periods take 46 ms off. Smaller periods do not keep up with its
// one write per 10 ms round of the library's background thread.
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
#ifdef ALLEGRO_UNIX
    // Not every sound library survives running out of memory halfway through
    // its start (the sound server's client raises SIGQUIT, the dynamic linker
    // ends the process with status 127), and their last words would go to
    // /dev/null below: so sound is only tried with the room it takes.
    if (!address_space_for(SOUND_SETUP_BYTES)) {
        std::fprintf(stderr, "silo-buster: not enough memory for sound, playing without sound\n");
        return;
    }
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
#endif
#ifdef __linux__
    register_alsa_output();
#endif
    const int res = install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
#ifdef ALLEGRO_UNIX
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
#endif
    if (res != 0 || digi_card == DIGI_NONE)
        std::fprintf(stderr, "silo-buster: no sound device found, playing without sound\n");
}

void play_select_sound(const GameState &g)
{
    if (!g.sounds)
        return;
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), CHIME_VOLUME, CHIME_PAN, CHIME_FREQUENCY, 0);
}
