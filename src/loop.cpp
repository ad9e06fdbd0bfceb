#include "loop.h"

#include "menus.h"
#include "play.h"

void increment_speed_counter()
{
    speed_counter++;
}
END_OF_FUNCTION(increment_speed_counter)

void request_quit()
{
    quit_requested = true;
}

void screen_logic(GameState &g)
{
    switch (g.mode) {
    case MODE_TITLE:
        title_menu_logic(g);
        break;
    case MODE_BACKGROUND_MENU:
        background_menu_logic(g);
        break;
    case MODE_GAME_TYPE_MENU:
        game_type_menu_logic(g);
        break;
    case MODE_PLAY:
        play_logic(g);
        break;
    }
}

void screen_draw(GameState &g)
{
    switch (g.mode) {
    case MODE_TITLE:
        title_menu_draw(g);
        break;
    case MODE_BACKGROUND_MENU:
        background_menu_draw(g);
        break;
    case MODE_GAME_TYPE_MENU:
        game_type_menu_draw(g);
        break;
    case MODE_PLAY:
        play_draw(g);
        break;
    }
}

// The end screen waits for any key; a request to end the game ends the wait
// too, so that the loop can act on it.
static void wait_for_key()
{
    // Without a keyboard driver readkey returns at once, as it always did.
    while (keyboard_driver && !keypressed() && !quit_requested.load())
        rest(1);
    if (!quit_requested.load())
        readkey();
}

// Menu and end-screen frames start the next one from black and count a run;
// a play frame is only copied, so the next pass paints over it.
static void present(GameState &g)
{
    blit(g.buffer, screen, 0, 0, 0, 0, 640, 480);
    if (g.mode == MODE_PLAY && g.win == FLAG_CLEAR)
        return;
    if (g.mode == MODE_PLAY)
        wait_for_key();
    clear_bitmap(g.buffer);
    g.runs++;
}

bool main_loop_pass(GameState &g)
{
    bool in_menu = g.mode != MODE_PLAY;
    screen_logic(g);  // play consumes its own tick
    if (in_menu) {
        speed_counter--;
        if (g.mode == MODE_EXIT)
            return false;
        // The game starts in the pass that chose it: its first play tick too.
        if (g.mode == MODE_PLAY)
            play_logic(g);
    }
    screen_draw(g);
    present(g);
    return true;
}

int run_main_loop(GameState &g)
{
    for (;;) {
        // Busy wait: the pace is the timer's alone.
        while (speed_counter.load() <= 0 && !quit_requested.load()) {
        }
        // A close request ends the game as the title's exit entry does.
        if (quit_requested.load() || !main_loop_pass(g))
            return -1;
    }
}
