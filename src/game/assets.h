// The datafiles' objects: one table of index, name, size and see-through
// rule that the game, its tests and its asset tools all read.
#pragma once

#include "window_size.h"

#include <allegro.h>

// Objects of "graphics.dat", by index. All are bitmaps; the full-window
// pictures are WINDOW_W x WINDOW_H.
enum {
    OBJ_BLOCK = 0,
    OBJ_DUNES = 1,  // background 10
    OBJ_RAD = 2,
    OBJ_FARMS = 3,  // background 11
    OBJ_SCORE_BLOCK = 4,
    OBJ_START = 5,
    OBJ_SUB_1 = 6,
    OBJ_SUB_2 = 7,
    OBJ_TANK = 8,
    OBJ_TIMER_BLOCK = 9,
    OBJ_TITLE = 10,
    OBJ_GAME_WIN = 11,
    GRAPHICS_OBJECTS = 12,
};

struct GraphicsObject {
    int index;
    // The role the bitmap plays, which is also its name in the datafile
    // (the asset tool packs it from "<name>.bmp").
    const char *name;
    int w, h;
    // Sprites and panels may hold see-through pixels (the mask colour);
    // the full-window pictures hold none, as play frames are never cleared.
    bool see_through;
};

// In index order: GRAPHICS_TABLE[i].index == i.
inline constexpr GraphicsObject GRAPHICS_TABLE[GRAPHICS_OBJECTS] = {
    {OBJ_BLOCK, "block", 40, 40, true},
    {OBJ_DUNES, "dunes", WINDOW_W, WINDOW_H, false},
    {OBJ_RAD, "rad", 40, 24, true},
    {OBJ_FARMS, "farms", WINDOW_W, WINDOW_H, false},
    {OBJ_SCORE_BLOCK, "score_block", 112, 32, true},
    {OBJ_START, "start", 300, 130, true},
    {OBJ_SUB_1, "sub_1", 420, 250, true},
    {OBJ_SUB_2, "sub_2", 360, 240, true},
    {OBJ_TANK, "tank", 48, 48, true},
    {OBJ_TIMER_BLOCK, "timer_block", 48, 32, true},
    {OBJ_TITLE, "title", WINDOW_W, WINDOW_H, false},
    {OBJ_GAME_WIN, "game_win", 370, 90, true},
};

// Objects of "sounds.dat": object 0 is unused, object 1 the selection sound.
enum {
    OBJ_UNUSED_SOUND = 0,
    OBJ_SELECT_SOUND = 1,
    SOUND_OBJECTS = 2,
};

// Names of the sounds.dat objects, by index, as the asset tool packs them.
inline constexpr const char *SOUND_NAMES[SOUND_OBJECTS] = {"unused", "select"};

// Number of objects of a loaded datafile, before its DAT_END marker.
inline int datafile_objects(const DATAFILE *d)
{
    int n = 0;
    while (d[n].type != DAT_END)
        n++;
    return n;
}

// The table's rows stand at their own index, so GRAPHICS_TABLE[OBJ_X] is X.
constexpr bool graphics_table_in_index_order()
{
    for (int i = 0; i < GRAPHICS_OBJECTS; i++) {
        if (GRAPHICS_TABLE[i].index != i)
            return false;
    }
    return true;
}
static_assert(graphics_table_in_index_order(), "GRAPHICS_TABLE rows must stand at their index");
