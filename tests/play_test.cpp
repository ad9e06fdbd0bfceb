// Play rules: tank controls, collision and relocation, stage rules and clock.
#include "game_fixture.h"
#include "play.h"

#include <map>
#include <string>

using Play = GameFixture;

struct TankRow {
    const char *what;
    int x, y, angle;
    std::vector<int> keys;
    int want_x, want_y, want_angle;
};

// A step is 2 pixels and the limit is checked before it, so y 0 still goes to -2. The heading
// changes only with a move, in Allegro's 256 units to the circle. At x 592 RIGHT does nothing, so
// UP held with it gets its turn: y 100 becomes 98 and the heading 0.
TEST_F(Play, TankMovesOneDirectionPerTickWithinItsBounds)
{
    const TankRow rows[] = {
        {"no key", 100, 100, 64, {}, 100, 100, 64},
        {"right", 100, 100, 0, {KEY_RIGHT}, 102, 100, 64},
        {"left", 100, 100, 0, {KEY_LEFT}, 98, 100, -64},
        {"up", 100, 100, 64, {KEY_UP}, 100, 98, 0},
        {"down", 100, 100, 0, {KEY_DOWN}, 100, 102, 128},
        {"right still moves from 590", 590, 100, 0, {KEY_RIGHT}, 592, 100, 64},
        {"right stops at 592, no turn", 592, 100, 0, {KEY_RIGHT}, 592, 100, 0},
        {"left stops at 0, no turn", 0, 100, 128, {KEY_LEFT}, 0, 100, 128},
        {"up still moves from 0", 100, 0, 64, {KEY_UP}, 100, -2, 0},
        {"up stops at -2", 100, -2, 64, {KEY_UP}, 100, -2, 64},
        {"down still moves from 430", 100, 430, 0, {KEY_DOWN}, 100, 432, 128},
        {"down stops at 432, no turn", 100, 432, 0, {KEY_DOWN}, 100, 432, 0},
        // Priority RIGHT, LEFT, UP, DOWN; a blocked key falls through.
        {"right beats up", 100, 100, 0, {KEY_RIGHT, KEY_UP}, 102, 100, 64},
        {"right beats left", 100, 100, 0, {KEY_LEFT, KEY_RIGHT}, 102, 100, 64},
        {"left beats down", 100, 100, 0, {KEY_DOWN, KEY_LEFT}, 98, 100, -64},
        {"up beats down", 100, 100, 64, {KEY_DOWN, KEY_UP}, 100, 98, 0},
        {"blocked right falls to up", 592, 100, 64, {KEY_RIGHT, KEY_UP}, 592, 98, 0},
        {"right and left at 592 go left", 592, 100, 64, {KEY_RIGHT, KEY_LEFT}, 590, 100, -64},
        {"up and down at -2 go down", 100, -2, 0, {KEY_UP, KEY_DOWN}, 100, 0, 128},
        {"blocked left falls to down", 0, 100, 0, {KEY_LEFT, KEY_DOWN}, 0, 102, 128},
    };
    for (const TankRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.tank_x = r.x;
        g.tank_y = r.y;
        g.angle = r.angle;
        g.win = FLAG_CLEAR;
        g.mode = MODE_PLAY;
        hold(r.keys);
        tank_step(g);
        EXPECT_EQ(r.want_x, g.tank_x);
        EXPECT_EQ(r.want_y, g.tank_y);
        EXPECT_EQ(r.want_angle, g.angle);
        EXPECT_EQ(MODE_PLAY, g.mode);
    }
}

// At 592 RIGHT is blocked, so LEFT moves to 590; there RIGHT is free again and wins by priority,
// back to 592. The tank flips between the two for as long as both keys are held.
TEST_F(Play, RightAndLeftHeldAtTheEdgeTurnTheTankEveryTick)
{
    g.tank_x = 592;
    hold({KEY_RIGHT, KEY_LEFT});
    const int want_x[] = {590, 592, 590, 592};
    const int want_angle[] = {-64, 64, -64, 64};
    for (int i = 0; i < 4; i++) {
        tank_step(g);
        EXPECT_EQ(want_x[i], g.tank_x) << "tick " << i;
        EXPECT_EQ(want_angle[i], g.angle) << "tick " << i;
    }
}

