/* The web timer: a thread of its own hands the time it slept to the
 * library's tick handler, as the library's Unix timer thread does. It sleeps
 * with a relative usleep(): emscripten 3.1.6 ignores the timeouts of select()
 * and of clock_nanosleep(TIMER_ABSTIME), with which the tick thread would
 * spin a core and tick less than once a second. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#define TIMER_TO_USEC(t) ((long)((t) / 1.193181))
#define USEC_TO_TIMER(u) ((long)((u) * (TIMERS_PER_SECOND / 1000000.0)))

static pthread_t thread;
static volatile int thread_alive;

static void *tick_thread(void *unused)
{
   long interval = 0x8000;
   long long before = web_now_usec();
   (void)unused;

   while (thread_alive) {
      usleep(TIMER_TO_USEC(interval));
      long long now = web_now_usec();
      interval = _handle_timer_tick(USEC_TO_TIMER(now - before));
      before = now;
   }
   return NULL;
}

static int timer_init(void)
{
   thread_alive = 1;
   if (pthread_create(&thread, NULL, tick_thread, NULL) != 0) {
      thread_alive = 0;
      return -1;
   }
   return 0;
}

static void timer_exit(void)
{
   if (thread_alive) {
      thread_alive = 0;
      pthread_join(thread, NULL);
   }
}

static void timer_rest(unsigned int ms, void (*callback)(void))
{
   if (!callback) {
      usleep(ms * 1000);
      return;
   }
   long long end = web_now_usec() + (long long)ms * 1000;
   while (web_now_usec() < end)
      callback();
}

TIMER_DRIVER timer_web = {
   TIMER_WEB,
   empty_string,
   empty_string,
   "Web timer thread",
   timer_init,
   timer_exit,
   NULL, NULL, NULL, NULL, /* the library keeps the interrupt table */
   NULL, NULL,             /* no retrace to simulate */
   timer_rest
};
