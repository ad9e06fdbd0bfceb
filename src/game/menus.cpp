#include "menus.h"

#include "draw.h"
#include "play.h"
#include "rules.h"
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

// What ENTER on each game-type entry starts: stage 1 counts up from 0, stage
// 2 down, and only stage 2 starts its clock's ticks afresh (the title menu
// has set them to 0 before stage 1).
struct StageEntry {
    int choice, stage, start_time;
    bool restarts_tick_count;
};
static const StageEntry stage_entries[] = {{1, 1, 0, false}, {2, 2, STAGE_2_SECONDS, true}};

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
    if (g.runs > TITLE_ENTER_GATE) {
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
    if (g.runs <= BACKGROUND_ENTER_GATE)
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

    if (g.runs > GAME_TYPE_ENTER_GATE) {
        for (const StageEntry &e : stage_entries) {
            if (key[KEY_ENTER] && g.choice == e.choice) {
                play_select_sound(g);
                g.mode = MODE_PLAY;
                g.stage = e.stage;
                g.g_time = e.start_time;
                g.runs = 0;
                if (e.restarts_tick_count)
                    frame_counter = 0;
            }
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
