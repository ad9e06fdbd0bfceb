// Loading the two datafiles and taking the bitmaps out of graphics.dat by
// the asset table.
#pragma once

#include "state.h"

// Enters the data folder (enter_data_folder), loads "sounds.dat" and
// "graphics.dat" there and takes the bitmaps by the asset table. Graphics
// that cannot be used take fatal_error with a message naming the file (and,
// on Windows, the folder); unusable sounds leave the game silent (sounds
// stays null).
void load_assets(GameState &g);

// Takes the bitmaps of a loaded graphics datafile into their handles. The
// tank and the block are tested first, then every object of the asset
// table: one that is not a bitmap ends the game with a message naming it.
void take_graphics(GameState &g, DATAFILE *graphics);

// Gives back the menu panels' runs that take_graphics made; the game keeps
// them until it ends, a test gives them back.
void release_panel_runs(GameState &g);

// The bitmap that is object `index` of a loaded datafile, or null when the
// datafile is null, has fewer objects or holds something else there.
BITMAP *bitmap_object(const DATAFILE *d, int index);
