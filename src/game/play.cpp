#include "play.h"

#include "draw.h"
#include "fatal_error.h"
#include "load.h"
#include "quit_request.h"
#include "rules.h"

#include <cstdio>
#include <cstdlib>

void tank_step(GameState &g)
{
    // A won game is left only with SPACE; the tank stays put.
    if (g.win != FLAG_CLEAR)
        return;

    // One direction per tick, first allowed one wins. A held key whose bound
    // forbids the move falls through to the next test and does not turn the tank.
    if (key[KEY_RIGHT] && g.tank_x <= screen->w - TANK_RIGHT_MARGIN) {
        g.tank_x += TANK_STEP;
        g.angle = HEADING_RIGHT;
    } else if (key[KEY_LEFT] && g.tank_x > TANK_LEFT_BOUND) {
        g.tank_x -= TANK_STEP;
        g.angle = HEADING_LEFT;
    } else if (key[KEY_UP] && g.tank_y >= TANK_TOP_BOUND) {
        g.tank_y -= TANK_STEP;
        g.angle = HEADING_UP;
    } else if (key[KEY_DOWN] && g.tank_y <= TANK_BOTTOM_BOUND) {
        g.tank_y += TANK_STEP;
        g.angle = HEADING_DOWN;
    }

    if (key[KEY_ESC]) {
        g.mode = MODE_TITLE;
        g.stage = 0;
        g.choice = 1;
    }
}

void place_block(GameState &g)
{
    // The block's top-left corner, x drawn first.
    g.block_x = std::rand() % BLOCK_FIELD_W;
    g.block_y = std::rand() % BLOCK_FIELD_H;
}

void collision_step(GameState &g)
{
    g.collision = FLAG_CLEAR;

    int tank_bb_right = g.tank_x + g.tank->w;
    int tank_bb_bottom = g.tank_y + g.tank->h;
    int block_bb_right = g.block_x + g.block->w;
    int block_bb_bottom = g.block_y + g.block->h;

    // Inclusive on every side: boxes that only share an edge touch.
    if (g.tank_x <= block_bb_right && g.block_x <= tank_bb_right && g.tank_y <= block_bb_bottom &&
        g.block_y <= tank_bb_bottom)
        g.collision = FLAG_SET;

    if (g.collision == FLAG_SET) {
        // The first draws are thrown away; the block's next place uses the two after.
        for (int i = 0; i < HIT_DRAWS_THROWN_AWAY; i++)
            std::rand();
        place_block(g);
        g.score++;
    }
}

void stage_step(GameState &g)
{
    // The win rule is tested before this tick's clock step.
    if (g.stage == 1) {
        if (g.score >= STAGE_1_HITS_TO_WIN) {
            g.win = FLAG_SET;
            g.score = 0;
            g.runs = 0;
        }
        if (frame_counter == TICKS_PER_SECOND) {
            g.g_time++;
            frame_counter = 0;
        }
    } else if (g.stage == 2) {
        if (g.g_time == 0) {
            g.win = FLAG_SET;
            g.runs = 0;
        }
        if (frame_counter == TICKS_PER_SECOND) {
            g.g_time--;
            frame_counter = 0;
        }
    }

    // The tick this step stands for is used up here, next to the play
    // clock's own count: the loop takes the tick only for menu passes.
    speed_counter--;
    frame_counter++;

    if (key[KEY_SPACE] && g.win == FLAG_SET) {
        g.win = FLAG_CLEAR;
        clear_keybuf();
        g.g_time = 0;
        g.mode = MODE_TITLE;
        g.choice = 0;
        g.stage = 0;
        g.runs = 0;
    }
}

void play_logic(GameState &g)
{
    tank_step(g);
    collision_step(g);
    stage_step(g);
}

void end_screen_draw(GameState &g)
{
    int black = makecol(0, 0, 0);
    if (g.stage == 1) {
        std::snprintf(g.time_string, sizeof g.time_string, "%i", g.g_time);
        draw_full_window(g.buffer, g.back, g.back_opaque);
        draw_sprite(g.buffer, g.game_win, 130, 200);
        textout_ex(g.buffer, font, "You Won!", 290, 230, black, -1);
        textout_ex(g.buffer, font, g.time_base_string, 240, 240, black, -1);
        textout_ex(g.buffer, font, g.time_string, 345, 240, black, -1);
        textout_ex(g.buffer, font, " seconds!", 360, 240, black, -1);
        textout_ex(g.buffer, font, " Press space to returnto the main menu.", 170, 250, black, -1);
    } else {
        std::snprintf(g.score_string, sizeof g.score_string, "%i", g.score);
        draw_full_window(g.buffer, g.back, g.back_opaque);
        draw_sprite(g.buffer, g.game_win, 140, 200);
        textout_ex(g.buffer, font, "You Won!", 290, 230, black, -1);
        textout_ex(g.buffer, font, "You stopped ", 180, 240, black, -1);
        textout_ex(g.buffer, font, g.score_string, 280, 240, black, -1);
        textout_ex(g.buffer, font, "missles from launching. ", 300, 240, black, -1);
        textout_ex(g.buffer, font, " Press space to return to the main menu.", 170, 250, black, -1);
    }
}

void end_screen_wait()
{
    // Without a keyboard driver readkey returns at once, as it always did.
    while (keyboard_driver && !keypressed() && !quit_requested.load())
        rest(1);
    if (!quit_requested.load())
        readkey();
}

void play_draw(GameState &g)
{
    // The first pass of a game (and the pass of a win) picks the background.
    if (g.runs <= 0) {
        g.back = bitmap_object(g.graphics, g.background == BACKGROUND_FARMS ? OBJ_FARMS : OBJ_DUNES);
        if (!g.back)
            fatal_error("Could not create background!");
        g.back_opaque = is_opaque(g.back);
        g.runs++;
    }

    if (g.collision == FLAG_SET) {
        // Drawn before the background, so only a see-through corner shows it.
        textout_ex(g.buffer, font, "Collision!", 0, 0, makecol(0, 0, 0), -1);
        std::snprintf(g.score_number, sizeof g.score_number, "%i", g.score);
    }

    if (g.win == FLAG_SET) {
        end_screen_draw(g);
        return;
    }

    int white = makecol(255, 255, 255);
    draw_full_window(g.buffer, g.back, g.back_opaque);
    draw_sprite(g.buffer, g.block, g.block_x, g.block_y);
    // itofix shifts left, which is undefined for the heading -64 in C++17;
    // multiplying gives the same fixed-point value.
    rotate_sprite(g.buffer, g.tank, g.tank_x, g.tank_y, static_cast<fixed>(g.angle * 65536));
    draw_sprite(g.buffer, g.score_block, 5, 10);
    if (g.stage == 2) {
        draw_sprite(g.buffer, g.timer_block, 310, 12);
        std::snprintf(g.time_string, sizeof g.time_string, "%i", g.g_time);
        textout_ex(g.buffer, font, g.time_string, 320, 25, white, -1);
    }
    textout_ex(g.buffer, font, g.score_number, 70, 25, white, -1);
    textout_ex(g.buffer, font, g.stage == 1 ? "Score: " : "Score:", 20, 25, white, -1);
}
