// Headless harness: the real game code on memory bitmaps, with keys pressed
// by writing Allegro's key[] array and passes run one at a time.
#pragma once

#include "keys.h"
#include "load.h"
#include "loop.h"
#include "sheet.h"
#include "state.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

// Brings the library up once without a display, in 16-bit colour.
void init_headless_allegro();

class GameFixture : public ::testing::Test {
protected:
    GameState g;
    BITMAP *window = nullptr;  // stands in for the window
    FakeGraphics sheet;        // what load_assets would have taken

    void SetUp() override;
    void TearDown() override;

    // Holds exactly these keys (all others released).
    void hold(std::initializer_list<int> keys) { hold_keys(keys); }
    void hold(const std::vector<int> &keys) { hold_keys(keys); }
    void release_all() { release_keys(); }

    // One tick arrives, then one pass runs, as the real loop does.
    bool pass() { return ticked_pass(g); }
    // n passes, each with its tick.
    void passes(int n);

    // Starts a game: from a fresh title menu to the first play pass done.
    // Fails fatally when the menus do not lead there; callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void start_game(int stage, int background = BACKGROUND_DUNES);

    static int rgb(const int c[3]) { return makecol(c[0], c[1], c[2]); }
};

// How many values `action` takes from rand().
int rand_draws(const std::function<void()> &action);

// That `action`, run with rand() seeded with `seed`, puts the block where the
// draws after the first `thrown_away` say: x first, then y, each taken by its
// side of the field.
void expect_block_placed(const GameState &g, unsigned seed, int thrown_away, const std::function<void()> &action);
