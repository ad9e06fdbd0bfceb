#include "state.h"

std::atomic<long> speed_counter{0};
int frame_counter = 0;
std::atomic<bool> quit_requested{false};

void play_select_sound(const GameState &g)
{
    if (!g.sounds)
        return;
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), 255, 255, 1000, 0);
}
