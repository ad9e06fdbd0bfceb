/* The web platform's drivers for Allegro 4: the browser page is the screen,
 * the keyboard and the speaker. Everything runs on the page's own thread:
 * the game hands the browser its turn while it waits (web_timer_wait), and
 * the timer and the mixer are driven from there and from the page. */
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

/* Hands the library's tick handler the time passed since the last call. */
void web_timer_poll(void);

/* Sleeps until the library's next timer event is due, the browser running
 * its events meanwhile, then hands the time over. The game's loop calls it
 * while it waits for a tick; only the game's own wait and rest() may. */
void web_timer_wait(void);

/* Offers the page the frame drawn since the last call, when it differs
 * from the last one offered. */
void web_screen_offer(void);

/* Keeps the mixer's voices going at the pace of time while no sound plays
 * (before the page may start its audio, or without audio at all). */
void web_sound_poll(void);

#endif
