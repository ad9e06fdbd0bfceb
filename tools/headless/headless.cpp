/*
 * Starts Allegro without a display and fills a GameState, setting the colour depth first because
 * create_bitmap uses the depth then current.
 */
#include "headless.h"

#include "load.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

void start_headless(GameState &g, const char *data_dir)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        std::exit(1);
    set_color_depth(16);
    if (chdir(data_dir) != 0) {
        std::perror(data_dir);
        std::exit(1);
    }
    g.buffer = create_bitmap(WINDOW_W, WINDOW_H);
    load_assets(g);
}
