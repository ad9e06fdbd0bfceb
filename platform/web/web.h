/* The web platform's drivers for Allegro 4: the browser page is the screen,
 * the keyboard and the speaker; the game runs in a worker thread. */
#ifndef SILO_WEB_H
#define SILO_WEB_H

#include <allegro.h>
#include <time.h>

#define SYSTEM_WEB AL_ID('W', 'E', 'B', 'S')
#define GFX_WEB AL_ID('W', 'E', 'B', 'G')
#define KEYBOARD_WEB AL_ID('W', 'E', 'B', 'K')
#define TIMER_WEB AL_ID('W', 'E', 'B', 'T')
#define DIGI_WEB AL_ID('W', 'E', 'B', 'D')

extern SYSTEM_DRIVER system_web;
extern GFX_DRIVER gfx_web;
extern KEYBOARD_DRIVER keyboard_web;
extern TIMER_DRIVER timer_web;
extern DIGI_DRIVER digi_web;

/* Microseconds on the monotonic clock: the timer's and the mixer's pace. */
static inline long long web_now_usec(void)
{
   struct timespec t;
   clock_gettime(CLOCK_MONOTONIC, &t);
   return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

#endif
