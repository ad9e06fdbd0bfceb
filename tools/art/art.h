// The pictures of graphics.dat, one function per object of the asset table
// (src/game/assets.h), named after the object it fills. Each returns a new 32-bit
// memory bitmap of the table's size; the caller destroys it.
#pragma once

#include <allegro.h>

// Sprites (mask colour around the shape).
BITMAP *draw_tank();   // nose up
BITMAP *draw_block();  // the silo
BITMAP *draw_rad();    // the menu cursor, points right

// Full-window pictures (opaque).
BITMAP *draw_dunes();  // the Dunes battlefield
BITMAP *draw_farms();  // the Farms battlefield
BITMAP *draw_title();  // the menus' backdrop

// Panels: the score and the timer in play, one for each menu (the background
// menu's shows both battlefields, small), and the end screen's.
BITMAP *draw_score_block();
BITMAP *draw_timer_block();
BITMAP *draw_start();
BITMAP *draw_sub_1(BITMAP *dunes, BITMAP *farms);
BITMAP *draw_sub_2();
BITMAP *draw_game_win();
