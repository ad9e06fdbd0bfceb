/*
 * Paints shaded domes with cast shadows onto a window-sized picture, and supplies the curve and
 * spacing tests used to lay out scenery. place_domes passes each dome to lumpy_dome, which adds to
 * one shared shadow field and one masked layer; both reach the picture only after the last dome.
 */
#include "scenery.h"

#include <cmath>

bool near_hud(double x, double y, double margin)
{
    auto in = [&](double x1, double y1, double x2, double y2) {
        return x > x1 - margin && x < x2 + margin && y > y1 - margin && y < y2 + margin;
    };
    // Same sizes as the 112 x 32 score and 48 x 32 timer plates; keep them in step.
    return in(5, 10, 117, 42) || in(310, 12, 358, 44);
}

Pt bezier(const Pt p[4], double t)
{
    const double u = 1 - t;
    // The weights sum to 1; t = 0.5 gives 1/8, 3/8, 3/8, 1/8.
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x, a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Radius of a lumpy round outline (rock, crown of a tree) at angle `a`.
static double lumpy_radius(double r, double a, int seed, double lumpiness)
{
    // Sampling the noise around a circle makes the outline close without a seam where the angle
    // wraps.
    const double n = value_noise(2.0 + 1.6 * std::cos(a), 2.0 + 1.6 * std::sin(a), seed);
    return r * (1 - lumpiness / 2 + lumpiness * n);
}

// One dome with its shadow: the dome into `layer`, the shadow into `shadow`.
static void lumpy_dome(BITMAP *layer, DarkField &shadow, const Dome &d, int seed)
{
    // Leaves room for the offset shadow: r = 20 gives 36, against a shift of 7 plus the lumpy
    // radius.
    const int reach = static_cast<int>(d.r * 1.5) + 6;
    const int x0 = static_cast<int>(d.x), y0 = static_cast<int>(d.y);
    for (int y = y0 - reach; y <= y0 + reach; y++)
        for (int x = x0 - reach; x <= x0 + reach; x++) {
            // The shadow falls to the bottom right.
            const double sx = x - d.x - d.r * 0.35, sy = y - d.y - d.r * 0.3;
            // Using the dome's own seed gives the shadow the same outline.
            if (std::hypot(sx, sy) <= lumpy_radius(d.r, std::atan2(sy, sx), seed, d.lumpiness))
                shadow.mark(x, y, 0.42f);
            if (x < 0 || y < 0 || x >= W || y >= H)
                continue;
            const double dist = std::hypot(x - d.x, y - d.y);
            const double rr = lumpy_radius(d.r, std::atan2(y - d.y, x - d.x), seed, d.lumpiness);
            if (dist > rr)
                continue;
            double f = dome_light(x, y, d.x, d.y, rr + 0.5);
            f *= 1 + d.grain * (fbm(x / 3.0, y / 3.0, 2, seed + 7) - 0.5);
            putpixel(layer, x, y, dist > rr - 1 ? d.edge : shade(d.base, f));
        }
}

void place_domes(BITMAP *b, const std::vector<Dome> &domes, int seed)
{
    DarkField shadow;
    BITMAP *layer = create_bitmap(W, H);
    clear_to_color(layer, mask_colour());
    // Each dome gets its own seed, so inserting one reshapes all later ones; later domes also
    // cover earlier ones.
    for (const Dome &d : domes)
        lumpy_dome(layer, shadow, d, seed++);
    shadow.apply(b);
    masked_blit(layer, b, 0, 0, 0, 0, W, H);
    destroy_bitmap(layer);
}

bool crowded(const std::vector<Pt> &points, double x, double y, double gap)
{
    // An empty list is never crowded, and a distance of exactly `gap` is allowed.
    for (const Pt &p : points)
        if (std::hypot(p.x - x, p.y - y) < gap)
            return true;
    return false;
}
