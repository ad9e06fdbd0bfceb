#include "menus.h"

#include "draw.h"
#include "play.h"
#include "sound.h"

#include <cstdio>
#include <cstdlib>

struct CursorPlace {
    int choice;
    int x, y;
};

// Title menu entries: 0 start, 1 exit. The x differs too.
static const CursorPlace title_cursor[] = {{0, 95, 220}, {1, 115, 305}};
// Background menu cells: the two backgrounds on top, two empty cells below.
static const CursorPlace background_cursor[] = {
    {CELL_DUNES, 100, 205}, {CELL_FARMS, 320, 205}, {CELL_LOWER_LEFT, 100, 275}, {CELL_LOWER_RIGHT, 320, 275}};
// Game-type menu entries: 1 stage 1, 2 stage 2.
static const CursorPlace game_type_cursor[] = {{1, 190, 240}, {2, 130, 320}};

// The background menu's cursor moves, tested in this order on every pass:
// each reads the cell the moves before it left.
struct GridMove {
    int key, from, to;
};
static const GridMove background_moves[] = {
    {KEY_DOWN, CELL_DUNES, CELL_LOWER_LEFT},  {KEY_RIGHT, CELL_DUNES, CELL_FARMS},
    {KEY_UP, CELL_LOWER_LEFT, CELL_DUNES},    {KEY_RIGHT, CELL_LOWER_LEFT, CELL_LOWER_RIGHT},
    {KEY_DOWN, CELL_FARMS, CELL_LOWER_RIGHT}, {KEY_LEFT, CELL_FARMS, CELL_DUNES},
    {KEY_UP, CELL_LOWER_RIGHT, CELL_FARMS},   {KEY_LEFT, CELL_LOWER_RIGHT, CELL_LOWER_LEFT},
};

// Puts the cursor at the place of the current choice; a choice the menu does
// not know leaves it where it was.
template <std::size_t N>
static void place_cursor(GameState &g, const CursorPlace (&table)[N])
{
    for (const CursorPlace &p : table) {
        if (p.choice == g.choice) {
            g.rad_x = p.x;
            g.rad_y = p.y;
            return;
        }
    }
}

void title_menu_logic(GameState &g)
{
    // Every title pass puts back what the next game starts from.
    g.score = 0;
    frame_counter = 0;
    g.tank_x = TANK_START_X;
    g.tank_y = TANK_START_Y;
    // Two draws on every pass: where the block starts depends on how long
    // the player stayed here.
    place_block(g);
    std::snprintf(g.score_number, sizeof g.score_number, "%i", 0);

    place_cursor(g, title_cursor);

    if (key[KEY_DOWN] && g.choice == 0)
        g.choice = 1;
    else if (key[KEY_UP] && g.choice == 1)
        g.choice = 0;

    // ENTER is held for many passes; starting is live on one pass in six.
    if (g.runs > 5) {
        if (key[KEY_ENTER] && g.choice == 0) {
            g.mode = MODE_BACKGROUND_MENU;
            play_select_sound(g);
            g.choice = CELL_DUNES;
        }
        g.runs = 0;
    }

    if (key[KEY_ENTER] && g.choice == 1) {
        play_select_sound(g);
        g.mode = MODE_EXIT;
    }
}

void title_menu_draw(GameState &g)
{
    draw_full_window(g.buffer, g.title, g.title_opaque);
    draw_sprite(g.buffer, g.rad, g.rad_x, g.rad_y);
    draw_rle_sprite(g.buffer, g.start_runs, 160, 220);
}

void background_menu_logic(GameState &g)
{
    place_cursor(g, background_cursor);

    // In the table's order, so one pass may make two moves.
    for (const GridMove &m : background_moves) {
        if (key[m.key] && g.choice == m.from)
            g.choice = m.to;
    }

    // The ENTER that opened this menu is still held: wait ten passes.
    if (g.runs <= 10)
        return;

    // The two top cells are the two backgrounds; the lower ones do nothing.
    if (key[KEY_ENTER] && (g.choice == CELL_DUNES || g.choice == CELL_FARMS)) {
        play_select_sound(g);
        g.background = g.choice;
        g.mode = MODE_GAME_TYPE_MENU;
        g.choice = 1;
        g.runs = 0;
    }
    // Tested after ENTER even when it acted: ESC then wins.
    if (key[KEY_ESC]) {
        g.mode = MODE_TITLE;
        g.choice = 1;
    }
}

void background_menu_draw(GameState &g)
{
    draw_full_window(g.buffer, g.title, g.title_opaque);
    draw_rle_sprite(g.buffer, g.sub_1_runs, 130, 100);
    draw_sprite(g.buffer, g.rad, g.rad_x, g.rad_y);
}

void game_type_menu_logic(GameState &g)
{
    place_cursor(g, game_type_cursor);

    if (key[KEY_DOWN])
        g.choice = 2;
    if (key[KEY_UP])
        g.choice = 1;

    if (g.runs > 10) {
        if (key[KEY_ENTER] && g.choice == 1) {
            play_select_sound(g);
            g.mode = MODE_PLAY;
            g.stage = 1;
            g.g_time = 0;  // stage 1 counts up
            g.runs = 0;
        }
        if (key[KEY_ENTER] && g.choice == 2) {
            play_select_sound(g);
            g.mode = MODE_PLAY;
            g.stage = 2;
            g.g_time = 45;  // stage 2 counts down
            g.runs = 0;
            frame_counter = 0;
        }
    }

    if (key[KEY_ESC]) {
        g.mode = MODE_TITLE;
        g.choice = 1;
    }
}

void game_type_menu_draw(GameState &g)
{
    draw_full_window(g.buffer, g.title, g.title_opaque);
    draw_sprite(g.buffer, g.rad, g.rad_x, g.rad_y);
    draw_rle_sprite(g.buffer, g.sub_2_runs, 190, 110);
}
