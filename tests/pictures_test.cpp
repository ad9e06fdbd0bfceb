// What the play and end screens draw, where, and over what.
#include "game_fixture.h"
#include "menus.h"
#include "play.h"

#include <string>

using Pictures = GameFixture;

// True when every pixel that `text` sets in the built-in font, drawn at
// (x, y), has `colour` in `bmp`.
static ::testing::AssertionResult text_at(BITMAP *bmp, const char *text, int x, int y, int colour)
{
    int w = text_length(font, text);
    BITMAP *glyphs = create_bitmap(w, 8);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text, 0, 0, makecol(255, 255, 255), -1);
    int set = 0;
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < w; i++) {
            if (getpixel(glyphs, i, j) == 0)
                continue;
            set++;
            if (getpixel(bmp, x + i, y + j) != colour) {
                destroy_bitmap(glyphs);
                return ::testing::AssertionFailure() << "\"" << text << "\" at (" << x << ", " << y << "): pixel ("
                                                     << x + i << ", " << y + j << ") is not the text colour";
            }
        }
    }
    destroy_bitmap(glyphs);
    if (set == 0 && text[0] != '\0' && std::string(text).find_first_not_of(' ') != std::string::npos)
        return ::testing::AssertionFailure() << "no glyph pixels";
    return ::testing::AssertionSuccess();
}

// A play pass's drawing on a game already under way.
static void setup_play(GameState &g, int stage)
{
    g.mode = MODE_PLAY;
    g.stage = stage;
    g.win = FLAG_CLEAR;
    g.runs = 0;
    g.collision = FLAG_CLEAR;
    g.tank_x = 200;
    g.tank_y = 200;
    g.block_x = 400;
    g.block_y = 300;
    g.angle = 0;
}

struct HeadingRow {
    int angle;
    int nose_x, nose_y;  // where the nose's centre lands, relative to the tank square
};

TEST_F(Pictures, TankIsTurnedClockwiseAboutItsCentreByItsHeading)
{
    // The nose: a red patch at the top centre of the unturned tank.
    BITMAP *tank = sheet.bitmaps[OBJ_TANK];
    rectfill(tank, 20, 0, 27, 7, makecol(255, 0, 0));
    const HeadingRow rows[] = {{0, 24, 3}, {64, 44, 24}, {128, 24, 44}, {-64, 3, 24}};
    for (const HeadingRow &r : rows) {
        SCOPED_TRACE("angle " + std::to_string(r.angle));
        setup_play(g, 1);
        g.angle = r.angle;
        play_draw(g);
        EXPECT_EQ(makecol(255, 0, 0), getpixel(g.buffer, 200 + r.nose_x, 200 + r.nose_y));
        // The body stays on the same square: its centre is tank-coloured.
        EXPECT_EQ(rgb(TANK_RGB), getpixel(g.buffer, 224, 224));
    }
}

TEST_F(Pictures, PlayFrameLayersBackgroundBlockTankThenPanels)
{
    setup_play(g, 1);
    g.tank_x = 0;  // under the score panel
    g.tank_y = 0;
    g.block_x = 30;  // under the tank's lower right
    g.block_y = 30;
    play_draw(g);
    BITMAP *b = g.buffer;
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_DUNES], 0, 0), getpixel(b, 600, 450));
    // The block beyond the tank, the tank over the block, the panel over the tank.
    EXPECT_EQ(rgb(BLOCK_RGB), getpixel(b, 60, 65));
    EXPECT_EQ(rgb(TANK_RGB), getpixel(b, 40, 45));
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_SCORE_BLOCK], 0, 0), getpixel(b, 8, 12));
    int white = makecol(255, 255, 255);
    EXPECT_TRUE(text_at(b, "Score:", 20, 25, white));
    EXPECT_TRUE(text_at(b, "0", 70, 25, white));
    // Stage 1 has no timer panel.
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_DUNES], 0, 0), getpixel(b, 330, 20));
}

TEST_F(Pictures, StageTwoAddsTheTimerPanelAndSeconds)
{
    setup_play(g, 2);
    g.g_time = 37;
    play_draw(g);
    EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_TIMER_BLOCK], 0, 0), getpixel(g.buffer, 312, 14));
    EXPECT_TRUE(text_at(g.buffer, "37", 320, 25, makecol(255, 255, 255)));
    EXPECT_STREQ("37", g.time_string);
}

struct BackgroundRow {
    int background;
    int object;
};

