#include "state.h"

#include "datafile_check.h"

#include <cstdio>
#include <cstdlib>

std::atomic<long> speed_counter{0};
int frame_counter = 0;
std::atomic<bool> quit_requested{false};

void fatal_error(const char *text)
{
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", text);
    std::exit(1);
}

void draw_full_window(BITMAP *buffer, BITMAP *picture, bool opaque)
{
    if (opaque)
        blit(picture, buffer, 0, 0, 0, 0, picture->w, picture->h);
    else
        draw_sprite(buffer, picture, 0, 0);
}

BITMAP *bitmap_object(const DATAFILE *d, int index)
{
    if (!d)
        return nullptr;
    for (int i = 0; i < index; i++) {
        if (d[i].type == DAT_END)
            return nullptr;
    }
    if (d[index].type != DAT_BITMAP)
        return nullptr;
    return static_cast<BITMAP *>(d[index].dat);
}

static void load_sounds(GameState &g)
{
    char why[160];
    // A sound that cannot be used leaves the game silent, as no sound card would.
    if (!check_datafile("sounds.dat", SOUND_OBJECTS, why, sizeof why))
        return;
    DATAFILE *d = load_datafile("sounds.dat");
    if (!d)
        return;
    int n = datafile_objects(d);
    if (n < SOUND_OBJECTS || d[OBJ_SELECT_SOUND].type != DAT_SAMPLE || !d[OBJ_SELECT_SOUND].dat) {
        unload_datafile(d);
        return;
    }
    g.sounds = d;
}

void load_assets(GameState &g)
{
    load_sounds(g);

    char why[160];
    char text[256];
    if (!check_datafile("graphics.dat", GRAPHICS_OBJECTS, why, sizeof why)) {
        std::snprintf(text, sizeof text, "Could not load graphics.dat: %s", why);
        fatal_error(text);
    }
    g.graphics = load_datafile("graphics.dat");
    if (!g.graphics)
        fatal_error("Could not load graphics.dat: the library could not read it");

    take_graphics(g, g.graphics);
}

void take_graphics(GameState &g, DATAFILE *graphics)
{
    g.graphics = graphics;
    const DATAFILE *d = graphics;
    g.tank = bitmap_object(d, OBJ_TANK);
    g.block = bitmap_object(d, OBJ_BLOCK);
    g.score_block = bitmap_object(d, OBJ_SCORE_BLOCK);
    g.game_win = bitmap_object(d, OBJ_GAME_WIN);
    g.timer_block = bitmap_object(d, OBJ_TIMER_BLOCK);
    g.title = bitmap_object(d, OBJ_TITLE);
    g.rad = bitmap_object(d, OBJ_RAD);
    g.start = bitmap_object(d, OBJ_START);
    g.sub_1 = bitmap_object(d, OBJ_SUB_1);
    g.sub_2 = bitmap_object(d, OBJ_SUB_2);

    if (!g.tank)
        fatal_error("Could not create tank sprite!\n(graphics.dat: object 8 is not a bitmap)");
    if (!g.block)
        fatal_error("Could not create block sprite!\n(graphics.dat: object 0 is not a bitmap)");

    // Every other bitmap is drawn without a test later, so all twelve must be
    // there now; the play backgrounds are looked up again when a game starts.
    char text[256];
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        if (!bitmap_object(d, o.index)) {
            std::snprintf(text, sizeof text, "Could not load graphics.dat: object %i is not a bitmap", o.index);
            fatal_error(text);
        }
    }
    g.title_opaque = is_opaque(g.title);
}

bool is_opaque(BITMAP *bmp)
{
    const int mask = bitmap_mask_color(bmp);
    for (int y = 0; y < bmp->h; y++) {
        for (int x = 0; x < bmp->w; x++) {
            if (getpixel(bmp, x, y) == mask)
                return false;
        }
    }
    return true;
}

void play_select_sound(const GameState &g)
{
    if (!g.sounds)
        return;
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), 255, 255, 1000, 0);
}
