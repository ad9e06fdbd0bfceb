// The one record the whole game runs on, the two program-wide counters and
// the quit request.
#pragma once

#include "assets.h"

#include <allegro.h>

#include <atomic>

// Ticks of the 60 Hz clock not yet consumed by a logic step. The timer
// context only adds, the main loop only reads and subtracts.
extern std::atomic<long> speed_counter;
// Play ticks counted towards the game clock's next second (0 to 60).
extern int frame_counter;
// Set when the window's close button (or a request to end from outside)
// asks the game to end; the main loop acts on it. Set from the library's own
// thread, so it is atomic, like speed_counter.
extern std::atomic<bool> quit_requested;

// Screen codes held in GameState::mode.
enum {
    MODE_EXIT = -1,
    MODE_TITLE = 0,
    MODE_BACKGROUND_MENU = 1,
    MODE_GAME_TYPE_MENU = 2,
    MODE_PLAY = 3,
};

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
    int background = 10;
    int runs = 0;
    int mode = MODE_TITLE;
    int stage = 0;
    int choice = 0;
    int tank_x = 0;
    int tank_y = 50;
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
};

// The start-up failure exit: leave graphics mode, show the text, exit(1).
[[noreturn]] void fatal_error(const char *text);

// Whether `bytes` more of address space can be had now; nothing is kept.
bool address_space_for(std::size_t bytes);

// Loads "sounds.dat" and "graphics.dat" from the working directory and takes
// the bitmaps by the asset table. Graphics that cannot be used take
// fatal_error with a message naming the file; unusable sounds leave the game
// silent (sounds stays null).
void load_assets(GameState &g);

// Takes the bitmaps of a loaded graphics datafile into their handles. The
// tank and the block are tested first, then every object of the asset
// table: one that is not a bitmap ends the game with a message naming it.
void take_graphics(GameState &g, DATAFILE *graphics);

// Whether no pixel of `bmp` has the mask colour: then copying it whole
// gives the same picture as drawing it masked.
bool is_opaque(BITMAP *bmp);

// Draws a full-window picture at (0, 0) of `buffer`: copied whole when it
// is opaque (is_opaque), which gives the same picture as the masked draw at
// a fraction of the cost.
void draw_full_window(BITMAP *buffer, BITMAP *picture, bool opaque);

// The bitmap that is object `index` of a loaded datafile, or null when the
// datafile is null, has fewer objects or holds something else there.
BITMAP *bitmap_object(const DATAFILE *d, int index);

// The selection sound, fully to the right; silent when there is none.
void play_select_sound(const GameState &g);
