#include "tick_wait.h"

// From the web platform's timer (allegro/web/wtimer.c).
extern "C" void web_timer_wait(void);

// The page has one thread: the game sleeps until its next tick is due, and
// the browser draws, takes keys and plays sound meanwhile.
void between_tick_looks()
{
    web_timer_wait();
}
