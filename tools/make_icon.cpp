// Draws the desktop icon from the game's own art: the silo on the horizon and
// the tank heading for it, on a rounded dusk-and-field tile. Writes one PNG
// per requested size, or, for an output named *.h, the pictures at all the
// sizes asked before it as C source that the game compiles in as its window
// icon under X.
//
//   make_icon GRAPHICS.DAT SIZE OUT.png [SIZE OUT.png ...]
//   make_icon GRAPHICS.DAT SIZE - [SIZE - ...] 0 OUT.h
//
// Pure computation on the datafile's pixels, so the same datafile always
// gives the same bytes: the PNG writer stores no time and no compression
// level that could vary.
#include "assets.h"

#include <allegro.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Everything is painted at this size and averaged down, which smooths the
// tile's corners and the turned tank's edges at every icon size.
const int CANVAS = 512;
const double CORNER = 88.0;  // corner radius on the canvas

struct Rgb {
    double r, g, b;
};

Rgb mix(Rgb a, Rgb b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Dusk sky down to the horizon, then a field that darkens towards the viewer.
void paint_backdrop(BITMAP *canvas)
{
    const int horizon = CANVAS * 46 / 100;
    const Rgb sky_top{24, 32, 74}, sky_low{236, 132, 64};
    const Rgb field_far{104, 124, 56}, field_near{40, 58, 26};
    for (int y = 0; y < CANVAS; y++) {
        Rgb c = y < horizon ? mix(sky_top, sky_low, double(y) / horizon)
                            : mix(field_far, field_near, double(y - horizon) / (CANVAS - horizon));
        // Furrows running to the horizon give the field depth.
        if (y >= horizon && ((y - horizon) / 18) % 2 == 1)
            c = mix(c, Rgb{0, 0, 0}, 0.12);
        hline(canvas, 0, y, CANVAS - 1, makecol(int(c.r), int(c.g), int(c.b)));
    }
}

// Whether the centre of canvas pixel (x, y) lies on the rounded tile.
bool on_tile(int x, int y)
{
    const double px = x + 0.5, py = y + 0.5;
    const double cx = px < CORNER ? CORNER : px > CANVAS - CORNER ? CANVAS - CORNER : px;
    const double cy = py < CORNER ? CORNER : py > CANVAS - CORNER ? CANVAS - CORNER : py;
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= CORNER * CORNER;
}

// Box-filters the canvas down to size x size RGBA, transparent off the tile.
// A canvas pixel counts in an icon pixel by the area they share, measured in
// 1/size of a canvas pixel a side, so sizes that do not divide the canvas
// (48) are averaged as evenly as those that do.
std::vector<std::uint8_t> shrink(BITMAP *canvas, int size)
{
    // The length canvas column (or row) c shares with icon column o.
    auto overlap = [size](int c, int o) {
        const long lo = std::max(long(c) * size, long(o) * CANVAS);
        const long hi = std::min(long(c + 1) * size, long(o + 1) * CANVAS);
        return hi > lo ? hi - lo : 0L;
    };
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(size) * size * 4);
    for (int oy = 0; oy < size; oy++) {
        for (int ox = 0; ox < size; ox++) {
            long r = 0, g = 0, b = 0, n = 0;
            for (int y = oy * CANVAS / size; y < ((oy + 1) * CANVAS + size - 1) / size; y++) {
                for (int x = ox * CANVAS / size; x < ((ox + 1) * CANVAS + size - 1) / size; x++) {
                    if (!on_tile(x, y))
                        continue;
                    const long w = overlap(x, ox) * overlap(y, oy);
                    const int c = getpixel(canvas, x, y);
                    r += w * getr32(c);
                    g += w * getg32(c);
                    b += w * getb32(c);
                    n += w;
                }
            }
            const long area = long(CANVAS) * CANVAS;
            out.push_back(std::uint8_t(n ? (r + n / 2) / n : 0));
            out.push_back(std::uint8_t(n ? (g + n / 2) / n : 0));
            out.push_back(std::uint8_t(n ? (b + n / 2) / n : 0));
            out.push_back(std::uint8_t((n * 255 + area / 2) / area));
        }
    }
    return out;
}

// --- PNG writing: stored (uncompressed) deflate blocks keep it dependency-free.

std::uint32_t crc32(const std::uint8_t *p, std::size_t n, std::uint32_t crc = 0)
{
    crc = ~crc;
    while (n--) {
        crc ^= *p++;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put32(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(std::uint8_t(x >> s));
}

void put_chunk(std::FILE *f, const char *type, const std::vector<std::uint8_t> &data)
{
    std::vector<std::uint8_t> c;
    put32(c, std::uint32_t(data.size()));
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    put32(c, crc32(c.data() + 4, c.size() - 4));
    std::fwrite(c.data(), 1, c.size(), f);
}

std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t> &raw)
{
    std::vector<std::uint8_t> z{0x78, 0x01};
    std::size_t pos = 0;
    do {
        const std::size_t len = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + len == raw.size() ? 1 : 0);  // last block?
        z.push_back(std::uint8_t(len));
        z.push_back(std::uint8_t(len >> 8));
        z.push_back(std::uint8_t(~len));
        z.push_back(std::uint8_t(~len >> 8));
        z.insert(z.end(), raw.begin() + long(pos), raw.begin() + long(pos + len));
        pos += len;
    } while (pos < raw.size());
    std::uint32_t a = 1, b = 0;  // Adler-32 of the raw data
    for (std::uint8_t x : raw) {
        a = (a + x) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, (b << 16) | a);
    return z;
}