// The step moves first and reads ESC after, so x gets to 102 in the very step that leaves play.
// ESC clears the stage and picks title entry 1, but keeps `runs`. With `win` set, the same held
// keys have no effect.
TEST_F(Play, EscLeavesAfterTheMoveButNotOnceWon)
{
    g.mode = MODE_PLAY;
    g.stage = 2;
    g.runs = 1;
    g.tank_x = 100;
    hold({KEY_ESC, KEY_RIGHT});
    tank_step(g);
    EXPECT_EQ(102, g.tank_x);
    EXPECT_EQ(MODE_TITLE, g.mode);
    EXPECT_EQ(0, g.stage);
    EXPECT_EQ(1, g.choice);
    EXPECT_EQ(1, g.runs);

    g.mode = MODE_PLAY;
    g.stage = 2;
    g.win = FLAG_SET;
    tank_step(g);
    EXPECT_EQ(102, g.tank_x);  // neither moved nor left
    EXPECT_EQ(MODE_PLAY, g.mode);
    EXPECT_EQ(2, g.stage);
}

struct HitRow {
    const char *what;
    int tank_x, tank_y;
    int block_x, block_y;
    int block_w, block_h;
    bool hit;
};

// A far side is position plus size, not the last pixel. The tank's pixels end at column 147, yet a
// block at 148 counts as touching. On the left, a block 40 wide at 60 reaches 100 and hits; at 59
// it reaches 99 and misses.
TEST_F(Play, BoxesTouchInclusivelyOnEverySide)
{
    // Tank 48x48 at (100, 100): its box runs to 148 both ways.
    const HitRow rows[] = {
        {"block's left edge on tank's right value", 100, 100, 148, 120, 40, 40, true},
        {"one pixel further right", 100, 100, 149, 120, 40, 40, false},
        {"block's right value on tank's left edge", 100, 100, 60, 120, 40, 40, true},
        {"one pixel further left", 100, 100, 59, 120, 40, 40, false},
        {"block's top on tank's bottom value", 100, 100, 120, 148, 40, 40, true},
        {"one pixel further down", 100, 100, 120, 149, 40, 40, false},
        {"block's bottom value on tank's top", 100, 100, 120, 60, 40, 40, true},
        {"one pixel further up", 100, 100, 120, 59, 40, 40, false},
        {"corners touching", 100, 100, 148, 148, 40, 40, true},
        {"corners one apart", 100, 100, 149, 149, 40, 40, false},
        {"block inside tank", 100, 100, 110, 110, 10, 10, true},
        {"tank inside block", 100, 100, 90, 90, 80, 80, true},
        {"plus-shaped crossing", 100, 100, 110, 80, 10, 100, true},
        {"far apart", 0, 50, 400, 300, 40, 40, false},
    };
    for (const HitRow &r : rows) {
        SCOPED_TRACE(r.what);
        BITMAP *b = create_bitmap(r.block_w, r.block_h);
        // The hit box takes its size from the block's bitmap, so swapping the bitmap sets the size
        // for the row.
        g.block = b;
        g.tank_x = r.tank_x;
        g.tank_y = r.tank_y;
        g.block_x = r.block_x;
        g.block_y = r.block_y;
        g.score = 3;
        int draws = rand_draws([&] { collision_step(g); });
        EXPECT_EQ(r.hit ? FLAG_SET : FLAG_CLEAR, g.collision);
        EXPECT_EQ(r.hit ? 4 : 0, draws);
        EXPECT_EQ(r.hit ? 4 : 3, g.score);
        if (!r.hit) {
            EXPECT_EQ(r.block_x, g.block_x);
            EXPECT_EQ(r.block_y, g.block_y);
        }
        destroy_bitmap(b);
    }
}

// A hit makes four draws, and the first two do not reach the block's position. Removing them would
// change where the block lands for a given seed.
TEST_F(Play, AHitMovesTheBlockByTheThirdAndFourthDraw)
{
    g.tank_x = 100;
    g.tank_y = 100;
    g.block_x = 110;
    g.block_y = 110;
    ASSERT_NO_FATAL_FAILURE(expect_block_placed(g, 7, 2, [&] { collision_step(g); }));
}

// A hit is judged afresh on each tick, with no memory of the last one, so an overlap seen on two
// ticks scores twice.
TEST_F(Play, ABlockLeftOnTheTankIsHitAgainNextTick)
{
    g.tank_x = 100;
    g.tank_y = 100;
    g.block_x = 110;
    g.block_y = 110;
    collision_step(g);
    g.block_x = 110;  // as if the relocation had landed on the tank
    g.block_y = 110;
    collision_step(g);
    EXPECT_EQ(2, g.score);
    // Planted so that the last check shows a miss writing the flag, not merely leaving it.
    g.collision = 99;
    g.block_x = 400;
    collision_step(g);
    EXPECT_EQ(FLAG_CLEAR, g.collision);
}

