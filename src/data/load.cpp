#include "load.h"

#include "address_space.h"
#include "checked_bytes.h"
#include "data_folder.h"
#include "datafile_check.h"
#include "draw.h"
#include "fatal_error.h"
#include "file_descriptor.h"

#include <allegro/internal/aintern.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

// Room the library's loader takes beyond the objects themselves (its table,
// line pointers, buffers).
static const std::size_t LOADER_SLACK_BYTES = 512 * 1024;

BITMAP *bitmap_object(const DATAFILE *d, int index)
{
    if (!d)
        return nullptr;
    for (int i = 0; i < index; i++) {
        if (d[i].type == DAT_END)
            return nullptr;
    }
    if (d[index].type != DAT_BITMAP)
        return nullptr;
    return static_cast<BITMAP *>(d[index].dat);
}

// The library's load_datafile, reading from a descriptor instead of a name:
// the stream (packed or not) from the start of the file, then its table of
// objects, by the loader the library registers for a nested datafile. The
// descriptor is the library's from here on: it closes it. (If it could not
// even start for want of memory, the library may or may not have closed it;
// it is left alone rather than perhaps closed twice.)
static DATAFILE *load_datafile_from(int fd)
{
    PACKFILE *f = _pack_fdopen(fd, F_READ_PACKED);
    if (!f)
        return nullptr;
    DATAFILE *d = nullptr;
    if (pack_mgetl(f) == DAT_MAGIC) {
        for (int i = 0; i < MAX_DATAFILE_TYPES; i++) {
            if (_datafile_type[i].type == DAT_FILE) {
                d = static_cast<DATAFILE *>(_datafile_type[i].load(f, 0));
                break;
            }
        }
    }
    pack_fclose(f);
    return d;
}

// Hands the library exactly the checked bytes, never the file's name again,
// so that a file replaced on disk after the check can never reach the loader.
// `file` is the checked file, still open.
static DATAFILE *load_bytes(int file, const std::vector<unsigned char> &bytes, std::size_t stream_size, char *why,
                            std::size_t why_size)
{
    // When an allocation fails midway, the library's loader frees its object
    // table twice and the process aborts; so it only runs when the memory it
    // needs is there now. Each bitmap is read at its stored depth and then
    // converted, so twice the stream is room enough.
    if (!address_space_for(2 * stream_size + LOADER_SLACK_BYTES)) {
        std::snprintf(why, why_size, "out of memory");
        close_descriptor(file);
        return nullptr;
    }
    const int fd = checked_bytes(file, bytes, why, why_size);
    if (fd < 0)
        return nullptr;
    errno = 0;
    DATAFILE *d = load_datafile_from(fd);
    const int error = errno;
    if (!d)
        std::snprintf(why, why_size, "%s", error == ENOMEM ? "out of memory" : "the library could not read it");
    return d;
}

// Reads the datafile `name` once, checks those bytes and loads them. Null,
// with the reason in `why`, when the file cannot be used.
static DATAFILE *load_checked(const char *name, int min_objects, char *why, std::size_t why_size)
{
    int file = -1;
    try {
        std::vector<unsigned char> bytes;
        std::size_t stream_size = 0;
        if (!read_datafile_bytes(name, bytes, why, why_size, &file))
            return nullptr;
        if (!check_datafile_bytes(bytes.data(), bytes.size(), min_objects, why, why_size, &stream_size)) {
            close_descriptor(file);
            return nullptr;
        }
        const int checked = file;
        file = -1;
        return load_bytes(checked, bytes, stream_size, why, why_size);
    } catch (const std::bad_alloc &) {
        if (file >= 0)
            close_descriptor(file);
        std::snprintf(why, why_size, "out of memory");
        return nullptr;
    }
}

static void load_sounds(GameState &g)
{
    char why[160];
    // A sound that cannot be used leaves the game silent, as no sound card would.
    DATAFILE *d = load_checked("sounds.dat", SOUND_OBJECTS, why, sizeof why);
    if (!d)
        return;
    int n = datafile_objects(d);
    if (n < SOUND_OBJECTS || d[OBJ_SELECT_SOUND].type != DAT_SAMPLE || !d[OBJ_SELECT_SOUND].dat) {
        unload_datafile(d);
        return;
    }
    g.sounds = d;
}

void load_assets(GameState &g)
{
    char folder[1024];
    enter_data_folder(folder, sizeof folder);
    load_sounds(g);

    char why[160];
    char text[1280];
    g.graphics = load_checked("graphics.dat", GRAPHICS_OBJECTS, why, sizeof why);
    if (!g.graphics) {
        std::snprintf(text, sizeof text, "Could not load graphics.dat%s%s: %s", folder[0] ? " from " : "", folder, why);
        fatal_error(text);
    }

    take_graphics(g, g.graphics);
}

void take_graphics(GameState &g, DATAFILE *graphics)
{
    g.graphics = graphics;
    const DATAFILE *d = graphics;
    g.tank = bitmap_object(d, OBJ_TANK);
    g.block = bitmap_object(d, OBJ_BLOCK);
    g.score_block = bitmap_object(d, OBJ_SCORE_BLOCK);
    g.game_win = bitmap_object(d, OBJ_GAME_WIN);
    g.timer_block = bitmap_object(d, OBJ_TIMER_BLOCK);
    g.title = bitmap_object(d, OBJ_TITLE);
    g.rad = bitmap_object(d, OBJ_RAD);
    g.start = bitmap_object(d, OBJ_START);
    g.sub_1 = bitmap_object(d, OBJ_SUB_1);
    g.sub_2 = bitmap_object(d, OBJ_SUB_2);

    // The tank is tested first, then the block, each named by its role.
    const struct {
        BITMAP *bitmap;
        const char *role;
        int index;
    } sprites[] = {{g.tank, "tank", OBJ_TANK}, {g.block, "block", OBJ_BLOCK}};
    char text[256];
    for (const auto &s : sprites) {
        if (!s.bitmap) {
            std::snprintf(text, sizeof text, "Could not create %s sprite!\n(graphics.dat: object %i is not a bitmap)",
                          s.role, s.index);
            fatal_error(text);
        }
    }

    // Every other bitmap is drawn without a test later, so every object of
    // the table must be one now; the play backgrounds are looked up again
    // when a game starts.
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        if (!bitmap_object(d, o.index)) {
            std::snprintf(text, sizeof text, "Could not load graphics.dat: object %i is not a bitmap", o.index);
            fatal_error(text);
        }
    }
    g.title_opaque = is_opaque(g.title);
    // Taking the bitmaps again (tests do) replaces the runs of the last ones.
    release_panel_runs(g);
    g.start_runs = get_rle_sprite(g.start);
    g.sub_1_runs = get_rle_sprite(g.sub_1);
    g.sub_2_runs = get_rle_sprite(g.sub_2);
    if (!g.start_runs || !g.sub_1_runs || !g.sub_2_runs)
        fatal_error("Could not load graphics.dat: out of memory");
}

void release_panel_runs(GameState &g)
{
    for (RLE_SPRITE **runs : {&g.start_runs, &g.sub_1_runs, &g.sub_2_runs}) {
        if (*runs)
            destroy_rle_sprite(*runs);
        *runs = nullptr;
    }
}
