// The three menus: cursor tables, key order, gates and simultaneous keys.
#include "game_fixture.h"
#include "menus.h"
#include "play.h"

#include <algorithm>
#include <string>
#include <vector>

using Menus = GameFixture;

// One menu entry and where the cursor must stand for it; -7 and -9 mean that the planted position
// was left alone.
struct CursorRow {
    int mode;
    int choice;
    int rad_x, rad_y;
};

TEST_F(Menus, CursorStandsAtTheEntryOfTheChoiceAndIgnoresUnknownOnes)
{
    const CursorRow rows[] = {
        {MODE_TITLE, 0, 95, 220},
        {MODE_TITLE, 1, 115, 305},
        {MODE_BACKGROUND_MENU, CELL_DUNES, 100, 205},
        {MODE_BACKGROUND_MENU, CELL_FARMS, 320, 205},
        {MODE_BACKGROUND_MENU, CELL_LOWER_LEFT, 100, 275},
        {MODE_BACKGROUND_MENU, CELL_LOWER_RIGHT, 320, 275},
        {MODE_GAME_TYPE_MENU, 1, 190, 240},
        {MODE_GAME_TYPE_MENU, 2, 130, 320},
        // Values another menu left behind do not move the cursor.
        {MODE_TITLE, CELL_DUNES, -7, -9},
        {MODE_BACKGROUND_MENU, 1, -7, -9},
        {MODE_GAME_TYPE_MENU, 0, -7, -9},
    };
    for (const CursorRow &r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode) + " choice " + std::to_string(r.choice));
        g.mode = r.mode;
        g.choice = r.choice;
        g.rad_x = -7;
        g.rad_y = -9;
        screen_logic(g);
        EXPECT_EQ(r.rad_x, g.rad_x);
        EXPECT_EQ(r.rad_y, g.rad_y);
    }
}

// The cursor is placed from the choice before the keys are read. The first call puts it at entry 0
// (x 95) and then moves the choice to 1; only the second call brings it to x 115.
TEST_F(Menus, CursorShowsAMoveOnlyOnTheNextPass)
{
    hold({KEY_DOWN});
    title_menu_logic(g);
    EXPECT_EQ(1, g.choice);
    EXPECT_EQ(95, g.rad_x);  // still at entry 0
    release_all();
    title_menu_logic(g);
    EXPECT_EQ(115, g.rad_x);
}

// `runs` is the counter behind ENTER's gate. The logic step does not advance it, so a shut gate
// leaves it as given.
struct TitleKeysRow {
    const char *what;
    int choice, runs;
    std::vector<int> keys;
    int want_choice, want_mode, want_runs;
};

TEST_F(Menus, TitleMenuKeys)
{
    // ENTER on start (0) needs the open gate, here runs 6, and an open gate falls back to 0 with
    // or without ENTER. Exit (1) has no gate. Arrows count before ENTER: UP from exit with ENTER
    // is judged as start, so at runs 3 the program does not end. With both arrows held just one
    // move is made, 0 to 1 or 1 to 0.
    const TitleKeysRow rows[] = {
        {"DOWN moves to exit", 0, 0, {KEY_DOWN}, 1, MODE_TITLE, 0},
        {"no wrap at the bottom", 1, 0, {KEY_DOWN}, 1, MODE_TITLE, 0},
        {"no wrap at the top", 0, 0, {KEY_UP}, 0, MODE_TITLE, 0},
        {"DOWN and UP swap from start", 0, 0, {KEY_DOWN, KEY_UP}, 1, MODE_TITLE, 0},
        {"DOWN and UP swap from exit", 1, 0, {KEY_DOWN, KEY_UP}, 0, MODE_TITLE, 0},
        {"ENTER on start waits for the gate", 0, 5, {KEY_ENTER}, 0, MODE_TITLE, 5},
        {"ENTER on start past the gate", 0, 6, {KEY_ENTER}, CELL_DUNES, MODE_BACKGROUND_MENU, 0},
        {"open gate shuts without ENTER", 0, 6, {}, 0, MODE_TITLE, 0},
        {"ENTER on exit is not gated", 1, 0, {KEY_ENTER}, 1, MODE_EXIT, 0},
        {"DOWN with ENTER exits at once", 0, 0, {KEY_DOWN, KEY_ENTER}, 1, MODE_EXIT, 0},
        {"UP with ENTER, gate shut: nothing", 1, 3, {KEY_UP, KEY_ENTER}, 0, MODE_TITLE, 3},
        {"UP with ENTER, gate open: starts", 1, 6, {KEY_UP, KEY_ENTER}, CELL_DUNES, MODE_BACKGROUND_MENU, 0},
    };
    for (const TitleKeysRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = MODE_TITLE;
        g.choice = r.choice;
        g.runs = r.runs;
        hold(r.keys);
        title_menu_logic(g);
        EXPECT_EQ(r.want_choice, g.choice);
        EXPECT_EQ(r.want_mode, g.mode);
        EXPECT_EQ(r.want_runs, g.runs);
    }
}

