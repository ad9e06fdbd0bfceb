// A stand-in for graphics.dat: one memory bitmap per object of the asset
// table, at its size, each a flat colour of its own so that a test can tell
// which bitmap a pixel came from.
#pragma once

#include "assets.h"

// The tank's and the block's colours.
extern const int TANK_RGB[3];
extern const int BLOCK_RGB[3];

struct FakeGraphics {
    DATAFILE objects[GRAPHICS_OBJECTS + 1];  // ends with DAT_END
    BITMAP *bitmaps[GRAPHICS_OBJECTS];       // what objects held when made
};

// Needs the library up and a colour depth set.
void make_fake_graphics(FakeGraphics &f);
// Destroys the bitmaps made, whatever objects now holds.
void free_fake_graphics(FakeGraphics &f);
