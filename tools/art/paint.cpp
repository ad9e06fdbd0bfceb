/*
 * Provides the drawing tools for the pictures: colour arithmetic, repeatable noise and random
 * numbers, lettering, panels and shading. Colours are packed values for the current colour depth,
 * and blending goes through rgb, which clamps each channel, so callers may overshoot. The noise
 * depends only on position and seed, while Rng carries a state that makes its results depend on
 * the order of calls. Lettering is first set as a small bitmap of dots, then enlarged and coloured
 * dot by dot.
 */
#include "paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

static int clamp255(int v)
{
    return std::min(255, std::max(0, v));
}

int rgb(int r, int g, int b)
{
    return makecol(clamp255(r), clamp255(g), clamp255(b));
}

// t is held to 0 to 1, so a gradient run past its ends stays at a or b.
int mix(int a, int b, double t)
{
    t = std::min(1.0, std::max(0.0, t));
    auto lerp = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
    return rgb(lerp(getr(a), getr(b)), lerp(getg(a), getg(b)), lerp(getb(a), getb(b)));
}

// Factors above 1 brighten. Each channel clamps separately, so 200 at 1.5 stops at 255 while lower
// channels keep rising and the hue shifts.
int shade(int c, double f)
{
    auto mul = [f](int u) { return static_cast<int>(std::lround(u * f)); };
    return rgb(mul(getr(c)), mul(getg(c)), mul(getb(c)));
}

// Magenta is the colour Allegro's masked drawing skips in true-colour bitmaps.
int mask_colour()
{
    return makecol(255, 0, 255);
}

double hash01(int x, int y, int seed)
{
    // Unsigned arithmetic wraps by definition, so negative coordinates and large products give the
    // same hash everywhere.
    std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                      static_cast<std::uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // Keeps 24 bits, so the result can be 0 but never reaches 1.
    return (h & 0xFFFFFF) / 16777216.0;
}

double value_noise(double x, double y, int seed)
{
    // floor, not a plain cast, keeps the lattice even below zero: -0.3 belongs to cell -1 with
    // fraction 0.7.
    int ix = static_cast<int>(std::floor(x));
    int iy = static_cast<int>(std::floor(y));
    double fx = x - ix, fy = y - iy;
    // Smoothstep weights hide the lattice.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = hash01(ix, iy, seed), b = hash01(ix + 1, iy, seed);
    double c = hash01(ix, iy + 1, seed), d = hash01(ix + 1, iy + 1, seed);
    double top = a + (b - a) * sx, bottom = c + (d - c) * sx;
    return top + (bottom - top) * sy;
}

// Each octave has twice the detail and half the weight of the one before. Dividing by the summed
// weights, 0.75 for two octaves, keeps the result within 0 to 1. octaves must be at least 1, or
// that sum is zero.
double fbm(double x, double y, int octaves, int seed)
{
    double sum = 0, amp = 0.5, norm = 0;
    for (int i = 0; i < octaves; i++) {
        sum += amp * value_noise(x, y, seed + i * 101);
        norm += amp;
        amp *= 0.5;
        x *= 2;
        y *= 2;
    }
    return sum / norm;
}

