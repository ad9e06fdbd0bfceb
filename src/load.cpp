#include "load.h"

#include "address_space.h"
#include "data_folder.h"
#include "datafile_check.h"
#include "draw.h"
#include "fatal_error.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Hands the library exactly the checked bytes, so that a file replaced on
// disk after the check can never reach the loader. On Linux they go into an
// anonymous memory file, sealed against change, which the library opens by
// its /proc path. Elsewhere the library reads the file by its name again.
static DATAFILE *load_bytes(const char *name, const std::vector<unsigned char> &bytes, std::size_t stream_size,
                            char *why, std::size_t why_size)
{
    // When an allocation fails midway, the library's loader frees its object
    // table twice and the process aborts; so it only runs when the memory it
    // needs is there now. Each bitmap is read at its stored depth and then
    // converted, so twice the stream is room enough.
    if (!address_space_for(2 * stream_size + LOADER_SLACK_BYTES)) {
        std::snprintf(why, why_size, "out of memory");
        return nullptr;
    }
    DATAFILE *d = nullptr;
#ifdef __linux__
    int fd = memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        if (errno == ENOMEM)
            std::snprintf(why, why_size, "out of memory");
        else
            std::snprintf(why, why_size, "cannot be held in memory (%s)", std::strerror(errno));
        return nullptr;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::snprintf(why, why_size, "out of memory");
            close(fd);
            return nullptr;
        }
        done += static_cast<std::size_t>(n);
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    errno = 0;
    d = load_datafile(path);
    int error = errno;
    close(fd);
#else
    (void)bytes;
    errno = 0;
    d = load_datafile(name);
    int error = errno;
#endif
    if (!d)
        std::snprintf(why, why_size, "%s", error == ENOMEM ? "out of memory" : "the library could not read it");
    return d;
}

// Reads the datafile `name` once, checks those bytes and loads them. Null,
// with the reason in `why`, when the file cannot be used.
static DATAFILE *load_checked(const char *name, int min_objects, char *why, std::size_t why_size)
{
    try {
        std::vector<unsigned char> bytes;
        std::size_t stream_size = 0;
        if (!read_datafile_bytes(name, bytes, why, why_size) ||
            !check_datafile_bytes(bytes.data(), bytes.size(), min_objects, why, why_size, &stream_size))
            return nullptr;
        return load_bytes(name, bytes, stream_size, why, why_size);
    } catch (const std::bad_alloc &) {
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
