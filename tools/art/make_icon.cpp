// Draws the desktop icon from the game's own art: the silo on the horizon and
// the tank heading for it, on a rounded dusk-and-field tile. Writes one PNG
// per requested size; for an output named *.h, the pictures at every size of
// a comma-separated list as C source that the game compiles in as its window
// icon under X; for one named *.ico, a Windows icon holding every size of
// such a list.
//
//   make_icon GRAPHICS.DAT SIZE OUT.png [SIZES OUT ...]
//   make_icon GRAPHICS.DAT 16,32,48 OUT.h
//   make_icon GRAPHICS.DAT 16,32,256 OUT.ico
//
// Pure computation on the datafile's pixels, so the same datafile always
// gives the same bytes: the PNG writer stores no time and no compression
// level that could vary.
#include "assets.h"

#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Everything is painted at this size and averaged down, which smooths the
// tile's corners and the turned tank's edges at every icon size. 768 is a
// multiple of each size Windows asks for (16, 24, 32, 48, 64, 128, 256).
const int CANVAS = 768;
const double CORNER = CANVAS * 11 / 64;  // corner radius on the canvas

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
        if (y >= horizon && ((y - horizon) / (CANVAS * 9 / 256)) % 2 == 1)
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
std::vector<std::uint8_t> shrink(BITMAP *canvas, int size)
{
    const int step = CANVAS / size;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(size) * size * 4);
    for (int oy = 0; oy < size; oy++) {
        for (int ox = 0; ox < size; ox++) {
            long r = 0, g = 0, b = 0, n = 0;
            for (int y = oy * step; y < (oy + 1) * step; y++) {
                for (int x = ox * step; x < (ox + 1) * step; x++) {
                    if (!on_tile(x, y))
                        continue;
                    const int c = getpixel(canvas, x, y);
                    r += getr32(c);
                    g += getg32(c);
                    b += getb32(c);
                    n++;
                }
            }
            const long area = long(step) * step;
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

void put_chunk(std::vector<std::uint8_t> &png, const char *type, const std::vector<std::uint8_t> &data)
{
    const std::size_t start = png.size();
    put32(png, std::uint32_t(data.size()));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(png, crc32(png.data() + start + 4, png.size() - start - 4));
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

std::vector<std::uint8_t> png_bytes(int size, const std::vector<std::uint8_t> &rgba)
{
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, std::uint32_t(size));
    put32(ihdr, std::uint32_t(size));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    put_chunk(png, "IHDR", ihdr);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < size; y++) {
        raw.push_back(0);  // no filter
        const auto row = rgba.begin() + long(y) * size * 4;
        raw.insert(raw.end(), row, row + size * 4);
    }
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", {});
    return png;
}

bool write_file(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// --- ICO writing: the 256-pixel picture as PNG, as Windows expects it, the
// smaller ones as 32-bit bitmaps with their transparency mask, which every
// reader of icons takes.

void put16le(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}

void put32le(std::vector<std::uint8_t> &v, std::uint32_t x)
{
    put16le(v, x & 0xFFFF);
    put16le(v, x >> 16);
}

std::vector<std::uint8_t> ico_bitmap(int size, const std::vector<std::uint8_t> &rgba)
{
    std::vector<std::uint8_t> b;
    put32le(b, 40);  // BITMAPINFOHEADER
    put32le(b, std::uint32_t(size));
    put32le(b, std::uint32_t(size * 2));  // colour rows, then mask rows
    put16le(b, 1);
    put16le(b, 32);
    for (int i = 0; i < 6; i++)
        put32le(b, 0);
    for (int y = size - 1; y >= 0; y--) {  // bottom row first
        for (int x = 0; x < size; x++) {
            const std::uint8_t *p = &rgba[(std::size_t(y) * size + x) * 4];
            b.insert(b.end(), {p[2], p[1], p[0], p[3]});
        }
    }
    const int mask_row = (size + 31) / 32 * 4;  // 1 bit a pixel, rows of whole 32-bit words
    for (int y = size - 1; y >= 0; y--) {
        std::vector<std::uint8_t> row(std::size_t(mask_row), 0);
        for (int x = 0; x < size; x++) {
            if (rgba[(std::size_t(y) * size + x) * 4 + 3] == 0)
                row[std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

std::vector<std::uint8_t> ico_bytes(const std::vector<int> &sizes,
                                    const std::vector<std::vector<std::uint8_t>> &pictures)
{
    std::vector<std::vector<std::uint8_t>> images;
    for (std::size_t i = 0; i < sizes.size(); i++)
        images.push_back(sizes[i] >= 256 ? png_bytes(sizes[i], pictures[i]) : ico_bitmap(sizes[i], pictures[i]));
    std::vector<std::uint8_t> ico;
    put16le(ico, 0);
    put16le(ico, 1);  // an icon, not a cursor
    put16le(ico, std::uint32_t(sizes.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * sizes.size());
    for (std::size_t i = 0; i < sizes.size(); i++) {
        const std::uint8_t side = std::uint8_t(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 stands for 256
        ico.insert(ico.end(), {side, side, 0, 0});
        put16le(ico, 1);   // planes
        put16le(ico, 32);  // bits a pixel
        put32le(ico, std::uint32_t(images[i].size()));
        put32le(ico, offset);
        offset += std::uint32_t(images[i].size());
    }
    for (const auto &image : images)
        ico.insert(ico.end(), image.begin(), image.end());
    return ico;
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
        return fail("usage: make_icon GRAPHICS.DAT SIZES OUT.png|OUT.h|OUT.ico [SIZES OUT ...]");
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

    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string out = argv[i + 1];
        std::vector<int> sizes;
        std::vector<std::vector<std::uint8_t>> pictures;
        for (const char *p = argv[i]; *p;) {
            char *end = nullptr;
            const long size = std::strtol(p, &end, 10);
            if (end == p || size <= 0 || size > CANVAS || CANVAS % size != 0 || (*end && *end != ','))
                return fail(std::string("sizes must divide ") + std::to_string(CANVAS) + ": " + argv[i]);
            sizes.push_back(int(size));
            pictures.push_back(shrink(canvas, int(size)));
            p = *end ? end + 1 : end;
        }
        const bool ico = ends_with(out, ".ico");
        const bool header = ends_with(out, ".h");
        if (sizes.empty() || (!ico && !header && sizes.size() != 1) || (ico && sizes.back() > 256))
            return fail(std::string("one size for PNG, up to 256 for ICO: ") + argv[i]);
        bool written = false;
        if (ico)
            written = write_file(out, ico_bytes(sizes, pictures));
        else if (header)
            written = write_window_icon(out, sizes, pictures);
        else
            written = write_file(out, png_bytes(sizes[0], pictures[0]));
        if (!written)
            return fail(std::string("cannot write ") + out);
    }
    destroy_bitmap(canvas);
    unload_datafile(gfx);
    return 0;
}
END_OF_MAIN()
