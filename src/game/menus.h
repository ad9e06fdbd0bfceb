// The three menus that lead into a game: logic and drawing for each.
#pragma once

#include "state.h"

// Title menu (mode 0): start a game or end the program.
void title_menu_logic(GameState &g);
void title_menu_draw(GameState &g);

// Background menu (mode 1): a 2x2 grid, the top two cells usable.
void background_menu_logic(GameState &g);
void background_menu_draw(GameState &g);

// Game-type menu (mode 2): stage 1 or stage 2.
void game_type_menu_logic(GameState &g);
void game_type_menu_draw(GameState &g);
