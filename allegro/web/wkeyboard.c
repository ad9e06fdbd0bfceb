/* The web keyboard: the canvas's key events, handed to the library's key
 * handlers as they come (the game waits for its ticks handing the browser
 * its turn, so they come between its passes). */
#include "web.h"

#include <allegro/internal/aintern.h>
#include <emscripten/html5.h>
#include <string.h>

#define CANVAS "#canvas"

/* DOM key codes (the key's place, whatever the layout) to the library's. */
static const struct {
   const char *code;
   int scancode;
} codes[] = {
   { "ArrowLeft", KEY_LEFT }, { "ArrowRight", KEY_RIGHT }, { "ArrowUp", KEY_UP }, { "ArrowDown", KEY_DOWN },
   { "Enter", KEY_ENTER }, { "NumpadEnter", KEY_ENTER_PAD }, { "Escape", KEY_ESC }, { "Space", KEY_SPACE },
   { "Backspace", KEY_BACKSPACE }, { "Tab", KEY_TAB },
   { "ShiftLeft", KEY_LSHIFT }, { "ShiftRight", KEY_RSHIFT }, { "ControlLeft", KEY_LCONTROL },
   { "ControlRight", KEY_RCONTROL }, { "AltLeft", KEY_ALT }, { "AltRight", KEY_ALTGR },
   { "Insert", KEY_INSERT }, { "Delete", KEY_DEL }, { "Home", KEY_HOME }, { "End", KEY_END },
   { "PageUp", KEY_PGUP }, { "PageDown", KEY_PGDN },
   { "F1", KEY_F1 }, { "F2", KEY_F2 }, { "F3", KEY_F3 }, { "F4", KEY_F4 }, { "F5", KEY_F5 }, { "F6", KEY_F6 },
   { "F7", KEY_F7 }, { "F8", KEY_F8 }, { "F9", KEY_F9 }, { "F10", KEY_F10 }, { "F11", KEY_F11 },
   { "F12", KEY_F12 },
   { "Minus", KEY_MINUS }, { "Equal", KEY_EQUALS }, { "BracketLeft", KEY_OPENBRACE },
   { "BracketRight", KEY_CLOSEBRACE }, { "Semicolon", KEY_SEMICOLON }, { "Quote", KEY_QUOTE },
   { "Backslash", KEY_BACKSLASH }, { "Comma", KEY_COMMA }, { "Period", KEY_STOP }, { "Slash", KEY_SLASH },
   { "Backquote", KEY_TILDE },
};

static int scancode_of(const char *code)
{
   unsigned i;
   if (strncmp(code, "Key", 3) == 0 && code[3] >= 'A' && code[3] <= 'Z' && !code[4])
      return KEY_A + (code[3] - 'A');
   if (strncmp(code, "Digit", 5) == 0 && code[5] >= '0' && code[5] <= '9' && !code[6])
      return KEY_0 + (code[5] - '0');
   for (i = 0; i < sizeof codes / sizeof codes[0]; i++) {
      if (strcmp(code, codes[i].code) == 0)
         return codes[i].scancode;
   }
   return 0;
}

/* The character a press types: the key's one printable character, or the
 * control character the desktop gives Enter, Escape, Backspace and Tab. */
static int character_of(const EmscriptenKeyboardEvent *e, int scancode)
{
   const unsigned char *k = (const unsigned char *)e->key;
   int c;
   switch (scancode) {
   case KEY_ENTER:
   case KEY_ENTER_PAD:
      return '\r';
   case KEY_ESC:
      return 27;
   case KEY_BACKSPACE:
      return 8;
   case KEY_TAB:
      return '\t';
   }
   if (e->ctrlKey || e->altKey || e->metaKey)
      return 0;
   if (k[0] < 0x80)
      return k[0] && !k[1] ? k[0] : 0;
   /* One UTF-8 character of two or three bytes. */
   if ((k[0] & 0xE0) == 0xC0 && k[1] && !k[2])
      c = ((k[0] & 0x1F) << 6) | (k[1] & 0x3F);
   else if ((k[0] & 0xF0) == 0xE0 && k[1] && k[2] && !k[3])
      c = ((k[0] & 0x0F) << 12) | ((k[1] & 0x3F) << 6) | (k[2] & 0x3F);
   else
      return 0;
   return c;
}

/* The keys the game's screens act on, which the page would otherwise act on
 * itself (arrows and Space scroll it, Escape leaves full screen): the page
 * keeps them from the browser unless Ctrl, Alt or Meta is held. Every other
 * key reaches the game (an end screen takes any key) and stays the
 * browser's too, so that F11, Tab and the browser's shortcuts work. */
static int game_key(int scancode)
{
   switch (scancode) {
   case KEY_LEFT:
   case KEY_RIGHT:
   case KEY_UP:
   case KEY_DOWN:
   case KEY_ENTER:
   case KEY_ENTER_PAD:
   case KEY_ESC:
   case KEY_SPACE:
      return 1;
   }
   return 0;
}

static EM_BOOL key_down(int type, const EmscriptenKeyboardEvent *e, void *data)
{
   int scancode = scancode_of(e->code);
   (void)type;
   (void)data;
   if (!scancode)
      return EM_FALSE;
   _handle_key_press(character_of(e, scancode), scancode);
   return game_key(scancode) && !(e->ctrlKey || e->altKey || e->metaKey);
}

static EM_BOOL key_up(int type, const EmscriptenKeyboardEvent *e, void *data)
{
   int scancode = scancode_of(e->code);
   (void)type;
   (void)data;
   if (!scancode)
      return EM_FALSE;
   _handle_key_release(scancode);
   return game_key(scancode);
}

/* A key held while the canvas loses focus never sends its release here. */
static EM_BOOL focus_lost(int type, const EmscriptenFocusEvent *e, void *data)
{
   int i;
   (void)type;
   (void)e;
   (void)data;
   for (i = 1; i < KEY_MAX; i++) {
      if (key[i])
         _handle_key_release(i);
   }
   return EM_FALSE;
}

static int keyboard_init(void)
{
   if (emscripten_set_keydown_callback(CANVAS, NULL, TRUE, key_down) != EMSCRIPTEN_RESULT_SUCCESS ||
       emscripten_set_keyup_callback(CANVAS, NULL, TRUE, key_up) != EMSCRIPTEN_RESULT_SUCCESS)
      return -1;
   emscripten_set_blur_callback(CANVAS, NULL, TRUE, focus_lost);
   return 0;
}

static void keyboard_exit(void)
{
   emscripten_set_keydown_callback(CANVAS, NULL, TRUE, NULL);
   emscripten_set_keyup_callback(CANVAS, NULL, TRUE, NULL);
   emscripten_set_blur_callback(CANVAS, NULL, TRUE, NULL);
}

KEYBOARD_DRIVER keyboard_web = {
   KEYBOARD_WEB,
   empty_string,
   empty_string,
   "Web page keyboard",
   TRUE, /* the browser repeats held keys */
   keyboard_init,
   keyboard_exit,
   NULL, NULL, NULL, NULL, NULL, NULL, NULL
};