bool write_png(const std::string &path, int size, const std::vector<std::uint8_t> &rgba)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::fwrite(signature, 1, 8, f);
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, std::uint32_t(size));
    put32(ihdr, std::uint32_t(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    put_chunk(f, "IHDR", ihdr);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < size; y++) {
        raw.push_back(0);  // no filter
        const auto row = rgba.begin() + long(y) * size * 4;
        raw.insert(raw.end(), row, row + size * 4);
    }
    put_chunk(f, "IDAT", zlib_stored(raw));
    put_chunk(f, "IEND", {});
    return std::fclose(f) == 0;
}

// --- The window icon: C source for the game holding the pictures in the
// layout of the _NET_WM_ICON property (width, height, then the ARGB pixels
// row by row), one after another.

bool write_window_icon(const std::string &path, const std::vector<int> &sizes,
                       const std::vector<std::vector<std::uint8_t>> &pictures)
{
    std::FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return false;
    std::fprintf(f, "// Drawn by tools/make_icon from graphics.dat.\n");
    std::fprintf(f, "static const unsigned long silo_buster_icon[] = {\n");
    for (std::size_t i = 0; i < sizes.size(); i++) {
        std::fprintf(f, "    %d, %d,\n", sizes[i], sizes[i]);
        const std::vector<std::uint8_t> &p = pictures[i];
        for (std::size_t k = 0; k < p.size(); k += 4) {
            const unsigned long argb =
                (unsigned long)p[k + 3] << 24 | (unsigned long)p[k] << 16 | (unsigned long)p[k + 1] << 8 | p[k + 2];
            std::fprintf(f, "%s0x%08lx,%s", k % 32 == 0 ? "    " : "", argb, k % 32 == 28 ? "\n" : " ");
        }
    }
    std::fprintf(f, "};\n");
    return std::fclose(f) == 0;
}

bool ends_with(const std::string &s, const std::string &tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int fail(const std::string &why)
{
    std::fprintf(stderr, "make_icon: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc < 4 || argc % 2 != 0)
        return fail("usage: make_icon GRAPHICS.DAT SIZE OUT.png|- [SIZE OUT.png|- ...] [0 OUT.h]");
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        return fail("cannot start Allegro");
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);  // keeps magenta see-through

    DATAFILE *gfx = load_datafile(argv[1]);
    if (!gfx)
        return fail(std::string("cannot read ") + argv[1]);
    if (datafile_objects(gfx) <= OBJ_TANK || gfx[OBJ_BLOCK].type != DAT_BITMAP || gfx[OBJ_TANK].type != DAT_BITMAP)
        return fail(std::string(argv[1]) + " lacks the silo or tank bitmap");
    BITMAP *silo = static_cast<BITMAP *>(gfx[OBJ_BLOCK].dat);
    BITMAP *tank = static_cast<BITMAP *>(gfx[OBJ_TANK].dat);

    BITMAP *canvas = create_bitmap(CANVAS, CANVAS);
    if (!canvas)
        return fail("out of memory");
    paint_backdrop(canvas);
    // The silo stands on the horizon, up and to the right...
    const int silo_size = CANVAS * 30 / 100;
    masked_stretch_blit(silo, canvas, 0, 0, silo->w, silo->h, CANVAS * 60 / 100,
                        CANVAS * 46 / 100 - silo_size * 85 / 100, silo_size, silo_size);
    // ...and the tank fills the foreground, turned an eighth to the right to
    // face it.
    const double tank_scale = CANVAS * 0.6 / tank->w;
    pivot_scaled_sprite(canvas, tank, CANVAS * 36 / 100, CANVAS * 64 / 100, tank->w / 2, tank->h / 2, itofix(32),
                        ftofix(tank_scale));

    std::vector<int> sizes;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int size = std::atoi(argv[i]);
        const std::string out = argv[i + 1];
        if (size == 0 && ends_with(out, ".h")) {
            if (!write_window_icon(out, sizes, pictures))
                return fail("cannot write " + out);
            continue;
        }
        if (size <= 0 || size > CANVAS)
            return fail(std::string("size must be 1 to ") + std::to_string(CANVAS) + ": " + argv[i]);
        sizes.push_back(size);
        pictures.push_back(shrink(canvas, size));
        if (out != "-" && !write_png(out, size, pictures.back()))
            return fail("cannot write " + out);
    }
    destroy_bitmap(canvas);
    unload_datafile(gfx);
    return 0;
}
END_OF_MAIN()
