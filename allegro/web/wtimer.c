/* The web timer: no thread of its own. The library's tick handler is handed
 * the time that has passed on the browser's clock whenever the game waits
 * (web_timer_poll), and a wait sleeps, handing the browser its turn, until
 * the next timer event is due. Time is counted from the timer's start in the
 * library's units, so that rounding never makes its ticks drift. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten.h>

#define USEC_TO_TIMER(u) ((long long)((u) * (TIMERS_PER_SECOND / 1000000.0)))
#define TIMER_TO_USEC(t) ((long long)((t) * (1000000.0 / TIMERS_PER_SECOND)))

static int running;
static long long started_usec;
static long long units_handed;
static long long next_due_usec;

void web_timer_poll(void)
{
   if (!running)
      return;
   long long now = web_now_usec();
   long long due = USEC_TO_TIMER(now - started_usec) - units_handed;
   long interval = 0x8000;
   /* After a long sleep (a hidden tab) more than an int's worth: every tick
    * that piled up is still handed over, in pieces. */
   do {
      long long piece = due < 0x1000000 ? due : 0x1000000;
      interval = _handle_timer_tick((int)piece);
      units_handed += piece;
      due -= piece;
   } while (due > 0);
   next_due_usec = now + TIMER_TO_USEC(interval);
   web_sound_poll();
}

/* Sleeps until `until` on the monotonic clock or the next timer event,
 * whichever comes first; the browser runs its events meanwhile. */
static void sleep_until(long long until)
{
   long long end = until < next_due_usec ? until : next_due_usec;
   long long now = web_now_usec();
   unsigned ms = end > now ? (unsigned)((end - now + 999) / 1000) : 0;
   web_screen_offer();
   emscripten_sleep(ms);
   web_timer_poll();
}

void web_timer_wait(void)
{
   sleep_until(next_due_usec);
}

static int timer_init(void)
{
   started_usec = next_due_usec = web_now_usec();
   units_handed = 0;
   running = 1;
   return 0;
}

static void timer_exit(void)
{
   running = 0;
}

static void timer_rest(unsigned int ms, void (*callback)(void))
{
   long long end = web_now_usec() + (long long)ms * 1000;
   web_timer_poll();
   while (web_now_usec() < end) {
      if (callback)
         callback();
      sleep_until(end);
   }
}

TIMER_DRIVER timer_web = {
   TIMER_WEB,
   empty_string,
   empty_string,
   "Web timer",
   timer_init,
   timer_exit,
   NULL, NULL, NULL, NULL, /* the library keeps the interrupt table */
   NULL, NULL,             /* no retrace to simulate */
   timer_rest
};