// A pass counts itself in `runs` after its logic step, so passes 1 to 7 see 0 to 6 and the seventh
// is the first to find the gate open.
TEST_F(Menus, TitleGateIsLiveOnOnePassInSixFromStartUp)
{
    hold({KEY_ENTER});
    int pass_number = 0;
    while (g.mode == MODE_TITLE) {
        ASSERT_TRUE(pass());
        pass_number++;
        // Ends the test if the gate does not open, where the loop would otherwise spin on.
        ASSERT_LE(pass_number, 7);
    }
    EXPECT_EQ(7, pass_number);
    EXPECT_EQ(MODE_BACKGROUND_MENU, g.mode);
    EXPECT_EQ(CELL_DUNES, g.choice);
}

TEST_F(Menus, ATapOfEnterWhileTheTitleGateIsShutIsMissed)
{
    passes(6);  // runs 6: the next logic step is live
    // Pressed and let go between two passes: keys are read as they stand during a pass, so this
    // tap leaves no trace.
    hold({KEY_ENTER});
    // The live step passes without ENTER, so the gate shuts again.
    release_all();
    pass();
    hold({KEY_ENTER});
    // The live pass set `runs` to 0 and then counted itself, so these five see 1 to 5 and the one
    // after them sees 6.
    for (int i = 0; i < 5; i++) {
        pass();
        EXPECT_EQ(MODE_TITLE, g.mode) << "pass " << i;
    }
    pass();
    EXPECT_EQ(MODE_BACKGROUND_MENU, g.mode);
}

TEST_F(Menus, EveryTitlePassPutsBackTheNextGamesStart)
{
    g.score = 7;
    frame_counter = 33;
    g.tank_x = 300;
    g.tank_y = 200;
    std::snprintf(g.score_number, sizeof g.score_number, "%s", "7");
    // One draw each for the block's x and y. The values planted above differ from a new game's, so
    // the checks below show a real reset.
    int draws = rand_draws([&] { title_menu_logic(g); });
    EXPECT_EQ(2, draws);
    EXPECT_EQ(0, g.score);
    EXPECT_EQ(0, frame_counter);
    EXPECT_EQ(TANK_START_X, g.tank_x);
    EXPECT_EQ(TANK_START_Y, g.tank_y);
    EXPECT_STREQ("0", g.score_number);

    // The x draw comes first.
    ASSERT_NO_FATAL_FAILURE(expect_block_placed(g, 99, 0, [&] { title_menu_logic(g); }));
}

TEST_F(Menus, TitlePassesPlaceTheBlockAnywhereOnItsFieldAndNeverBeyond)
{
    // Over enough passes every x and every y of the field turns up, so the
    // extremes seen are the field's own: a block that could
    // leave the window, or never reach an edge, shows here.
    std::srand(1);
    // Start values outside the field, so the first pass replaces all four.
    int min_x = 1 << 30, max_x = -1, min_y = 1 << 30, max_y = -1;
    for (int i = 0; i < 20000; i++) {
        title_menu_logic(g);
        min_x = std::min(min_x, g.block_x);
        max_x = std::max(max_x, g.block_x);
        min_y = std::min(min_y, g.block_y);
        max_y = std::max(max_y, g.block_y);
    }
    EXPECT_EQ(0, min_x);
    EXPECT_EQ(BLOCK_FIELD_W - 1, max_x);
    EXPECT_EQ(0, min_y);
    EXPECT_EQ(BLOCK_FIELD_H - 1, max_y);
}

struct GridRow {
    int from;
    std::vector<int> keys;
    int to;
};

