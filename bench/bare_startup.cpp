// The yardstick for the game's start-up: a bare Allegro program doing the
// same set-up as the game (the drivers, a 640x480 16-bit window, sound) and
// presenting one frame, with none of the game's own work (no datafiles, no
// window properties, no display checks). first-frame times it.
#include <allegro.h>

#include <unistd.h>

int main()
{
    if (allegro_init() != 0)
        return 1;
    install_timer();
    install_keyboard();
    install_mouse();
    set_color_depth(16);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
        return 1;
    install_sound(DIGI_AUTODETECT, MIDI_AUTODETECT, nullptr);
    BITMAP *frame = create_bitmap(640, 480);
    if (!frame)
        return 1;
    clear_to_color(frame, makecol(40, 80, 160));
    blit(frame, screen, 0, 0, 0, 0, 640, 480);
    // Let an outside watcher see the frame before the window goes.
    sleep(2);
    return 0;
}
END_OF_MAIN()
