// The game itself: tank, collision, stage rules, play screen and end screens.
#pragma once

#include "state.h"

// The tank's headings, as `angle` holds them for rotate_sprite (256 a turn):
// the way it last moved, nose up at first.
enum { HEADING_UP = 0, HEADING_RIGHT = 64, HEADING_LEFT = -64, HEADING_DOWN = 128 };

// The play logic of one tick: these three, always in this order.
void tank_step(GameState &g);
void collision_step(GameState &g);
void stage_step(GameState &g);
void play_logic(GameState &g);

// The field the block's top-left corner is drawn from, which leaves room for
// the 40x40 block inside the window: x = rand() % BLOCK_FIELD_W, then
// y = rand() % BLOCK_FIELD_H.
enum { BLOCK_FIELD_W = 600, BLOCK_FIELD_H = 400 };
// Draws of rand() a hit throws away before the block's next place.
enum { HIT_DRAWS_THROWN_AWAY = 2 };

// Puts the block at a random place of the field with two draws of rand():
// on every title pass and after every hit.
void place_block(GameState &g);

// The play drawing: picks the background on a game's first pass, marks a
// hit, then draws the play frame, or the end screen once the game is won.
void play_draw(GameState &g);
void end_screen_draw(GameState &g);

// Once the end screen is shown, waits for any key and takes it; SPACE, still
// held at the next tick, leads back to the title. A request to end the game
// ends the wait too, so that the loop can act on it.
void end_screen_wait();
