#include "sheet.h"

const int TANK_RGB[3] = {0, 200, 0};
const int BLOCK_RGB[3] = {200, 0, 0};

// By object index.
static const int COLOURS[GRAPHICS_OBJECTS][3] = {
    {BLOCK_RGB[0], BLOCK_RGB[1], BLOCK_RGB[2]},
    {10, 20, 30},     // background 10
    {250, 250, 0},    // rad
    {30, 20, 10},     // background 11
    {0, 0, 80},       // score_block
    {100, 100, 100},  // start
    {110, 110, 110},  // sub_1
    {120, 120, 120},  // sub_2
    {TANK_RGB[0], TANK_RGB[1], TANK_RGB[2]},
    {0, 0, 90},       // timer_block
    {40, 40, 40},     // title
    {230, 230, 230},  // game_win
};

void make_fake_graphics(FakeGraphics &f)
{
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        BITMAP *b = create_bitmap(o.w, o.h);
        const int *c = COLOURS[o.index];
        // makecol packs for the current colour depth, which create_bitmap also uses, so set the
        // depth before calling.
        clear_to_color(b, makecol(c[0], c[1], c[2]));
        // This pointer owns the bitmap; a test may overwrite the objects entry and the bitmap is
        // still freed.
        f.bitmaps[o.index] = b;
        f.objects[o.index] = DATAFILE{b, DAT_BITMAP, 0, nullptr};
    }
    f.objects[GRAPHICS_OBJECTS] = DATAFILE{nullptr, DAT_END, 0, nullptr};
}

void free_fake_graphics(FakeGraphics &f)
{
    for (BITMAP *&b : f.bitmaps) {
        destroy_bitmap(b);
        // Nulled through the reference, so a second call destroys nothing twice.
        b = nullptr;
    }
}
