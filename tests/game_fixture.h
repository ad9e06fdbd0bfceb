// Headless harness: the real game code on memory bitmaps, with keys pressed
// by writing Allegro's key[] array and passes run one at a time.
#pragma once

#include "loop.h"
#include "state.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

// Brings the library up once without a display, in 16-bit colour.
void init_headless_allegro();

// Distinct flat colours, so a test can tell which bitmap a pixel came from.
extern const int TANK_RGB[3];
extern const int BLOCK_RGB[3];

class GameFixture : public ::testing::Test {
protected:
    GameState g;
    BITMAP *window = nullptr;  // stands in for the window
    std::vector<BITMAP *> bitmaps;
    DATAFILE graphics[GRAPHICS_OBJECTS + 1];

    void SetUp() override;
    void TearDown() override;

    // Holds exactly these keys (all others released).
    void hold(std::initializer_list<int> keys);
    void hold(const std::vector<int> &keys);
    void release_all();

    // One tick arrives, then one pass runs, as the real loop does.
    bool pass();
    // n passes, each with its tick.
    void passes(int n);

    // Starts a game: from a fresh title menu to the first play pass done.
    void start_game(int stage, int background = 10);

    int pixel(BITMAP *bmp, int x, int y) const { return getpixel(bmp, x, y); }
    static int rgb(const int c[3]) { return makecol(c[0], c[1], c[2]); }
};

// How many values `action` takes from rand().
int rand_draws(const std::function<void()> &action);
