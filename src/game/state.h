// The one record the whole game runs on and the two program-wide counters.
#pragma once

#include "assets.h"

#include <allegro.h>

#include <atomic>

// Ticks of the 60 Hz clock not yet consumed by a logic step. The timer
// context only adds, the main loop only reads and subtracts.
extern std::atomic<long> speed_counter;
// Play ticks counted towards the game clock's next second (0 to 60).
extern int frame_counter;

// Screen codes held in GameState::mode.
enum {
    MODE_EXIT = -1,
    MODE_TITLE = 0,
    MODE_BACKGROUND_MENU = 1,
    MODE_GAME_TYPE_MENU = 2,
    MODE_PLAY = 3,
};

// The two play backgrounds, as `background` holds them.
enum { BACKGROUND_DUNES = 10, BACKGROUND_FARMS = 11 };

// The background menu's cells, as `choice` holds them there: the two
// backgrounds on top, stored as they are picked, and two cells below with
// nothing attached.
enum {
    CELL_DUNES = BACKGROUND_DUNES,
    CELL_FARMS = BACKGROUND_FARMS,
    CELL_LOWER_LEFT = 12,
    CELL_LOWER_RIGHT = 13,
};

// Where the tank stands when a game begins (its picture's top-left corner).
enum { TANK_START_X = 0, TANK_START_Y = 50 };

// "Set" and "clear" for the event flags win and collision.
enum { FLAG_SET = -1, FLAG_CLEAR = 0 };

struct GameState {
    int score = 0;
    int g_time = 0;
    char score_string[24] = "";
    char score_number[24] = "0";
    char time_string[24] = "";
    char time_base_string[36] = "It took you";
    int angle = 0;
    int win = 0;
    int background = BACKGROUND_DUNES;
    int runs = 0;
    int mode = MODE_TITLE;
    int stage = 0;
    int choice = 0;
    int tank_x = TANK_START_X;
    int tank_y = TANK_START_Y;
    int block_x = 100;
    int block_y = 100;
    int rad_x = 100;
    int rad_y = 200;
    BITMAP *tank = nullptr;
    BITMAP *block = nullptr;
    BITMAP *back = nullptr;
    BITMAP *score_block = nullptr;
    BITMAP *game_win = nullptr;
    BITMAP *timer_block = nullptr;
    BITMAP *title = nullptr;
    BITMAP *rad = nullptr;
    BITMAP *start = nullptr;
    BITMAP *sub_1 = nullptr;
    BITMAP *sub_2 = nullptr;
    BITMAP *buffer = nullptr;
    DATAFILE *graphics = nullptr;
    DATAFILE *sounds = nullptr;
    int collision = 0;
    // Set by the background pick: back has no see-through pixel, so copying
    // it gives the same picture as the masked draw, at a fraction of the cost.
    bool back_opaque = false;
    // The same for the menus' backdrop, set when the bitmaps are taken.
    bool title_opaque = false;
    // The menu panels as runs of pixels, made when the bitmaps are taken:
    // drawn they give the masked draw's picture at a fraction of its cost.
    RLE_SPRITE *start_runs = nullptr;
    RLE_SPRITE *sub_1_runs = nullptr;
    RLE_SPRITE *sub_2_runs = nullptr;
};