std::uint32_t Rng::next()
{
    // xorshift32: small, fast and fully reproducible.
    state ^= state << 13;
    // A state of zero would stay zero through all three steps, so the seed must not be zero.
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// Both ends are included: range(-48, 48) takes a remainder of 0 to 96 and adds -48. hi must not be
// below lo.
int Rng::range(int lo, int hi)
{
    return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
}

double Rng::unit()
{
    return (next() & 0xFFFFFF) / 16777216.0;
}

void darken_px(BITMAP *b, int x, int y, double f)
{
    // Pixels off the bitmap are skipped, so callers can let a shape run over the border.
    if (x < 0 || y < 0 || x >= b->w || y >= b->h)
        return;
    putpixel(b, x, y, shade(getpixel(b, x, y), f));
}

void blend_px(BITMAP *b, int x, int y, int c, double t)
{
    if (x < 0 || y < 0 || x >= b->w || y >= b->h)
        return;
    putpixel(b, x, y, mix(getpixel(b, x, y), c, t));
}

int text_w(const char *text, int scale)
{
    return text_length(font, text) * scale;
}

// Width in dots of `text` at 1x. Bold letters are set one by one, nine dots
// apart, so that thickened strokes of neighbours do not run together.
static int dots_width(const char *text, bool bold)
{
    // The last letter needs no gap, hence the -1: two letters take 17 dots. An empty bold string
    // gives -1, which glyph_dots raises to 1.
    return bold ? static_cast<int>(std::strlen(text)) * 9 - 1 : text_length(font, text);
}

// The glyph dots of `text` at 1x, as a bitmap of 0 and non-zero.
static BITMAP *glyph_dots(const char *text, bool bold)
{
    // The caller must destroy this bitmap. It is cleared first because a new bitmap's contents are
    // undefined.
    BITMAP *t = create_bitmap(std::max(1, dots_width(text, bold)), text_height(font));
    clear_to_color(t, 0);
    if (!bold) {
        textout_ex(t, font, text, 0, 0, makecol(255, 255, 255), -1);
        return t;
    }
    // Drawing every letter twice, one dot apart, thickens its upright strokes.
    for (int i = 0; text[i]; i++) {
        const char one[2] = {text[i], 0};
        textout_ex(t, font, one, i * 9, 0, makecol(255, 255, 255), -1);
        textout_ex(t, font, one, i * 9 + 1, 0, makecol(255, 255, 255), -1);
    }
    return t;
}

// x and y place the letters themselves; outline and shadow spill outside that box.
void fancy_text(BITMAP *b, int x, int y, const char *text, const TextStyle &s)
{
    BITMAP *dots = glyph_dots(text, s.bold);
    const int sc = s.scale, w = dots->w * sc, h = dots->h * sc;
    // The range test comes first because integer division would turn px = -1 into dot 0.
    auto on = [&](int px, int py) {
        return px >= 0 && py >= 0 && px < w && py < h && getpixel(dots, px / sc, py / sc) != 0;
    };
    // Adding r to the squared radius rounds out the small disc: at r = 2 the limit is 6, which
    // takes in (1, 2) but not (2, 2).
    auto near = [&](int px, int py, int r) {
        for (int dy = -r; dy <= r; dy++)
            for (int dx = -r; dx <= r; dx++)
                if (dx * dx + dy * dy <= r * r + r && on(px + dx, py + dy))
                    return true;
        return false;
    };
    const int r = s.outline_w, m = r + std::max(std::abs(s.shadow_dx), std::abs(s.shadow_dy));
    // The whole shadow, cast by the outlined shape, goes down first so that no letter is darkened
    // by its neighbour's shadow.
    for (int py = -m; py < h + m; py++)
        for (int px = -m; px < w + m; px++) {
            if ((s.shadow_dx || s.shadow_dy) && near(px - s.shadow_dx, py - s.shadow_dy, r))
                putpixel(b, x + px, y + py, s.shadow);
        }
    for (int py = -r; py < h + r; py++)
        for (int px = -r; px < w + r; px++) {
            if (on(px, py)) {
                // The max avoids dividing by zero when the text is one pixel high.
                int c = mix(s.top, s.bottom, static_cast<double>(py) / std::max(1, h - 1));
                // A one-dot bevel on each stroke makes the letters look cast.
                if (!on(px - 1, py - 1) && sc > 2)
                    c = mix(c, makecol(255, 255, 255), 0.45);
                else if (!on(px + 1, py + 1) && sc > 2)
                    c = shade(c, 0.7);
                putpixel(b, x + px, y + py, c);
            } else if (r > 0 && near(px, py, r)) {
                putpixel(b, x + px, y + py, s.outline);
            }
        }
    destroy_bitmap(dots);
}

void fancy_text_centre(BITMAP *b, int cx, int y, const char *text, const TextStyle &s)
{
    // Measures with dots_width so that bold spacing counts; outline and shadow are left out of the
    // centring.
    fancy_text(b, cx - dots_width(text, s.bold) * s.scale / 2, y, text, s);
}

void plain_text(BITMAP *b, int x, int y, const char *text, int scale, int colour, int shadow)
{
    BITMAP *dots = glyph_dots(text, false);
    // A negative shadow colour skips the first pass, leaving only the text.
    for (int pass = shadow < 0 ? 1 : 0; pass < 2; pass++) {
        const int off = pass == 0 ? std::max(1, scale / 2) : 0;
        const int c = pass == 0 ? shadow : colour;
        for (int dy = 0; dy < dots->h; dy++)
            for (int dx = 0; dx < dots->w; dx++)
                if (getpixel(dots, dx, dy))
                    rectfill(b, x + dx * scale + off, y + dy * scale + off, x + dx * scale + off + scale - 1,
                             y + dy * scale + off + scale - 1, c);
    }
    destroy_bitmap(dots);
}

void bevel_box(BITMAP *b, int x1, int y1, int x2, int y2, int face, int light, int dark, int edge, int bevel)
{
    rectfill(b, x1, y1, x2, y2, edge);
    // Dark lines are drawn after light ones and so win the two shared corners. With bevel 2 on a
    // box from 0 to 19, the edge is pixel 0, the light rings 1 and 2, and the face 3 to 16.
    for (int i = 1; i <= bevel; i++) {
        hline(b, x1 + i, y1 + i, x2 - i, light);
        vline(b, x1 + i, y1 + i, y2 - i, light);
        hline(b, x1 + i, y2 - i, x2 - i, dark);
        vline(b, x2 - i, y1 + i, y2 - i, dark);
    }
    rectfill(b, x1 + bevel + 1, y1 + bevel + 1, x2 - bevel - 1, y2 - bevel - 1, face);
}

void rivet(BITMAP *b, int x, int y, int face)
{
    circlefill(b, x, y, 2, shade(face, 0.45));
    circlefill(b, x, y, 1, face);
    putpixel(b, x - 1, y - 1, mix(face, makecol(255, 255, 255), 0.6));
}

void hazard_stripes(BITMAP *b, int x1, int y1, int x2, int y2, int stripe)
{
    const int yellow = rgb(240, 190, 30), black = rgb(28, 26, 24);
    // x + y is constant along a diagonal: with stripe 6, sums 0 to 5 are yellow and 6 to 11 black.
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++)
            putpixel(b, x, y, ((x + y) / stripe) % 2 ? black : yellow);
}