// Runs play ticks 1..n of a fresh game of the given stage, with the block far
// from the tank except on `hit_tick`, where it is put onto it.
static void play_ticks(GameState &g, int stage, int n, int hit_tick)
{
    g.mode = MODE_PLAY;
    g.stage = stage;
    g.win = FLAG_CLEAR;
    // The same start values as the game-type menu sets; `score` and `runs` are left to the caller.
    g.g_time = stage == 1 ? 0 : 45;
    frame_counter = 0;
    g.tank_x = 0;
    g.tank_y = 50;
    for (int t = 1; t <= n; t++) {
        // Set anew each tick, since a hit sends the block to a random place that could touch the
        // tank again.
        g.block_x = t == hit_tick ? 10 : 500;
        g.block_y = t == hit_tick ? 60 : 400;
        play_logic(g);
    }
}

struct Stage1Row {
    int tenth_hit_tick;
    int seconds;
};

TEST_F(Play, StageOneReportsWholeSecondsBeforeTheWinningTick)
{
    // Tick n sees the n - 1 ticks counted before it, and the time is that number divided by 60,
    // rounded down. Tick 60 sees 59 and gives 0, tick 61 sees 60 and gives 1, tick 601 gives 10.
    const Stage1Row rows[] = {{1, 0}, {60, 0}, {61, 1}, {120, 1}, {121, 2}, {601, 10}};
    for (const Stage1Row &r : rows) {
        SCOPED_TRACE("tenth hit on tick " + std::to_string(r.tenth_hit_tick));
        // One short of the win, so the hit on the last tick is the tenth. Winning puts the score
        // back to 0 and restarts `runs`.
        g.score = 9;
        g.runs = 1;
        play_ticks(g, 1, r.tenth_hit_tick, r.tenth_hit_tick);
        EXPECT_EQ(FLAG_SET, g.win);
        EXPECT_EQ(0, g.score);
        EXPECT_EQ(0, g.runs);
        EXPECT_EQ(r.seconds, g.g_time);
        // No play_draw has run here to pick the background, so it is set by hand.
        g.back = sheet.bitmaps[OBJ_DUNES];
        end_screen_draw(g);
        EXPECT_EQ(std::to_string(r.seconds), g.time_string);
    }
}

// Winning does not stop the clock rule: tick 61 sees 60 counted ticks and raises the time from 0
// to 1. The win stays, although the score was put back to 0.
TEST_F(Play, StageOneClockKeepsCountingWhileTheEndScreenWaits)
{
    g.back = sheet.bitmaps[OBJ_DUNES];
    g.score = 9;
    play_ticks(g, 1, 60, 60);
    ASSERT_EQ(FLAG_SET, g.win);
    EXPECT_EQ(0, g.g_time);
    g.block_x = 500;
    play_logic(g);  // one key taken on the end screen: tick 61
    EXPECT_EQ(1, g.g_time);
    EXPECT_EQ(FLAG_SET, g.win);
}

// 45 x 60 = 2700 ticks have been counted when tick 2701 begins, so that tick brings the time to 0,
// and the win follows only on the next. Unlike stage 1, winning leaves the score as it is.
TEST_F(Play, StageTwoIsWonOnTick2702AndCountsHitsUpToIt)
{
    g.score = 0;
    play_ticks(g, 2, 2701, 2701);
    EXPECT_EQ(0, g.g_time);
    EXPECT_EQ(FLAG_CLEAR, g.win);
    EXPECT_EQ(1, g.score);
    g.block_x = 10;  // a hit on the winning tick still counts
    g.block_y = 60;
    play_logic(g);
    EXPECT_EQ(FLAG_SET, g.win);
    EXPECT_EQ(2, g.score);
    EXPECT_EQ(0, g.runs);
}

TEST_F(Play, EachTickConsumesItsTickAndCountsIt)
{
    g.mode = MODE_PLAY;
    g.stage = 0;  // the tick of an ESC: no stage rule, still counted
    g.block_x = 500;
    g.block_y = 400;
    // Three ticks are waiting: one call takes just one, and two remain for later passes.
    speed_counter = 3;
    frame_counter = 12;
    play_logic(g);
    EXPECT_EQ(2, speed_counter.load());
    EXPECT_EQ(13, frame_counter);
}

