/*
 * Builds flat-coloured bitmaps laid out like a loaded datafile, finding each colour by object
 * index, and later frees them through a separate pointer array.
 */
#include "sheet.h"

const int TANK_RGB[3] = {0, 200, 0};
const int BLOCK_RGB[3] = {200, 0, 0};

// Each object's colour, by its name in the asset table.
struct SheetColour {
    int index;
    int rgb[3];
};
static const SheetColour COLOURS[] = {
    {OBJ_BLOCK, {BLOCK_RGB[0], BLOCK_RGB[1], BLOCK_RGB[2]}},
    {OBJ_DUNES, {10, 20, 30}},
    {OBJ_RAD, {250, 250, 0}},
    {OBJ_FARMS, {30, 20, 10}},
    {OBJ_SCORE_BLOCK, {0, 0, 80}},
    {OBJ_START, {100, 100, 100}},
    {OBJ_SUB_1, {110, 110, 110}},
    {OBJ_SUB_2, {120, 120, 120}},
    {OBJ_TANK, {TANK_RGB[0], TANK_RGB[1], TANK_RGB[2]}},
    {OBJ_TIMER_BLOCK, {0, 0, 90}},
    {OBJ_TITLE, {40, 40, 40}},
    {OBJ_GAME_WIN, {230, 230, 230}},
};
// Checks the count only, so each index must appear once for colour_of to find every object.
static_assert(sizeof COLOURS / sizeof COLOURS[0] == GRAPHICS_OBJECTS, "one colour for every object of the table");

static const int *colour_of(int index)
{
    for (const SheetColour &c : COLOURS) {
        if (c.index == index)
            return c.rgb;
    }
    return nullptr;
}

void make_fake_graphics(FakeGraphics &f)
{
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        BITMAP *b = create_bitmap(o.w, o.h);
        const int *c = colour_of(o.index);
        clear_to_color(b, makecol(c[0], c[1], c[2]));
        f.bitmaps[o.index] = b;
        f.objects[o.index] = DATAFILE{b, DAT_BITMAP, 0, nullptr};
    }
    // The extra last slot stops code that walks the array to DAT_END.
    f.objects[GRAPHICS_OBJECTS] = DATAFILE{nullptr, DAT_END, 0, nullptr};
}

void free_fake_graphics(FakeGraphics &f)
{
    // Taken by reference so the nulls land in the array; a second call then destroys nothing, as
    // destroy_bitmap ignores null.
    for (BITMAP *&b : f.bitmaps) {
        destroy_bitmap(b);
        b = nullptr;
    }
}