void shrink_into(BITMAP *src, BITMAP *dst, int x, int y, int w, int h)
{
    for (int ty = 0; ty < h; ty++)
        for (int tx = 0; tx < w; tx++) {
            // Each box ends where the next begins, so no source pixel is missed or counted twice.
            // Shrinking 640 to 150 gives columns 0 to 3, then 4 to 7.
            const int sx1 = tx * src->w / w, sx2 = (tx + 1) * src->w / w;
            const int sy1 = ty * src->h / h, sy2 = (ty + 1) * src->h / h;
            long r = 0, g = 0, bl = 0, n = 0;
            for (int sy = sy1; sy < sy2; sy++)
                for (int sx = sx1; sx < sx2; sx++) {
                    const int c = getpixel(src, sx, sy);
                    r += getr(c);
                    g += getg(c);
                    bl += getb(c);
                    n++;
                }
            // The target must be no larger than the source in either direction, or a box could be
            // empty and n zero.
            putpixel(dst, x + tx, y + ty, rgb(r / n, g / n, bl / n));
        }
}

void ink_edges(BITMAP *b, int ink)
{
    const int mask = mask_colour();
    BITMAP *copy = create_bitmap(b->w, b->h);
    blit(b, copy, 0, 0, 0, 0, b->w, b->h);
    auto is_mask = [&](int x, int y) {
        // Outside counts as mask, so a shape touching the border is inked there too. The ink
        // replaces the shape's own outer pixels, so its outline does not grow.
        return x < 0 || y < 0 || x >= b->w || y >= b->h || getpixel(copy, x, y) == mask;
    };
    for (int y = 0; y < b->h; y++)
        for (int x = 0; x < b->w; x++)
            if (!is_mask(x, y) && (is_mask(x - 1, y) || is_mask(x + 1, y) || is_mask(x, y - 1) || is_mask(x, y + 1)))
                putpixel(b, x, y, ink);
    destroy_bitmap(copy);
}

double dome_light(double x, double y, double cx, double cy, double r)
{
    const double nx = (x - cx) / r, ny = (y - cy) / r;
    // Height of a unit hemisphere at this point; the max keeps points beyond the rim from taking
    // the root of a negative number.
    const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    // Light from up-left and slightly in front.
    const double l = -0.5 * nx - 0.6 * ny + 0.62 * nz;
    // The side away from the light keeps 0.55 rather than going black; the centre gets 0.55 + 0.75
    // * 0.62, about 1.02.
    return 0.55 + 0.75 * std::max(0.0, l);
}
