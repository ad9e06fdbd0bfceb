// The pictures of graphics.dat. Each function returns a new 32-bit memory
// bitmap of the size the game expects; the caller destroys it.
#pragma once

#include <allegro.h>

// Sprites (mask colour around the shape).
BITMAP *draw_tank();        // 48x48, nose up
BITMAP *draw_silo();        // 40x40
BITMAP *draw_cursor();      // 40x24, points right

// Full-window scenes (opaque).
BITMAP *draw_desert();      // 640x480 battlefield 1
BITMAP *draw_grassland();   // 640x480 battlefield 2
BITMAP *draw_title();       // 640x480 menu backdrop

// Panels.
BITMAP *draw_score_panel();   // 112x32
BITMAP *draw_timer_panel();   // 48x32
BITMAP *draw_start_panel();   // 300x130
BITMAP *draw_field_menu(BITMAP *desert, BITMAP *grassland);  // 420x250
BITMAP *draw_stage_menu();    // 360x240
BITMAP *draw_end_panel();     // 370x90
