// Renders a few seconds of real play into an animated GIF for the README:
// play_clip DATA_DIR OUTPUT_FILE. The game's own logic and drawing run on
// memory bitmaps, one main-loop pass per tick as in the game, with keys
// held by a script: through the menus into a stage-2 game on Farms, then the
// tank steered into the silo. The frames go through ImageMagick's convert
// and gifsicle.
#include "headless.h"
#include "keys.h"
#include "loop.h"
#include "rules.h"
#include "state.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

// One frame of the clip every third tick: 20 frames a second, each shown
// for 5/100 s, the finest step a GIF keeps in every viewer.
static const int TICKS_PER_FRAME = 3;
static const int GIF_DELAY = 5;
// The game's rand() is unseeded, so the silo's places in the clip are those
// of a fresh start; fixed here so that every run draws the same clip.
static const unsigned SEED = 1;
// Play lasts this many ticks, or ends after this many hits.
static const int PLAY_TICKS = TICKS_PER_SECOND * 9;
static const int PLAY_HITS = 3;

static std::string frame_dir;
static int ticks = 0;
static int frames = 0;

static void fail(const char *what)
{
    std::fprintf(stderr, "play_clip: %s\n", what);
    std::exit(1);
}

// One tick of the game; every third leaves a frame of what the window shows.
static void tick(GameState &g)
{
    if (!ticked_pass(g))
        fail("the script ended the game");
    if (ticks++ % TICKS_PER_FRAME != 0)
        return;
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%05d.bmp", frames++);
    if (save_bmp((frame_dir + name).c_str(), screen, nullptr) != 0)
        fail("cannot write a frame");
}

// Holds `keys` for `n` ticks.
static void hold(GameState &g, std::initializer_list<int> keys, int n)
{
    hold_keys(keys);
    for (int i = 0; i < n; i++)
        tick(g);
}

// Holds `keys` until the screen changes to `mode`, as a player keeps a key
// down until the menu takes it; bounded, so a changed menu fails loudly.
static void hold_until(GameState &g, std::initializer_list<int> keys, int mode)
{
    hold_keys(keys);
    for (int i = 0; g.mode != mode; i++) {
        if (i == 120)
            fail("a menu did not take its key: the script needs updating");
        tick(g);
    }
    release_keys();
}

// The tank's centre towards the silo's, on the longer way first.
static int steer(const GameState &g)
{
    int dx = (g.block_x + g.block->w / 2) - (g.tank_x + g.tank->w / 2);
    int dy = (g.block_y + g.block->h / 2) - (g.tank_y + g.tank->h / 2);
    if (std::abs(dx) >= std::abs(dy))
        return dx > 0 ? KEY_RIGHT : KEY_LEFT;
    return dy > 0 ? KEY_DOWN : KEY_UP;
}

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: play_clip DATA_DIR OUTPUT_FILE\n");
        return 2;
    }
    std::string output = argv[2];
    if (output[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd))
            fail("cannot read the working folder");
        output = std::string(cwd) + "/" + output;
    }
    char tmp[] = "/tmp/play-clip-XXXXXX";
    if (!mkdtemp(tmp))
        fail("cannot make a folder for the frames");
    frame_dir = tmp;

    GameState g;
    start_headless(g, argv[1]);
    screen = create_bitmap(WINDOW_W, WINDOW_H);  // stands in for the window
    clear_bitmap(g.buffer);
    clear_bitmap(screen);
    std::srand(SEED);

    // The title, then Start; Farms on the battlefield menu; stage 2.
    hold(g, {}, 50);
    hold_until(g, {KEY_ENTER}, MODE_BACKGROUND_MENU);
    hold(g, {}, 25);
    hold(g, {KEY_RIGHT}, 1);
    hold(g, {}, 25);
    hold_until(g, {KEY_ENTER}, MODE_GAME_TYPE_MENU);
    hold(g, {}, 25);
    hold(g, {KEY_DOWN}, 1);
    hold(g, {}, 25);
    hold_until(g, {KEY_ENTER}, MODE_PLAY);

    // Play: one arrow at a time, as the tank takes them, towards the silo.
    for (int i = 0; i < PLAY_TICKS && g.score < PLAY_HITS; i++)
        hold(g, {steer(g)}, 1);
    // A moment on the last hit's score before the clip starts again.
    hold(g, {}, 30);

    // One palette for every frame, made from every twentieth, and no
    // dithering: a frame then differs from the last only where the picture
    // changed, which gifsicle keeps alone. ImageMagick's own optimising of
    // the whole sequence takes many minutes on a busy machine.
    std::string sample;
    for (int i = 0; i < frames; i += 20) {
        char name[32];
        std::snprintf(name, sizeof name, " frame-%05d.bmp", i);
        sample += name;
    }
    const std::string palette = "convert" + sample + " -append -dither None -colors 255 -unique-colors palette.gif";
    const std::string remap = "convert frame-*.bmp -dither None -remap palette.gif frame-%05d.gif";
    const std::string pack =
        "gifsicle -O3 --delay " + std::to_string(GIF_DELAY) + " --loopcount=forever frame-0*.gif -o '" + output + "'";
    const std::string cmd = "cd '" + frame_dir + "' && " + palette + " && " + remap + " && " + pack;
    if (std::system(cmd.c_str()) != 0)
        fail("convert or gifsicle failed");
    std::string clean = "rm -rf '" + frame_dir + "'";
    if (std::system(clean.c_str()) != 0)
        fail("cannot remove the frames");
    std::printf("play_clip: %d frames of %d ticks in %s\n", frames, ticks, output.c_str());
    return 0;
}
