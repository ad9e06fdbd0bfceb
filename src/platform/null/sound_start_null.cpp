#include "sound_start.h"

// Windows' sound drivers start as they are: the game has no console there
// for their errors to fill.
bool room_for_sound_start()
{
    return true;
}

int quiet_stderr()
{
    return -1;
}

void restore_stderr(int) {}