TEST_F(Menus, BackgroundGridMovesInTheirFixedOrder)
{
    // One call can chain moves, since a test sees the choice an earlier one changed. DOWN and
    // RIGHT from dunes go through lower left to lower right; UP and DOWN from dunes go down and
    // back up. UP and RIGHT from lower left stop at dunes, which fits dunes' own tests having run
    // before. Reordering the tests would change such rows.
    const GridRow rows[] = {
        {CELL_DUNES, {KEY_DOWN}, CELL_LOWER_LEFT},
        {CELL_DUNES, {KEY_RIGHT}, CELL_FARMS},
        {CELL_LOWER_LEFT, {KEY_UP}, CELL_DUNES},
        {CELL_LOWER_LEFT, {KEY_RIGHT}, CELL_LOWER_RIGHT},
        {CELL_FARMS, {KEY_DOWN}, CELL_LOWER_RIGHT},
        {CELL_FARMS, {KEY_LEFT}, CELL_DUNES},
        {CELL_LOWER_RIGHT, {KEY_UP}, CELL_FARMS},
        {CELL_LOWER_RIGHT, {KEY_LEFT}, CELL_LOWER_LEFT},
        // Keys that point out of the grid do nothing.
        {CELL_DUNES, {KEY_UP}, CELL_DUNES},
        {CELL_DUNES, {KEY_LEFT}, CELL_DUNES},
        {CELL_LOWER_RIGHT, {KEY_DOWN}, CELL_LOWER_RIGHT},
        {CELL_LOWER_RIGHT, {KEY_RIGHT}, CELL_LOWER_RIGHT},
        // Two keys: later tests read what earlier ones left.
        {CELL_DUNES, {KEY_DOWN, KEY_RIGHT}, CELL_LOWER_RIGHT},
        {CELL_FARMS, {KEY_DOWN, KEY_LEFT}, CELL_LOWER_LEFT},
        {CELL_DUNES, {KEY_UP, KEY_DOWN}, CELL_DUNES},
        {CELL_FARMS, {KEY_UP, KEY_DOWN}, CELL_FARMS},
        {CELL_DUNES, {KEY_LEFT, KEY_RIGHT}, CELL_DUNES},
        {CELL_LOWER_LEFT, {KEY_UP, KEY_RIGHT}, CELL_DUNES},
    };
    for (const GridRow &r : rows) {
        SCOPED_TRACE("from " + std::to_string(r.from) + " with " + std::to_string(r.keys.size()) + " keys");
        g.mode = MODE_BACKGROUND_MENU;
        g.choice = r.from;
        g.runs = 0;
        hold(r.keys);
        background_menu_logic(g);
        EXPECT_EQ(r.to, g.choice);
        EXPECT_EQ(MODE_BACKGROUND_MENU, g.mode);
    }
}

// Nothing lies to the right of farms, so the passes after the first change nothing, though the key
// stays down.
TEST_F(Menus, ASingleHeldArrowMovesOneCellOnly)
{
    g.mode = MODE_BACKGROUND_MENU;
    g.choice = CELL_DUNES;
    hold({KEY_RIGHT});
    passes(5);
    EXPECT_EQ(CELL_FARMS, g.choice);
}

struct ConfirmRow {
    const char *what;
    int choice, runs;
    std::vector<int> keys;
    int want_mode, want_choice, want_background, want_runs;
};

TEST_F(Menus, BackgroundMenuEnterAndEscWaitForTheGate)
{
    // The gate is shut at 10 and open at 11, for ENTER and ESC alike. ENTER acts on the cell the
    // arrows just reached, and the two lower cells start nothing. With ESC added, ENTER's
    // background and cleared counter stay, but mode and choice are ESC's: the title, on entry 1. A
    // wanted background of 99 means not written.
    const ConfirmRow rows[] = {
        {"ENTER on dunes too early", CELL_DUNES, 10, {KEY_ENTER}, MODE_BACKGROUND_MENU, CELL_DUNES, 99, 10},
        {"ESC too early", CELL_DUNES, 10, {KEY_ESC}, MODE_BACKGROUND_MENU, CELL_DUNES, 99, 10},
        {"ENTER on dunes", CELL_DUNES, 11, {KEY_ENTER}, MODE_GAME_TYPE_MENU, 1, BACKGROUND_DUNES, 0},
        {"ENTER on farms", CELL_FARMS, 11, {KEY_ENTER}, MODE_GAME_TYPE_MENU, 1, BACKGROUND_FARMS, 0},
        {"ENTER lower left: none", CELL_LOWER_LEFT, 11, {KEY_ENTER}, MODE_BACKGROUND_MENU, CELL_LOWER_LEFT, 99, 11},
        {"ENTER lower right: none", CELL_LOWER_RIGHT, 11, {KEY_ENTER}, MODE_BACKGROUND_MENU, CELL_LOWER_RIGHT, 99, 11},
        {"ESC keeps runs", CELL_LOWER_LEFT, 15, {KEY_ESC}, MODE_TITLE, 1, 99, 15},
        {"ENTER+ESC: kept, title wins", CELL_FARMS, 11, {KEY_ENTER, KEY_ESC}, MODE_TITLE, 1, BACKGROUND_FARMS, 0},
        {"RIGHT+ENTER: moved to", CELL_DUNES, 11, {KEY_RIGHT, KEY_ENTER}, MODE_GAME_TYPE_MENU, 1, BACKGROUND_FARMS, 0},
    };
    for (const ConfirmRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = MODE_BACKGROUND_MENU;
        g.choice = r.choice;
        g.runs = r.runs;
        g.background = 99;
        hold(r.keys);
        background_menu_logic(g);
        EXPECT_EQ(r.want_mode, g.mode);
        EXPECT_EQ(r.want_choice, g.choice);
        EXPECT_EQ(r.want_background, g.background);
        EXPECT_EQ(r.want_runs, g.runs);
    }
}

