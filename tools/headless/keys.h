// Driving the real game without a keyboard: keys are held by writing
// Allegro's key[] array and each pass is given its tick, as the real loop
// would. Shared by the headless tests and the benchmarks.
#pragma once

#include "state.h"

#include <initializer_list>
#include <string>
#include <vector>

// Releases every key.
void release_keys();

// Holds exactly these keys, every other one released.
void hold_keys(std::initializer_list<int> keys);
void hold_keys(const std::vector<int> &keys);

// One tick arrives, then one main-loop pass runs. False when the pass ended
// the program.
bool ticked_pass(GameState &g);

// From the title menu to the first play pass of a game on `background`
// (BACKGROUND_DUNES or BACKGROUND_FARMS) and `stage` (1 or 2), through the
// menus as a player would. Every step is bounded: returns an empty text on
// success, otherwise what went wrong, so that a broken menu fails the caller
// instead of hanging it.
std::string walk_into_game(GameState &g, int stage, int background = BACKGROUND_DUNES);
