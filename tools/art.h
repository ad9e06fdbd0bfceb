// The pictures of graphics.dat, one function per object of the asset table
// (src/assets.h), named after the object it fills. Each returns a new 32-bit
// memory bitmap of the table's size; the caller destroys it.
#pragma once

#include <allegro.h>

// Sprites (mask colour around the shape).
BITMAP *draw_tank();   // nose up
BITMAP *draw_block();  // the silo
BITMAP *draw_rad();    // the menu cursor, points right

// Full-window pictures (opaque).
BITMAP *draw_background_1();  // the desert battlefield
BITMAP *draw_background_2();  // the farmland battlefield
BITMAP *draw_title();         // the menus' backdrop

// Panels.
BITMAP *draw_score_block();
BITMAP *draw_timer_block();
BITMAP *draw_start();  // title menu
BITMAP *draw_sub_1(BITMAP *background_1, BITMAP *background_2);  // background menu, showing both
BITMAP *draw_sub_2();      // game-type menu
BITMAP *draw_game_win();   // end screen