TEST_F(Pictures, TheChosenBackgroundIsPickedOnTheFirstPass)
{
    const BackgroundRow rows[] = {{BACKGROUND_DUNES, OBJ_DUNES}, {BACKGROUND_FARMS, OBJ_FARMS}};
    for (const BackgroundRow &r : rows) {
        SCOPED_TRACE("background " + std::to_string(r.background));
        setup_play(g, 1);
        g.background = r.background;
        g.back = nullptr;
        play_draw(g);
        EXPECT_EQ(sheet.bitmaps[r.object], g.back);
        EXPECT_EQ(1, g.runs);
        EXPECT_EQ(getpixel(sheet.bitmaps[r.object], 0, 0), getpixel(g.buffer, 600, 450));
    }
}

TEST_F(Pictures, CollisionMarkShowsOnlyThroughASeeThroughCorner)
{
    setup_play(g, 1);
    g.collision = FLAG_SET;
    g.score = 4;
    clear_to_color(g.buffer, makecol(255, 255, 255));
    play_draw(g);
    EXPECT_STREQ("4", g.score_number);
    EXPECT_FALSE(text_at(g.buffer, "Collision!", 0, 0, 0));
    EXPECT_TRUE(text_at(g.buffer, "4", 70, 25, makecol(255, 255, 255)));

    BITMAP *bg = sheet.bitmaps[OBJ_DUNES];
    rectfill(bg, 0, 0, 79, 7, bitmap_mask_color(bg));
    g.runs = 0;
    clear_to_color(g.buffer, makecol(255, 255, 255));
    play_draw(g);
    EXPECT_TRUE(text_at(g.buffer, "Collision!", 0, 0, 0));
}

TEST_F(Pictures, ScoreTextChangesOnlyInAPassWithAHit)
{
    // The window shows the score of the last hit, not the count itself.
    setup_play(g, 1);
    g.score = 6;
    play_draw(g);
    EXPECT_STREQ("0", g.score_number);
    const int white = makecol(255, 255, 255);
    EXPECT_TRUE(text_at(g.buffer, "0", 70, 25, white));
    EXPECT_FALSE(text_at(g.buffer, "6", 70, 25, white));

    g.collision = FLAG_SET;
    play_draw(g);
    EXPECT_TRUE(text_at(g.buffer, "6", 70, 25, white));
}

TEST_F(Pictures, PlayFramesAreNotClearedBetweenPasses)
{
    BITMAP *bg = sheet.bitmaps[OBJ_DUNES];
    rectfill(bg, WINDOW_W - 40, 0, WINDOW_W - 1, 39, bitmap_mask_color(bg));
    setup_play(g, 1);
    rectfill(g.buffer, WINDOW_W - 40, 0, WINDOW_W - 1, 39, makecol(9, 99, 9));
    play_draw(g);
    EXPECT_EQ(makecol(9, 99, 9), getpixel(g.buffer, 620, 20));
}

struct EndTextRow {
    const char *text;
    int x, y;
};

TEST_F(Pictures, EndScreensPlaceTheirTextsAtFixedPositions)
{
    const EndTextRow stage1[] = {
        {"You Won!", 290, 230},
        {"It took you", 240, 240},
        {"12", 345, 240},
        {" seconds!", 360, 240},
        {" Press space to returnto the main menu.", 170, 250},
    };
    const EndTextRow stage2[] = {
        {"You Won!", 290, 230},
        {"You stopped ", 180, 240},
        {"7", 280, 240},
        {"missles from launching. ", 300, 240},
        {" Press space to return to the main menu.", 170, 250},
    };
    for (int stage = 1; stage <= 2; stage++) {
        SCOPED_TRACE("stage " + std::to_string(stage));
        setup_play(g, stage);
        g.back = sheet.bitmaps[OBJ_DUNES];
        g.win = FLAG_SET;
        g.runs = 1;
        g.g_time = 12;
        g.score = 7;
        play_draw(g);
        for (const EndTextRow &r : stage == 1 ? stage1 : stage2)
            EXPECT_TRUE(text_at(g.buffer, r.text, r.x, r.y, 0));
        int panel_x = stage == 1 ? 130 : 140;
        EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_GAME_WIN], 0, 0), getpixel(g.buffer, panel_x, 200));
        EXPECT_NE(getpixel(sheet.bitmaps[OBJ_GAME_WIN], 0, 0), getpixel(g.buffer, panel_x - 1, 200));
    }
}

