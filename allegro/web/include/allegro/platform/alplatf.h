/* Allegro's platform choice for the web build (written by hand: the
 * library's own CMake does not know emscripten). The browser build is a Unix
 * to the library's portable C: POSIX files, pthreads, no assembler. */
#define ALLEGRO_UNIX
#define ALLEGRO_NO_ASM
#define ALLEGRO_USE_C
