/*
 * Builds the world each test runs in and takes it down again. SetUp starts Allegro once, points
 * `screen` at a memory bitmap and fills the game state from fake pictures, in that order. The free
 * functions check the game's use of rand() by replaying a seed.
 */
#include "game_fixture.h"

#include "play.h"

#include <cerrno>
#include <cstdlib>

void init_headless_allegro()
{
    static bool done = false;
    if (done)
        return;
    ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
    set_color_depth(16);
    done = true;
}

void GameFixture::SetUp()
{
    ASSERT_NO_FATAL_FAILURE(init_headless_allegro());
    window = create_bitmap(WINDOW_W, WINDOW_H);
    clear_bitmap(window);
    screen = window;

    make_fake_graphics(sheet);
    take_graphics(g, sheet.objects);
    g.buffer = create_bitmap(WINDOW_W, WINDOW_H);
    clear_bitmap(g.buffer);

    speed_counter = 0;
    frame_counter = 0;
    release_keys();
}

void GameFixture::TearDown()
{
    release_keys();
    release_panel_runs(g);
    free_fake_graphics(sheet);
    destroy_bitmap(g.buffer);
    // Allegro's global must not outlive the bitmap it points to, which goes next.
    screen = nullptr;
    destroy_bitmap(window);
}

void GameFixture::passes(int n)
{
    for (int i = 0; i < n; i++)
        pass();
}

void GameFixture::start_game(int stage, int background)
{
    const std::string why = walk_into_game(g, stage, background);
    ASSERT_EQ("", why) << "stage " << stage << " on background " << background;
}

// Looks up the two values that follow the action in the sequence of the same seed; their index is
// the number of draws. More than 62 draws give -1.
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

void expect_block_placed(const GameState &g, unsigned seed, int thrown_away, const std::function<void()> &action)
{
    std::srand(seed);
    for (int i = 0; i < thrown_away; i++)
        std::rand();
    const int x = std::rand() % BLOCK_FIELD_W;
    const int y = std::rand() % BLOCK_FIELD_H;
    std::srand(seed);
    action();
    EXPECT_EQ(x, g.block_x);
    EXPECT_EQ(y, g.block_y);
}
