// The main loop: tick accounting, presentation and the screen a pass shows.
#include "game_fixture.h"
#include "play.h"

using Loop = GameFixture;

TEST_F(Loop, TimerTickAddsOne)
{
    speed_counter = 5;
    increment_speed_counter();
    EXPECT_EQ(6, speed_counter.load());
}

// One pass from a prepared state. pending is the tick count before the pass and want_pending the
// count after it, which may be negative.
struct TickRow {
    const char *what;
    int mode, win, runs, choice;
    std::vector<int> keys;
    long pending;
    long want_pending;
    int want_mode;
};

// Ticks are charged per logic step, not per pass. A pass that starts a game runs the menu step and
// the first play step, so one pending tick ends at -1 and three end at 1.
TEST_F(Loop, EveryLogicStepConsumesOneTick)
{
    const TickRow rows[] = {
        {"title pass", MODE_TITLE, FLAG_CLEAR, 0, 0, {}, 1, 0, MODE_TITLE},
        {"background menu pass", MODE_BACKGROUND_MENU, FLAG_CLEAR, 0, CELL_DUNES, {}, 3, 2, MODE_BACKGROUND_MENU},
        {"game-type menu pass", MODE_GAME_TYPE_MENU, FLAG_CLEAR, 0, 1, {}, 1, 0, MODE_GAME_TYPE_MENU},
        {"play pass", MODE_PLAY, FLAG_CLEAR, 1, 0, {}, 1, 0, MODE_PLAY},
        {"end-screen pass", MODE_PLAY, FLAG_SET, 1, 0, {}, 2, 1, MODE_PLAY},
        // The pass that starts a game runs the first play step too.
        {"game start with one tick", MODE_GAME_TYPE_MENU, FLAG_CLEAR, 11, 1, {KEY_ENTER}, 1, -1, MODE_PLAY},
        {"game start with three ticks", MODE_GAME_TYPE_MENU, FLAG_CLEAR, 11, 2, {KEY_ENTER}, 3, 1, MODE_PLAY},
    };
    for (const TickRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = r.mode;
        g.win = r.win;
        g.runs = r.runs;
        g.choice = r.choice;
        g.stage = r.mode == MODE_PLAY ? 1 : 0;
        g.block_x = 500;  // away from the tank: no hit
        g.block_y = 400;
        // The play rows begin with runs at 1, past the first pass in which drawing picks the
        // background, so the bitmap has to be set by hand.
        g.back = sheet.bitmaps[OBJ_DUNES];
        hold(r.keys);
        speed_counter = r.pending;
        EXPECT_TRUE(main_loop_pass(g));
        EXPECT_EQ(r.want_pending, speed_counter.load());
        EXPECT_EQ(r.want_mode, g.mode);
    }
}

TEST_F(Loop, ThePassThatChoosesExitEndsTheProgramAndDrawsNothing)
{
    passes(3);
    clear_to_color(window, makecol(1, 2, 3));
    int before = getpixel(window, 320, 240);
    // DOWN moves the choice to exit before ENTER is tested, and exit has no gate, so a single pass
    // is enough. Its tick is still used up, while the painted window must keep its colour.
    hold({KEY_DOWN, KEY_ENTER});
    speed_counter = 1;
    EXPECT_FALSE(main_loop_pass(g));
    EXPECT_EQ(MODE_EXIT, g.mode);
    EXPECT_EQ(0, speed_counter.load());
    EXPECT_EQ(before, getpixel(window, 320, 240));
}

TEST_F(Loop, RunMainLoopReturnsMinusOneOnExit)
{
    hold({KEY_DOWN, KEY_ENTER});
    speed_counter = 4;  // a backlog from start-up: passes run without waiting
    EXPECT_EQ(-1, run_main_loop(g));
    // Only the exiting pass ran, so one of the four ticks is gone and the other three stay
    // pending.
    EXPECT_EQ(3, speed_counter.load());
}