struct SpaceRow {
    const char *what;
    int win;
    int want_mode, want_win;
};

// Leaving by SPACE puts the title on entry 0, start, where ESC puts it on entry 1.
TEST_F(Play, SpaceLeavesOnlyAWonGame)
{
    const SpaceRow rows[] = {
        {"not won: nothing", FLAG_CLEAR, MODE_PLAY, FLAG_CLEAR},
        {"won: back to the title", FLAG_SET, MODE_TITLE, FLAG_CLEAR},
    };
    for (const SpaceRow &r : rows) {
        SCOPED_TRACE(r.what);
        g.mode = MODE_PLAY;
        g.stage = 2;
        g.win = r.win;
        g.g_time = 30;
        g.choice = 2;
        g.runs = 4;
        g.block_x = 500;
        g.block_y = 400;
        // Puts a key into Allegro's buffer, which is separate from key[]; the scancode goes in the
        // upper byte. Leaving a won game must empty that buffer.
        simulate_keypress(KEY_A << 8);
        hold({KEY_SPACE});
        stage_step(g);
        EXPECT_EQ(r.want_mode, g.mode);
        EXPECT_EQ(r.want_win, g.win);
        if (r.win == FLAG_SET) {
            EXPECT_EQ(0, g.g_time);
            EXPECT_EQ(0, g.stage);
            EXPECT_EQ(0, g.choice);
            EXPECT_EQ(0, g.runs);
            EXPECT_FALSE(keypressed());
        } else {
            EXPECT_EQ(30, g.g_time);
            EXPECT_EQ(2, g.stage);
        }
        clear_keybuf();
    }
}

// The tenth hit, the win and the SPACE check fall in one logic step, before the pass draws, so the
// frame already belongs to the title.
TEST_F(Play, SpaceHeldOnTheWinningTickReturnsToTitleWithoutAnEndScreen)
{
    ASSERT_NO_FATAL_FAILURE(start_game(1));
    g.score = 9;
    g.block_x = g.tank_x + 10;
    g.block_y = g.tank_y + 10;
    hold({KEY_SPACE});
    pass();
    EXPECT_EQ(MODE_TITLE, g.mode);
    EXPECT_EQ(0, g.choice);
    // The frame is the title menu: its panel, no end panel.
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_START], 5, 5), getpixel(window, 165, 225));
    EXPECT_NE(getpixel(sheet.bitmaps[OBJ_GAME_WIN], 5, 5), getpixel(window, 300, 210));
}

TEST_F(Play, StageTwoClockOnThePlayScreen)
{
    ASSERT_NO_FATAL_FAILURE(start_game(2));
    // Tick 1 was the start pass.
    EXPECT_STREQ("45", g.time_string);
    // Tick n shows 45 - (n - 1) / 60 in whole seconds: tick 60 gives 45, tick 61 gives 44, tick
    // 2641 gives 45 - 44 = 1 and tick 2701 gives 0.
    std::map<int, std::string> want = {{60, "45"}, {61, "44"}, {120, "44"}, {2641, "1"}, {2700, "1"}, {2701, "0"}};
    for (int tick = 2; tick <= 2701; tick++) {
        g.block_x = 500;  // keep it quiet
        g.block_y = 400;
        pass();
        auto w = want.find(tick);
        if (w != want.end()) {
            EXPECT_STREQ(w->second.c_str(), g.time_string) << "tick " << tick;
        }
        ASSERT_EQ(FLAG_CLEAR, g.win) << "tick " << tick;
    }
    pass();  // tick 2702
    EXPECT_EQ(FLAG_SET, g.win);
    EXPECT_EQ(std::to_string(g.score), g.score_string);
}

// Starting again puts back the position but not the heading, so the -64 from the first game's LEFT
// is still there in the second.
TEST_F(Play, ANewGameKeepsTheHeadingOfTheLastOne)
{
    ASSERT_NO_FATAL_FAILURE(start_game(1));
    hold({KEY_LEFT});  // at x 0: blocked, so go right first
    g.tank_x = 100;
    pass();
    ASSERT_EQ(-64, g.angle);
    hold({KEY_ESC});
    pass();
    ASSERT_EQ(MODE_TITLE, g.mode);
    // ESC left the choice on exit; the walk through the menus begins at start.
    g.choice = 0;
    ASSERT_NO_FATAL_FAILURE(start_game(2));
    EXPECT_EQ(-64, g.angle);
    EXPECT_EQ(0, g.tank_x);
    EXPECT_EQ(50, g.tank_y);
}