TEST_F(Pictures, MenuPanelsCoverOrLieUnderTheCursorByMenu)
{
    // Title and game-type panels are drawn after the cursor, the background
    // menu's before it.
    struct Row {
        int mode, choice;
        int x, y;
        bool cursor_on_top;
    };
    const Row rows[] = {
        {MODE_TITLE, 1, 165, 310, false},
        {MODE_BACKGROUND_MENU, CELL_DUNES, 140, 210, true},
        {MODE_GAME_TYPE_MENU, 1, 195, 245, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode));
        g.mode = r.mode;
        g.choice = r.choice;
        g.runs = 0;
        g.rad_x = r.x - 40 + 8;  // cursor reaching into the panel
        g.rad_y = r.y - 4;
        clear_bitmap(g.buffer);
        screen_draw(g);
        bool rad_visible = getpixel(g.buffer, r.x + 4, r.y) == getpixel(sheet.bitmaps[OBJ_RAD], 0, 0);
        EXPECT_EQ(r.cursor_on_top, rad_visible);
    }
}

TEST_F(Pictures, ASingleSeeThroughPixelInTheMenuBackdropStillShowsWhatIsUnder)
{
    // An opaque backdrop is copied whole on every menu; one mask pixel, even
    // the very last, must keep the masked draw.
    BITMAP *title = sheet.bitmaps[OBJ_TITLE];
    const int last_x = WINDOW_W - 1, last_y = WINDOW_H - 1;
    for (int x = 0; x <= last_x; x++)
        vline(title, x, 0, last_y, makecol(x % 256, 80, 255 - x % 256));
    const int under = makecol(9, 99, 9);
    for (bool holed : {false, true}) {
        if (holed)
            putpixel(title, last_x, last_y, bitmap_mask_color(title));
        take_graphics(g, sheet.objects);
        EXPECT_EQ(!holed, g.title_opaque);
        for (int mode : {MODE_TITLE, MODE_BACKGROUND_MENU, MODE_GAME_TYPE_MENU}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + (holed ? ", one mask pixel" : ", opaque"));
            g.mode = mode;
            clear_to_color(g.buffer, under);
            screen_draw(g);
            EXPECT_EQ(getpixel(title, 600, 470), getpixel(g.buffer, 600, 470));
            EXPECT_EQ(holed ? under : getpixel(title, last_x, last_y), getpixel(g.buffer, last_x, last_y));
        }
    }
}

TEST_F(Pictures, ASingleSeeThroughPixelInTheBackgroundStillShowsTheOldFrame)
{
    // Opaque backgrounds are copied whole; one mask pixel, even the very
    // last, must keep the masked draw.
    BITMAP *bg = sheet.bitmaps[OBJ_DUNES];
    const int last_x = WINDOW_W - 1, last_y = WINDOW_H - 1;
    for (int x = 0; x <= last_x; x++)
        vline(bg, x, 0, last_y, makecol(x % 256, 40, 255 - x % 256));
    setup_play(g, 1);
    play_draw(g);
    EXPECT_TRUE(g.back_opaque);
    EXPECT_EQ(getpixel(bg, 600, 470), getpixel(g.buffer, 600, 470));
    EXPECT_EQ(getpixel(bg, last_x, last_y), getpixel(g.buffer, last_x, last_y));

    putpixel(bg, last_x, last_y, bitmap_mask_color(bg));
    putpixel(g.buffer, last_x, last_y, makecol(9, 99, 9));
    g.runs = 0;
    play_draw(g);
    EXPECT_FALSE(g.back_opaque);
    EXPECT_EQ(makecol(9, 99, 9), getpixel(g.buffer, last_x, last_y));
}

TEST_F(Pictures, MenuPanelsShowTheBackdropThroughTheirSeeThroughPixels)
{
    // Each panel gets a see-through hole and a pixel of its own colour
    // beside it; the hole must show the backdrop, the pixel the panel.
    struct Row {
        int mode;
        int object;
        int x, y;  // where the menu draws the panel
    };
    const Row rows[] = {
        {MODE_TITLE, OBJ_START, 160, 220},
        {MODE_BACKGROUND_MENU, OBJ_SUB_1, 130, 100},
        {MODE_GAME_TYPE_MENU, OBJ_SUB_2, 190, 110},
    };
    for (const Row &r : rows) {
        BITMAP *panel = sheet.bitmaps[r.object];
        putpixel(panel, 200, 50, bitmap_mask_color(panel));
    }
    take_graphics(g, sheet.objects);
    for (const Row &r : rows) {
        SCOPED_TRACE("mode " + std::to_string(r.mode));
        g.mode = r.mode;
        g.rad_x = 0;  // the cursor out of the way
        g.rad_y = 0;
        clear_bitmap(g.buffer);
        screen_draw(g);
        EXPECT_EQ(getpixel(sheet.bitmaps[OBJ_TITLE], r.x + 200, r.y + 50), getpixel(g.buffer, r.x + 200, r.y + 50));
        EXPECT_EQ(getpixel(sheet.bitmaps[r.object], 201, 50), getpixel(g.buffer, r.x + 201, r.y + 50));
    }
}
