/* The web screen: a 16-bit bitmap in the game's memory, which the page reads.
 * Whenever the game hands the browser its turn (web_screen_offer, from the
 * timer's sleeps), a frame written since, and unlike the last one offered,
 * is offered to the page, which copies it to its canvas at the next display
 * refresh, widening 5-6-5 to 8 bits a channel with the library's own table
 * for 16 to 32 bits, the one it widens a frame with for a 24-bit X display.
 * A picture that stands still (an idle menu, drawn anew each pass) wakes
 * the page for nothing. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten.h>
#include <stdlib.h>
#include <string.h>

static unsigned short *frame;
static unsigned short *offered;  /* the frame as last offered to the page */
static size_t frame_bytes;

/* Made by the library's colour conversion when a blitter from 16 bits is
 * asked for (src/misc/colconv.c); no header names it. Its first 512 words
 * widen a pixel's high byte and its low byte to 0xRRGGBB parts. */
extern int *_colorconv_rgb_scale_5x35;

/* Read by the page: whether a frame was offered that the page has not
 * copied yet (which the page clears), and how many times drawing reached
 * the top line: once a pass of the game, which blits whole frames. */
static int shared[2];
static int written;  /* since the last offer */

static uintptr_t web_write_line(BITMAP *bmp, int line)
{
   written = 1;
   if (line == 0)
      shared[1]++;
   return (uintptr_t)bmp->line[line];
}

void web_screen_offer(void)
{
   if (!frame || !written)
      return;
   written = 0;
   if (memcmp(frame, offered, frame_bytes) == 0)
      return;
   memcpy(offered, frame, frame_bytes);
   if (!shared[0]) {
      shared[0] = 1;
      EM_ASM({ if (Module.screenChanged) Module.screenChanged(); });
   }
}

static void release_frames(void)
{
   free(frame);
   free(offered);
   frame = offered = NULL;
}

static BITMAP *web_gfx_init(int w, int h, int v_w, int v_h, int color_depth)
{
   BITMAP *b;
   if (color_depth != 16) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Unsupported color depth"));
      return NULL;
   }
   if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || (v_w && v_w != w) || (v_h && v_h != h)) {
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Resolution not supported"));
      return NULL;
   }
   frame_bytes = (size_t)w * h * sizeof *frame;
   frame = calloc(1, frame_bytes);
   offered = calloc(1, frame_bytes);
   if (!frame || !offered) {
      release_frames();
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Not enough memory"));
      return NULL;
   }
   b = _make_bitmap(w, h, (uintptr_t)frame, &gfx_web, 16, w * (int)sizeof *frame);
   if (!b) {
      release_frames();
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Not enough memory"));
      return NULL;
   }
   b->write_bank = web_write_line;
   gfx_web.w = w;
   gfx_web.h = h;
   gfx_web.vid_mem = w * h * (int)sizeof *frame;

   /* The canvas takes 5-6-5 red, green, blue; the library's default puts
    * blue high. */
   _rgb_r_shift_15 = 10;
   _rgb_g_shift_15 = 5;
   _rgb_b_shift_15 = 0;
   _rgb_r_shift_16 = 11;
   _rgb_g_shift_16 = 5;
   _rgb_b_shift_16 = 0;

   COLORCONV_BLITTER_FUNC *widen = _get_colorconv_blitter(16, 32);
   if (!widen || !_colorconv_rgb_scale_5x35) {
      _release_colorconv_blitter(widen);
      destroy_bitmap(b);
      release_frames();
      ustrzcpy(allegro_error, ALLEGRO_ERROR_SIZE, get_config_text("Not enough memory"));
      return NULL;
   }
   shared[0] = written = 0;
   /* The page makes its table from the library's before this returns. */
   EM_ASM({ if (Module.screenStart) Module.screenStart($0, $1, $2, $3, $4); },
          frame, w, h, shared, _colorconv_rgb_scale_5x35);
   _release_colorconv_blitter(widen);
   return b;
}

static void web_gfx_exit(BITMAP *b)
{
   (void)b;
   EM_ASM({ if (Module.screenEnd) Module.screenEnd(); });
   release_frames();
}

GFX_DRIVER gfx_web = {
   GFX_WEB,
   empty_string,
   empty_string,
   "Web page canvas",
   web_gfx_init,
   web_gfx_exit,
   NULL, /* scroll */
   NULL, /* vsync */
   NULL, /* set_palette */
   NULL, NULL, NULL, /* scrolling, triple buffering */
   NULL, NULL, NULL, NULL, /* video bitmaps */
   NULL, NULL, /* system bitmaps */
   NULL, NULL, NULL, NULL, /* mouse */
   NULL, NULL, NULL, NULL, /* drawing mode, video state, blender */
   NULL, /* fetch_mode_list */
   0, 0, /* w, h: set on init */
   TRUE, /* linear */
   0, 0, 0, 0,
   TRUE /* windowed: a canvas in the page */
};
