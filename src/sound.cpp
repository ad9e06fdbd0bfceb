#include "sound.h"

#include "assets.h"

#include <cstdio>

#ifdef ALLEGRO_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

// Sound drivers that find no device print their own errors on standard
// error (ALSA's run to nine lines); the game says it once, plainly.
void install_sound_quietly()
{
#ifdef ALLEGRO_UNIX
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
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
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), 255, 255, 1000, 0);
}
