#include "loop.h"

#include "draw.h"
#include "fatal_error.h"
#include "menus.h"
#include "play.h"
#include "quit_request.h"
#include "rules.h"
#include "tick_wait.h"

#include <chrono>

void increment_speed_counter()
{
    speed_counter++;
}
END_OF_FUNCTION(increment_speed_counter)

bool start_ticks()
{
    // Installing the same callback again would keep its countdown, so it
    // gets a fresh slot.
    remove_int(increment_speed_counter);
    return install_int_ex(increment_speed_counter, BPS_TO_TIMER(TICKS_PER_SECOND)) == 0;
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

// Menu and end-screen frames start the next one from black and count a run;
// a play frame is only copied, so the next pass paints over it.
static void present(GameState &g)
{
    blit(g.buffer, screen, 0, 0, 0, 0, WINDOW_W, WINDOW_H);
    if (g.mode == MODE_PLAY && g.win == FLAG_CLEAR)
        return;
    if (g.mode == MODE_PLAY)
        end_screen_wait();
    clear_frame(g.buffer);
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
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // The pace is the timer's alone: the wait is a busy one on the
        // desktop (see tick_wait.h). The library's timer thread hands the
        // time it slept to the tick handler as a 32-bit count of 1.193 MHz
        // units, which wraps after a stop (Ctrl+Z) of over about 30 minutes
        // and then holds the next tick back about as long again. A wait of
        // over a second without a tick re-arms the tick; when the timer is
        // well, that only restarts the current tick.
        Clock::time_point waiting_since = Clock::now();
        while (speed_counter.load() <= 0 && !quit_requested.load()) {
            if (Clock::now() - waiting_since > std::chrono::seconds(1)) {
                if (!start_ticks())
                    fatal_error("Could not start the timer!");
                waiting_since = Clock::now();
            }
            between_tick_looks();
        }
        // A close request ends the game as the title's exit entry does.
        if (quit_requested.load() || !main_loop_pass(g))
            return -1;
    }
}
