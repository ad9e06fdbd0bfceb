#include "loop.h"

#include "menus.h"
#include "play.h"

void increment_speed_counter()
{
    speed_counter++;
}
END_OF_FUNCTION(increment_speed_counter)

// Menu and end-screen frames start the next one from black and count a run;
// a play frame is only copied, so the next pass paints over it.
static void present(GameState &g)
{
    blit(g.buffer, screen, 0, 0, 0, 0, 640, 480);
    if (g.mode == MODE_PLAY && g.win == FLAG_CLEAR)
        return;
    if (g.mode == MODE_PLAY)
        readkey();  // the end screen waits for any key
    clear_bitmap(g.buffer);
    g.runs++;
}

bool main_loop_pass(GameState &g)
{
    if (g.mode == MODE_PLAY) {
        play_logic(g);  // consumes its own tick
    } else {
        if (g.mode == MODE_TITLE)
            title_menu_logic(g);
        else if (g.mode == MODE_BACKGROUND_MENU)
            background_menu_logic(g);
        else if (g.mode == MODE_GAME_TYPE_MENU)
            game_type_menu_logic(g);
        speed_counter--;

        if (g.mode == MODE_EXIT)
            return false;
        // The game starts in the pass that chose it: its first play tick too.
        if (g.mode == MODE_PLAY)
            play_logic(g);
    }

    if (g.mode == MODE_TITLE)
        title_menu_draw(g);
    else if (g.mode == MODE_BACKGROUND_MENU)
        background_menu_draw(g);
    else if (g.mode == MODE_GAME_TYPE_MENU)
        game_type_menu_draw(g);
    else if (g.mode == MODE_PLAY)
        play_draw(g);

    present(g);
    return true;
}

int run_main_loop(GameState &g)
{
    for (;;) {
        // Busy wait: the pace is the timer's alone.
        while (speed_counter.load() <= 0) {
        }
        if (!main_loop_pass(g))
            return -1;
    }
}
