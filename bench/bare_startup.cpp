// The yardstick for the game's start-up: a bare Allegro program doing the
// same set-up as the game, step for step as the game's start-up is
// specified (the drivers, a 16-bit window of the game's size, sound, the
// tick, both datafiles by load_datafile) and presenting one frame, the title
// backdrop, with none of the game's own work (no datafile check, no window
// properties, no display checks, no guards). first-frame times it. Run from
// the data folder; with --without-datafiles it loads nothing and presents a
// plain colour.
#include "assets.h"
#include "rules.h"

#include <allegro.h>

#include <cstring>
#include <unistd.h>

static volatile int ticks = 0;
static void tick()
{
    ticks = ticks + 1;
}
END_OF_FUNCTION(tick)

int main(int argc, char *argv[])
{
    const bool datafiles = !(argc > 1 && std::strcmp(argv[1], "--without-datafiles") == 0);
    if (allegro_init() != 0)
        return 1;
    install_timer();
    install_keyboard();
    install_mouse();
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, WINDOW_W, WINDOW_H, 0, 0) != 0)
        return 1;
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    install_int_ex(tick, BPS_TO_TIMER(TICKS_PER_SECOND));
    BITMAP *frame = create_bitmap(WINDOW_W, WINDOW_H);
    if (!frame)
        return 1;
    clear_to_color(frame, makecol(40, 80, 160));
    if (datafiles) {
        DATAFILE *sounds = load_datafile("sounds.dat");
        DATAFILE *graphics = load_datafile("graphics.dat");
        if (!sounds || !graphics)
            return 1;
        blit(static_cast<BITMAP *>(graphics[OBJ_TITLE].dat), frame, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    }
    blit(frame, screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    // Let an outside watcher see the frame before the window goes.
    sleep(2);
    return 0;
}
END_OF_MAIN()