// A wanted stage 0, time 77 or frames 33 is the value planted before the step, so it means
// untouched.
struct StageRow {
    const char *what;
    int choice, runs;
    std::vector<int> keys;
    int want_mode, want_choice, want_stage, want_time, want_frames;
};

TEST_F(Menus, GameTypeMenuKeys)
{
    // Stage 1 starts its time at 0 and leaves `frame_counter` alone, which title passes have
    // already zeroed; stage 2 starts at 45 and zeroes it itself. ESC decides mode and choice even
    // beside ENTER, yet the stage and time that ENTER set remain.
    const StageRow rows[] = {
        {"DOWN to entry 2", 1, 0, {KEY_DOWN}, MODE_GAME_TYPE_MENU, 2, 0, 77, 33},
        {"UP to entry 1", 2, 0, {KEY_UP}, MODE_GAME_TYPE_MENU, 1, 0, 77, 33},
        {"DOWN and UP leave entry 1", 2, 0, {KEY_DOWN, KEY_UP}, MODE_GAME_TYPE_MENU, 1, 0, 77, 33},
        {"ENTER too early", 1, 10, {KEY_ENTER}, MODE_GAME_TYPE_MENU, 1, 0, 77, 33},
        {"ESC is not gated", 2, 0, {KEY_ESC}, MODE_TITLE, 1, 0, 77, 33},
        {"stage 1 clock from 0", 1, 11, {KEY_ENTER}, MODE_PLAY, 1, 1, 0, 33},
        {"stage 2 countdown from 45", 2, 11, {KEY_ENTER}, MODE_PLAY, 2, 2, 45, 0},
        {"DOWN with ENTER starts stage 2", 1, 11, {KEY_DOWN, KEY_ENTER}, MODE_PLAY, 2, 2, 45, 0},
        {"ENTER with ESC: set up, no game", 2, 11, {KEY_ENTER, KEY_ESC}, MODE_TITLE, 1, 2, 45, 0},
    };
    for (const StageRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = MODE_GAME_TYPE_MENU;
        g.choice = r.choice;
        g.runs = r.runs;
        g.stage = 0;
        g.g_time = 77;
        frame_counter = 33;
        hold(r.keys);
        game_type_menu_logic(g);
        EXPECT_EQ(r.want_mode, g.mode);
        EXPECT_EQ(r.want_choice, g.choice);
        EXPECT_EQ(r.want_stage, g.stage);
        EXPECT_EQ(r.want_time, g.g_time);
        EXPECT_EQ(r.want_frames, frame_counter);
        if (r.want_stage != 0) {
            EXPECT_EQ(0, g.runs);
        }
    }
}

// The pass that opens a menu clears `runs` and then counts itself, so the new menu's steps see 1,
// 2 and so on, and the eleventh finds the gate open. That makes 7 passes for the title, then 11
// and 11: 29 from start-up to play.
TEST_F(Menus, EnterHeldFromTitleIsTakenOnTheEleventhStepOfEachMenu)
{
    hold({KEY_ENTER});
    passes(7);
    ASSERT_EQ(MODE_BACKGROUND_MENU, g.mode);
    passes(10);
    EXPECT_EQ(MODE_BACKGROUND_MENU, g.mode);
    pass();
    ASSERT_EQ(MODE_GAME_TYPE_MENU, g.mode);
    EXPECT_EQ(BACKGROUND_DUNES, g.background);
    passes(10);
    EXPECT_EQ(MODE_GAME_TYPE_MENU, g.mode);
    pass();
    EXPECT_EQ(MODE_PLAY, g.mode);
    EXPECT_EQ(1, g.stage);
}

// ESC leaves the title on entry 1, exit, which has no gate. Holding ENTER there ends the program
// at once, and pass() reports it by returning false.
TEST_F(Menus, EscInPlayReturnsToTitleWhereEnterEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(start_game(1));
    hold({KEY_ESC});
    pass();
    EXPECT_EQ(MODE_TITLE, g.mode);
    EXPECT_EQ(1, g.choice);
    EXPECT_EQ(0, g.stage);
    // Holding ENTER now ends the program on the first title pass.
    hold({KEY_ENTER});
    EXPECT_FALSE(pass());
}