TEST_F(Loop, PiledUpTicksAreWorkedOffOnePassEach)
{
    hold({KEY_DOWN, KEY_UP});  // the cursor swaps entries on every title pass
    speed_counter = 5;
    int passes_run = 0;
    while (speed_counter > 0) {
        ASSERT_TRUE(main_loop_pass(g));
        passes_run++;
        // Without this limit a pass that left its tick pending would keep the loop going forever.
        ASSERT_LE(passes_run, 5) << "a pass did not use up its tick";
    }
    EXPECT_EQ(5, passes_run);
    EXPECT_EQ(5, g.runs);  // five frames presented
    // Five swaps from entry 0 go 1, 0, 1, 0, 1. The runs count also stops at 5, one short of the
    // value at which the title step would reset it.
    EXPECT_EQ(1, g.choice);
}

struct PresentRow {
    const char *what;
    int mode, win;
    bool cleared;
    int runs_added;
};

// Menu and end-screen frames are copied to the window, then the buffer is cleared and runs goes
// from 3 to 4. A play frame is copied too, but its buffer and runs stay as they were, because the
// next play frame is drawn over it.
TEST_F(Loop, PresentationByKindOfFrame)
{
    const PresentRow rows[] = {
        {"title", MODE_TITLE, FLAG_CLEAR, true, 1},
        {"background menu", MODE_BACKGROUND_MENU, FLAG_CLEAR, true, 1},
        {"game-type menu", MODE_GAME_TYPE_MENU, FLAG_CLEAR, true, 1},
        {"play", MODE_PLAY, FLAG_CLEAR, false, 0},
        {"end screen", MODE_PLAY, FLAG_SET, true, 1},
    };
    for (const PresentRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = r.mode;
        g.win = r.win;
        g.stage = 1;
        g.choice = r.mode == MODE_BACKGROUND_MENU ? CELL_DUNES : 1;
        g.runs = 3;
        g.block_x = 500;
        g.block_y = 400;
        g.back = sheet.bitmaps[OBJ_DUNES];
        hold({});
        clear_to_color(window, makecol(1, 2, 3));
        speed_counter = 1;
        ASSERT_TRUE(main_loop_pass(g));
        // The whole frame reached the window.
        EXPECT_NE(makecol(1, 2, 3), getpixel(window, WINDOW_W - 1, WINDOW_H - 1));
        // The last pixel of the buffer is 0 only if the buffer was cleared after its frame was
        // shown.
        EXPECT_EQ(r.cleared, getpixel(g.buffer, WINDOW_W - 1, WINDOW_H - 1) == 0);
        EXPECT_EQ(3 + r.runs_added, g.runs);
    }
}

TEST_F(Loop, AScreenChangeShowsInTheFrameOfTheSamePass)
{
    // Title to background menu: the pass that starts already shows sub_1.
    g.runs = 6;
    hold({KEY_ENTER});
    pass();
    ASSERT_EQ(MODE_BACKGROUND_MENU, g.mode);
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_SUB_1], 0, 0), getpixel(window, 130 + 200, 100 + 5));
    // ... with the cursor still at the title's start entry.
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_RAD], 0, 0), getpixel(window, 95, 220));
}

TEST_F(Loop, FirstPlayFrameIsDrawnOverACleanBuffer)
{
    // A background with a see-through hole shows what the buffer held.
    BITMAP *bg = sheet.bitmaps[OBJ_DUNES];
    // The hole must be cut before the game starts, since the first play pass decides whether the
    // background is opaque. Any menu picture left in the buffer would then show through it.
    rectfill(bg, WINDOW_W - 40, WINDOW_H - 40, WINDOW_W - 1, WINDOW_H - 1, bitmap_mask_color(bg));
    ASSERT_NO_FATAL_FAILURE(start_game(1));
    EXPECT_EQ(0, getpixel(window, WINDOW_W - 20, WINDOW_H - 20));
}
