#include "keys.h"

#include "loop.h"

#include <allegro.h>

// More passes than any menu step takes (the gates open within eleven).
static const int STEP_PASSES = 60;

void release_keys()
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

void hold_keys(const std::vector<int> &keys)
{
    release_keys();
    for (int k : keys)
        key[k] = 1;
}

void hold_keys(std::initializer_list<int> keys)
{
    hold_keys(std::vector<int>(keys));
}

bool ticked_pass(GameState &g)
{
    speed_counter++;
    return main_loop_pass(g);
}

// Runs passes while `more` holds, at most STEP_PASSES of them.
template <typename More>
static std::string passes_while(GameState &g, const char *what, More more)
{
    for (int i = 0; more(); i++) {
        if (i == STEP_PASSES)
            return std::string(what) + ": still waiting after " + std::to_string(STEP_PASSES) + " passes";
        if (!ticked_pass(g))
            return std::string(what) + ": the pass ended the program";
    }
    return "";
}

std::string walk_into_game(GameState &g, int stage, int background)
{
    std::string why;
    // A game left with ESC leaves the title cursor on exit.
    if (g.mode == MODE_TITLE && g.choice != 0) {
        hold_keys({KEY_UP});
        ticked_pass(g);
    }
    // ENTER is held on the title until the pass where it is live.
    hold_keys({KEY_ENTER});
    why = passes_while(g, "title menu", [&] { return g.mode == MODE_TITLE; });
    if (!why.empty())
        return why;
    if (g.mode != MODE_BACKGROUND_MENU)
        return "ENTER on the title did not open the background menu";

    if (background == BACKGROUND_FARMS)
        hold_keys({KEY_RIGHT});
    else
        release_keys();
    ticked_pass(g);
    release_keys();
    why = passes_while(g, "background menu gate", [&] { return g.runs <= 10; });
    if (!why.empty())
        return why;
    hold_keys({KEY_ENTER});
    ticked_pass(g);
    if (g.mode != MODE_GAME_TYPE_MENU || g.background != background)
        return "ENTER on background " + std::to_string(background) + " did not open the game-type menu with it";

    if (stage == 2)
        hold_keys({KEY_DOWN});
    else
        release_keys();
    why = passes_while(g, "game-type menu gate", [&] { return g.runs <= 10; });
    if (!why.empty())
        return why;
    hold_keys({KEY_ENTER});
    // The game's first play tick is the one this pass brings.
    speed_counter = 0;
    ticked_pass(g);
    release_keys();
    if (g.mode != MODE_PLAY || g.stage != stage)
        return "ENTER on the game-type menu did not start stage " + std::to_string(stage);
    return "";
}
