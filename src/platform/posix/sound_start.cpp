#include "sound_start.h"

#include "address_space.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

// The address space the sound drivers take as they start (ALSA, its plugins
// and a sound server's client: about 8 MB here), with room to spare.
static const std::size_t SOUND_SETUP_BYTES = 16 * 1024 * 1024;

bool room_for_sound_start()
{
    // Not every sound library survives running out of memory halfway through
    // its start (the sound server's client raises SIGQUIT, the dynamic linker
    // ends the process with status 127), and their last words would go to
    // /dev/null: so sound is only tried with the room it takes.
    return address_space_for(SOUND_SETUP_BYTES);
}

int quiet_stderr()
{
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0)
        dup2(null, STDERR_FILENO);
    if (null >= 0)
        close(null);
    return saved;
}

void restore_stderr(int saved)
{
    if (saved >= 0) {
        dup2(saved, STDERR_FILENO);
        close(saved);
    }
}
