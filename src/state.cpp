#include "state.h"

#include "datafile_check.h"

#ifdef __linux__
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

std::atomic<long> speed_counter{0};
int frame_counter = 0;
std::atomic<bool> quit_requested{false};

// Room the library's loader takes beyond the objects themselves (its table,
// line pointers, buffers).
static const std::size_t LOADER_SLACK_BYTES = 512 * 1024;

// allegro_message takes two 4 KB buffers without looking whether it got them
// (SIGSEGV when memory has run out, as when the timer thread cannot start);
// this reserve, set aside before main, is given back for them.
static void *message_reserve = std::malloc(64 * 1024);

bool address_space_for(std::size_t bytes)
{
#ifdef __linux__
    // Asked of the kernel, not of malloc: a large block malloc hands out and
    // takes back raises the size from which it maps blocks of their own, so
    // what came after would be served another way than the probe was.
    void *room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
#else
    void *room = std::malloc(bytes);
    std::free(room);
    return room != nullptr;
#endif
}

void fatal_error(const char *text)
{
    std::free(message_reserve);
    message_reserve = nullptr;
    set_gfx_mode(GFX_TEXT, 0, 0, 0, 0);
    allegro_message("%s", text);
    std::exit(1);
}

void draw_full_window(BITMAP *buffer, BITMAP *picture, bool opaque)
{
    if (opaque)
        blit(picture, buffer, 0, 0, 0, 0, picture->w, picture->h);
    else
        draw_sprite(buffer, picture, 0, 0);
}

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
    load_sounds(g);

    char why[160];
    char text[256];
    g.graphics = load_checked("graphics.dat", GRAPHICS_OBJECTS, why, sizeof why);
    if (!g.graphics) {
        std::snprintf(text, sizeof text, "Could not load graphics.dat: %s", why);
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

    if (!g.tank)
        fatal_error("Could not create tank sprite!\n(graphics.dat: object 8 is not a bitmap)");
    if (!g.block)
        fatal_error("Could not create block sprite!\n(graphics.dat: object 0 is not a bitmap)");

    // Every other bitmap is drawn without a test later, so all twelve must be
    // there now; the play backgrounds are looked up again when a game starts.
    char text[256];
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        if (!bitmap_object(d, o.index)) {
            std::snprintf(text, sizeof text, "Could not load graphics.dat: object %i is not a bitmap", o.index);
            fatal_error(text);
        }
    }
    g.title_opaque = is_opaque(g.title);
}

bool is_opaque(BITMAP *bmp)
{
    const int mask = bitmap_mask_color(bmp);
    for (int y = 0; y < bmp->h; y++) {
        for (int x = 0; x < bmp->w; x++) {
            if (getpixel(bmp, x, y) == mask)
                return false;
        }
    }
    return true;
}

void play_select_sound(const GameState &g)
{
    if (!g.sounds)
        return;
    play_sample(static_cast<SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat), 255, 255, 1000, 0);
}
