/* Allegro's drawing on bitmaps that lie above 4 GiB, as 64-bit Windows may
 * place the heap. Everything below 4 GiB is reserved first, so the bitmaps
 * must land higher; text (the game's HUD and menus), clears, blits and a
 * flood fill then have to draw where they should instead of crashing on a
 * truncated address. Exit status 0 when every check holds. */
#include <allegro.h>
#include <winalleg.h>
#include <stdint.h>
#include <stdio.h>

static int failures = 0;

static void expect(int ok, const char *what)
{
   if (!ok) {
      printf("FAIL: %s\n", what);
      failures++;
   }
}

/* Reserves every free region below 4 GiB, so no later allocation gets one. */
static void fill_low_addresses(void)
{
   uintptr_t at = 0x10000;
   MEMORY_BASIC_INFORMATION info;
   while (at < ((uintptr_t)1 << 32) && VirtualQuery((void *)at, &info, sizeof info)) {
      uintptr_t next = (uintptr_t)info.BaseAddress + info.RegionSize;
      if (info.State == MEM_FREE) {
         uintptr_t base = (at + 0xFFFF) & ~(uintptr_t)0xFFFF;
         if (base < next)
            VirtualAlloc((void *)base, next - base, MEM_RESERVE, PAGE_NOACCESS);
      }
      at = next;
   }
}

static int count_colour(BITMAP *bmp, int colour)
{
   int x, y, n = 0;
   for (y = 0; y < bmp->h; y++)
      for (x = 0; x < bmp->w; x++)
         n += getpixel(bmp, x, y) == colour;
   return n;
}

int main(void)
{
   BITMAP *page, *copy;
   int white, red;

   if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
      return 2;
   set_color_depth(16);
   fill_low_addresses();

   /* Large enough that the heap takes it straight from VirtualAlloc. */
   page = create_bitmap(1024, 1024);
   copy = create_bitmap(1024, 1024);
   if (!page || !copy)
      return 2;
   printf("bitmap rows at %p and %p\n", (void *)page->line[0], (void *)copy->line[0]);
   expect((uintptr_t)page->line[0] >> 32 && (uintptr_t)copy->line[0] >> 32,
          "the bitmaps lie above 4 GiB");

   white = makecol(255, 255, 255);
   red = makecol(255, 0, 0);
   clear_to_color(page, 0);
   textout_ex(page, font, "SILO BUSTER 45", 900, 1000, white, -1);
   expect(count_colour(page, white) > 50, "text is drawn");

   rect(page, 10, 10, 110, 110, white);
   floodfill(page, 60, 60, red);
   expect(count_colour(page, red) == 99 * 99, "the flood fill fills the box and nothing else");

   blit(page, copy, 0, 0, 0, 0, 1024, 1024);
   expect(getpixel(copy, 60, 60) == red && getpixel(copy, 10, 10) == white, "the blit copies");

   destroy_bitmap(page);
   destroy_bitmap(copy);
   printf("%s\n", failures ? "FAILED" : "all checks hold");
   return failures ? 1 : 0;
}
END_OF_MAIN()
