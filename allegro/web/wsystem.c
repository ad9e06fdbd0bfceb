/* The web system driver: the page shows the library's messages. Everything
 * runs on the page's one thread, so the library's mutexes guard nothing. */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>

static int web_init(void)
{
   os_type = OSTYPE_UNIX;
   os_multitasking = TRUE;
   return 0;
}

static void web_exit(void)
{
}

static void web_get_executable_name(char *output, int size)
{
   do_uconvert("/silo-buster", U_ASCII, output, U_CURRENT, size);
}

static void web_set_window_title(AL_CONST char *name)
{
   char title[256];
   do_uconvert(name, U_CURRENT, title, U_UTF8, sizeof title);
   EM_ASM({ document.title = UTF8ToString($0); }, title);
}

/* The page has no close button of the game's own: closing the tab ends it. */
static int web_set_close_button_callback(void (*proc)(void))
{
   (void)proc;
   return 0;
}

/* Shown in the page (where a desktop shows a message box) and kept on the
 * console for whoever reads it there. */
static void web_message(AL_CONST char *msg)
{
   int size = ustrsizez(msg) * 2;
   char *text = malloc(size);
   if (!text) {
      fprintf(stderr, "%s\n", "allegro_message: out of memory");
      return;
   }
   do_uconvert(msg, U_CURRENT, text, U_UTF8, size);
   fprintf(stderr, "%s\n", text);
   EM_ASM({ if (Module.showMessage) Module.showMessage(UTF8ToString($0)); }, text);
   free(text);
}

static int web_desktop_color_depth(void)
{
   return 32;
}

/* Nothing else runs while the game does: the browser gets its turn only
 * where the game waits for a tick or rests. */
static void web_yield_timeslice(void)
{
}

/* The library refuses to start without its mutexes: one token serves. */
static void *web_create_mutex(void)
{
   static int token;
   return &token;
}

static void web_destroy_mutex(void *handle)
{
   (void)handle;
}

static void web_lock_mutex(void *handle)
{
   (void)handle;
}

static void web_unlock_mutex(void *handle)
{
   (void)handle;
}

SYSTEM_DRIVER system_web = {
   SYSTEM_WEB,
   empty_string,
   empty_string,
   "Web page",
   web_init,
   web_exit,
   web_get_executable_name,
   NULL, /* find_resource */
   web_set_window_title,
   web_set_close_button_callback,
   web_message,
   NULL, /* assert */
   NULL, /* save_console_state */
   NULL, /* restore_console_state */
   NULL, /* create_bitmap */
   NULL, /* created_bitmap */
   NULL, /* create_sub_bitmap */
   NULL, /* created_sub_bitmap */
   NULL, /* destroy_bitmap */
   NULL, /* read_hardware_palette */
   NULL, /* set_palette_range */
   NULL, /* get_vtable */
   NULL, /* set_display_switch_mode */
   NULL, /* display_switch_lock */
   web_desktop_color_depth,
   NULL, /* get_desktop_resolution */
   NULL, /* get_gfx_safe_mode */
   web_yield_timeslice,
   web_create_mutex,
   web_destroy_mutex,
   web_lock_mutex,
   web_unlock_mutex,
   NULL, /* gfx_drivers: the lists below */
   NULL,
   NULL,
   NULL,
   NULL,
   NULL,
   NULL
};
