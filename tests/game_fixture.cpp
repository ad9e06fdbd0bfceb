#include "game_fixture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const int TANK_RGB[3] = {0, 200, 0};
const int BLOCK_RGB[3] = {200, 0, 0};

void init_headless_allegro()
{
    static bool done = false;
    if (done)
        return;
    ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
    set_color_depth(16);
    done = true;
}

// Sizes as the asset sheet gives them; each bitmap a flat colour of its own.
struct FakeAsset {
    int w, h;
    int r, g, b;
};
static const FakeAsset fake_assets[GRAPHICS_OBJECTS] = {
    {40, 40, 200, 0, 0},       // block
    {640, 480, 10, 20, 30},    // background 10
    {40, 24, 250, 250, 0},     // rad
    {640, 480, 30, 20, 10},    // background 11
    {112, 32, 0, 0, 80},       // score_block
    {300, 130, 100, 100, 100}, // start
    {420, 250, 110, 110, 110}, // sub_1
    {360, 240, 120, 120, 120}, // sub_2
    {48, 48, 0, 200, 0},       // tank
    {48, 32, 0, 0, 90},        // timer_block
    {640, 480, 40, 40, 40},    // title
    {370, 90, 230, 230, 230},  // game_win
};

void GameFixture::SetUp()
{
    init_headless_allegro();
    window = create_bitmap(640, 480);
    clear_bitmap(window);
    screen = window;

    for (int i = 0; i < GRAPHICS_OBJECTS; i++) {
        const FakeAsset &a = fake_assets[i];
        BITMAP *b = create_bitmap(a.w, a.h);
        clear_to_color(b, makecol(a.r, a.g, a.b));
        bitmaps.push_back(b);
        graphics[i] = DATAFILE{b, DAT_BITMAP, 0, nullptr};
    }
    graphics[GRAPHICS_OBJECTS] = DATAFILE{nullptr, DAT_END, 0, nullptr};

    g.graphics = graphics;
    g.block = bitmaps[OBJ_BLOCK];
    g.rad = bitmaps[OBJ_RAD];
    g.score_block = bitmaps[OBJ_SCORE_BLOCK];
    g.start = bitmaps[OBJ_START];
    g.sub_1 = bitmaps[OBJ_SUB_1];
    g.sub_2 = bitmaps[OBJ_SUB_2];
    g.tank = bitmaps[OBJ_TANK];
    g.timer_block = bitmaps[OBJ_TIMER_BLOCK];
    g.title = bitmaps[OBJ_TITLE];
    g.game_win = bitmaps[OBJ_GAME_WIN];
    g.buffer = create_bitmap(640, 480);
    clear_bitmap(g.buffer);

    speed_counter = 0;
    frame_counter = 0;
    release_all();
}

void GameFixture::TearDown()
{
    release_all();
    for (BITMAP *b : bitmaps)
        destroy_bitmap(b);
    destroy_bitmap(g.buffer);
    screen = nullptr;
    destroy_bitmap(window);
}

void GameFixture::release_all()
{
    for (int k = 0; k < KEY_MAX; k++)
        key[k] = 0;
}

void GameFixture::hold(const std::vector<int> &keys)
{
    release_all();
    for (int k : keys)
        key[k] = 1;
}

void GameFixture::hold(std::initializer_list<int> keys)
{
    hold(std::vector<int>(keys));
}

bool GameFixture::pass()
{
    speed_counter++;
    return main_loop_pass(g);
}

void GameFixture::passes(int n)
{
    for (int i = 0; i < n; i++)
        pass();
}

void GameFixture::start_game(int stage, int background)
{
    // Title: ENTER is live on the seventh pass from start-up.
    hold({KEY_ENTER});
    while (g.mode == MODE_TITLE)
        ASSERT_TRUE(pass());
    release_all();
    if (background == 11)
        hold({KEY_RIGHT});
    pass();
    hold({});
    while (g.runs <= 10)
        pass();
    hold({KEY_ENTER});
    pass();
    ASSERT_EQ(MODE_GAME_TYPE_MENU, g.mode);
    ASSERT_EQ(background, g.background);
    hold(stage == 2 ? std::initializer_list<int>{KEY_DOWN} : std::initializer_list<int>{});
    while (g.runs <= 10)
        pass();
    hold({KEY_ENTER});
    speed_counter = 0;
    pass();
    release_all();
    ASSERT_EQ(MODE_PLAY, g.mode);
    ASSERT_EQ(stage, g.stage);
}

int rand_draws(const std::function<void()> &action)
{
    const unsigned seed = 12345;
    std::srand(seed);
    action();
    int a = std::rand();
    int b = std::rand();
    std::srand(seed);
    std::vector<int> seq;
    for (int i = 0; i < 64; i++)
        seq.push_back(std::rand());
    for (int k = 0; k + 1 < 64; k++) {
        if (seq[k] == a && seq[k + 1] == b)
            return k;
    }
    return -1;
}
