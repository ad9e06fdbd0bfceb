// Feeds arbitrary bytes straight to the datafile byte check and, where it
// passes, through load_datafile and the game's asset lookup, so any file the
// check lets through but Allegro cannot take shows up as a crash, leak or hang.
#include "datafile_check.h"

#include <allegro.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

char g_path[64];

void remove_temp_file()
{
    std::remove(g_path);
}

bool write_input(const std::uint8_t *data, std::size_t size)
{
    FILE *f = std::fopen(g_path, "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Touches the last pixel and the last sample byte, so a loaded object whose
// size disagrees with its buffer is caught by the address sanitizer.
volatile int g_sink;

void touch(const DATAFILE &object)
{
    if (object.type == DAT_BITMAP) {
        BITMAP *bmp = static_cast<BITMAP *>(object.dat);
        g_sink = getpixel(bmp, bmp->w - 1, bmp->h - 1);
    } else if (object.type == DAT_SAMPLE) {
        SAMPLE *s = static_cast<SAMPLE *>(object.dat);
        std::size_t bytes = s->len * (s->bits / 8) * (s->stereo ? 2 : 1);
        if (bytes > 0)
            g_sink = static_cast<const unsigned char *>(s->data)[bytes - 1];
    }
}

// The lookup the game does after loading graphics.dat and sounds.dat.
void game_lookup(const DATAFILE *data)
{
    int count = 0;
    while (data[count].type != DAT_END)
        ++count;
    for (int i = 0; i < count; ++i) {
        if (!data[i].dat)
            std::abort();  // load_datafile never leaves an object empty
        touch(data[i]);
    }
    bool graphics_ok = count >= 12;
    for (int i = 0; graphics_ok && i < 12; ++i)
        graphics_ok = data[i].type == DAT_BITMAP;
    bool sounds_ok = count >= 2 && data[1].type == DAT_SAMPLE;
    g_sink = graphics_ok + sounds_ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        std::abort();
    set_color_depth(16);  // the game's depth, so bitmaps convert as they will there
    // Rewriting a file on every run stalls on a disk file system; prefer memory.
    const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(g_path, sizeof g_path, "%s/dfcheck-fuzz-%ld.dat", dir, static_cast<long>(getpid()));
    std::atexit(remove_temp_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    char why[128];
    // No minimum, so the loader sees as many passing files as possible.
    if (!check_datafile_bytes(data, size, 0, why, sizeof why))
        return 0;
    // The loader reads files only; the game gives it the checked bytes the same way.
    if (!write_input(data, size))
        std::abort();
    DATAFILE *loaded = load_datafile(g_path);
    if (!loaded)
        std::abort();  // the check passed a file the loader refused
    game_lookup(loaded);
    unload_datafile(loaded);
    return 0;
}
