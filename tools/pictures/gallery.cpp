// Renders every screen of the game through its own drawing code into PNG
// files, for the README: gallery DATA_DIR OUTPUT_DIR.
#include "headless.h"
#include "loop.h"
#include "play.h"
#include "state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string out_dir;

// BMP from Allegro, PNG from ImageMagick, stripped of dates so reruns match.
static void save_png(BITMAP *bmp, const char *name)
{
    std::string bmp_path = out_dir + "/" + name + ".bmp";
    std::string png_path = out_dir + "/" + name + ".png";
    if (save_bmp(bmp_path.c_str(), bmp, nullptr) != 0) {
        std::fprintf(stderr, "gallery: cannot write %s\n", bmp_path.c_str());
        std::exit(1);
    }
    std::string cmd = "convert '" + bmp_path + "' -strip -define png:exclude-chunks=date,time '" + png_path + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "gallery: convert failed for %s\n", name);
        std::exit(1);
    }
    std::remove(bmp_path.c_str());
}

static void menu_screen(GameState &g, int mode, int choice, const char *name)
{
    g.mode = mode;
    g.choice = choice;
    screen_logic(g);  // puts the cursor at its entry
    clear_bitmap(g.buffer);
    screen_draw(g);
    save_png(g.buffer, name);
}

static void play_screen(GameState &g, int stage, int win, const char *name)
{
    g.mode = MODE_PLAY;
    g.stage = stage;
    g.win = win;
    g.runs = 0;
    g.collision = FLAG_CLEAR;
    g.background = stage == 1 ? BACKGROUND_DUNES : BACKGROUND_FARMS;
    g.tank_x = 250;
    g.tank_y = 300;
    g.angle = stage == 1 ? 64 : -64;
    g.block_x = 420;
    g.block_y = 180;
    g.score = stage == 1 ? 4 : 17;
    std::snprintf(g.score_number, sizeof g.score_number, "%i", g.score);
    g.g_time = stage == 1 ? 23 : 31;
    clear_bitmap(g.buffer);
    play_draw(g);
    save_png(g.buffer, name);
}

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: gallery DATA_DIR OUTPUT_DIR\n");
        return 2;
    }
    out_dir = argv[2];
    GameState g;
    start_headless(g, argv[1]);
    // Keys are all up: the logic steps only place the cursor.
    menu_screen(g, MODE_TITLE, 0, "title");
    menu_screen(g, MODE_BACKGROUND_MENU, CELL_FARMS, "background-menu");
    menu_screen(g, MODE_GAME_TYPE_MENU, 1, "game-type-menu");
    play_screen(g, 1, FLAG_CLEAR, "stage-1");
    play_screen(g, 2, FLAG_CLEAR, "stage-2");
    play_screen(g, 1, FLAG_SET, "stage-1-won");
    play_screen(g, 2, FLAG_SET, "stage-2-won");
    return 0;
}
