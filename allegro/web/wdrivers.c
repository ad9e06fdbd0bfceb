/* The drivers the web platform offers the library. There is no mouse and no
 * joystick in the game, so those lists hold only the library's "none". */
#include "web.h"

#include <allegro/internal/aintern.h>

_DRIVER_INFO _system_driver_list[] = {
   { SYSTEM_WEB, &system_web, TRUE },
   { SYSTEM_NONE, &system_none, FALSE },
   { 0, NULL, 0 }
};

_DRIVER_INFO _timer_driver_list[] = {
   { TIMER_WEB, &timer_web, TRUE },
   { 0, NULL, 0 }
};

_DRIVER_INFO _keyboard_driver_list[] = {
   { KEYBOARD_WEB, &keyboard_web, TRUE },
   { 0, NULL, 0 }
};

_DRIVER_INFO _mouse_driver_list[] = {
   { MOUSEDRV_NONE, &mousedrv_none, TRUE },
   { 0, NULL, 0 }
};

BEGIN_GFX_DRIVER_LIST
   { GFX_WEB, &gfx_web, TRUE },
END_GFX_DRIVER_LIST

BEGIN_DIGI_DRIVER_LIST
   { DIGI_WEB, &digi_web, TRUE },
END_DIGI_DRIVER_LIST

/* No MIDI in the game: the library insists on finding some driver. */
BEGIN_MIDI_DRIVER_LIST
   { MIDI_NONE, &_midi_none, TRUE },
END_MIDI_DRIVER_LIST

BEGIN_JOYSTICK_DRIVER_LIST
END_JOYSTICK_DRIVER_LIST
