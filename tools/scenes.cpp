// The full-window pictures: both battlefields and the menu backdrop.
#include "art.h"
#include "paint.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const int W = 640, H = 480;

// True within `margin` pixels of the HUD panels (score at the top left,
// timer at the top middle), where the ground is kept calm.
bool near_hud(double x, double y, double margin)
{
    auto in = [&](double x1, double y1, double x2, double y2) {
        return x > x1 - margin && x < x2 + margin && y > y1 - margin && y < y2 + margin;
    };
    return in(5, 10, 117, 42) || in(310, 12, 358, 44);
}

// How much to darken each pixel, kept as a field so overlapping marks
// (tyre tracks, shadows) take the strongest value instead of piling up.
struct DarkField {
    std::vector<float> v = std::vector<float>(W * H, 0.0f);
    void mark(int x, int y, float amount)
    {
        if (x >= 0 && y >= 0 && x < W && y < H)
            v[y * W + x] = std::max(v[y * W + x], amount);
    }
    void apply(BITMAP *b) const
    {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (v[y * W + x] > 0)
                    darken_px(b, x, y, 1.0 - v[y * W + x]);
    }
};

struct Pt {
    double x, y;
};

Pt bezier(const Pt p[4], double t)
{
    const double u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x,
            a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y};
}

// Twin tread marks along a curve, each `tread` wide and `gauge` apart, with
// a cleat every few pixels.
void tank_tracks(DarkField &dark, const Pt curve[4], double gauge, int tread, float depth)
{
    double walked = 0;
    Pt prev = bezier(curve, 0);
    for (int i = 1; i <= 4000; i++) {
        const Pt p = bezier(curve, i / 4000.0);
        const double dx = p.x - prev.x, dy = p.y - prev.y, len = std::hypot(dx, dy);
        walked += len;
        prev = p;
        if (len <= 0)
            continue;
        const double nx = -dy / len, ny = dx / len;
        const bool cleat = static_cast<int>(walked / 2.0) % 2 == 0;
        for (int side = -1; side <= 1; side += 2)
            for (int k = 0; k < tread; k++) {
                const double o = side * gauge / 2 + k - tread / 2.0;
                dark.mark(static_cast<int>(std::lround(p.x + nx * o)),
                          static_cast<int>(std::lround(p.y + ny * o)),
                          cleat ? depth : depth * 0.45f);
            }
    }
}

// Radius of a lumpy round outline (rock, crown of a tree) at angle `a`.
double lumpy_radius(double r, double a, int seed, double lumpiness)
{
    const double n = value_noise(2.0 + 1.6 * std::cos(a), 2.0 + 1.6 * std::sin(a), seed);
    return r * (1 - lumpiness / 2 + lumpiness * n);
}

// A lumpy dome lit from the top left: a rock or the crown of a tree.
struct Dome {
    double x, y, r;
    int base;          // mid-tone colour
    double lumpiness;  // how far the outline strays from a circle
    double grain;      // strength of the fine mottling of the surface
    int edge;          // outline colour
};

void lumpy_dome(BITMAP *layer, DarkField &shadow, const Dome &d, int seed)
{
    const int reach = static_cast<int>(d.r * 1.5) + 6;
    const int x0 = static_cast<int>(d.x), y0 = static_cast<int>(d.y);
    for (int y = y0 - reach; y <= y0 + reach; y++)
        for (int x = x0 - reach; x <= x0 + reach; x++) {
            // The shadow falls to the bottom right.
            const double sx = x - d.x - d.r * 0.35, sy = y - d.y - d.r * 0.3;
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

// Draws all shadows first and then all domes, so no shadow lies on a dome.
void place_domes(BITMAP *b, const std::vector<Dome> &domes, int seed)
{
    DarkField shadow;
    BITMAP *layer = create_bitmap(W, H);
    clear_to_color(layer, mask_colour());
    for (const Dome &d : domes)
        lumpy_dome(layer, shadow, d, seed++);
    shadow.apply(b);
    masked_blit(layer, b, 0, 0, 0, 0, W, H);
    destroy_bitmap(layer);
}

// True within `gap` pixels of any of `points`.
bool crowded(const std::vector<Pt> &points, double x, double y, double gap)
{
    for (const Pt &p : points)
        if (std::hypot(p.x - x, p.y - y) < gap)
            return true;
    return false;
}

// Scatters `count` domes, keeping clear of the HUD and of `avoid`.
template <typename Avoid, typename Draw>
void scatter(Rng &rng, int count, int x1, int y1, int x2, int y2, double margin, Avoid avoid,
             Draw draw)
{
    for (int placed = 0, tries = 0; placed < count && tries < count * 40; tries++) {
        const double x = rng.range(x1, x2), y = rng.range(y1, y2);
        if (near_hud(x, y, margin) || avoid(x, y))
            continue;
        draw(x, y);
        placed++;
    }
}

// A shell crater lit from the top left: a bowl whose lower-right wall
// catches the light, a raised rim, and scorched specks thrown around it.
void crater(BITMAP *b, double cx, double cy, double r, int seed)
{
    const int reach = static_cast<int>(r * 2.2);
    for (int y = static_cast<int>(cy) - reach; y <= cy + reach; y++)
        for (int x = static_cast<int>(cx) - reach; x <= cx + reach; x++) {
            const double wob = 0.15 * (value_noise(x / 5.0, y / 5.0, seed) - 0.5);
            const double d = std::hypot(x - cx, y - cy) / r + wob;
            const double tilt = ((x - cx) + (y - cy)) / (r * 1.42);
            if (d < 1)
                darken_px(b, x, y, 0.8 + 0.2 * tilt * d - 0.1 * (1 - d));
            else if (d < 1.4)
                darken_px(b, x, y, 1.0 - 0.1 * tilt * std::sin((d - 1) / 0.4 * 3.1416));
            else if (d < 2.2 && hash01(x, y, seed) < 0.18 * (2.2 - d))
                darken_px(b, x, y, 0.72);
        }
}

}  // namespace

BITMAP *draw_desert()
{
    BITMAP *b = create_bitmap(W, H);
    const int sand_dark = rgb(196, 156, 98), sand_light = rgb(236, 208, 150);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double tone = fbm(x / 170.0, y / 170.0, 4, 11);
            const double warp = fbm(x / 230.0, y / 230.0, 3, 17) * 5.0;
            // Dunes: a gentle lit windward slope up to a crest, then a steep lee in shade.
            const double d = y / 78.0 + 0.55 * std::sin(x / 97.0 + warp) + warp * 0.45;
            const double f = d - std::floor(d);
            double light = f < 0.8 ? 0.93 + 0.13 * (f / 0.8) : 0.84 + 0.09 * ((f - 0.8) / 0.2);
            light += 0.018 * std::sin(x * 0.31 + y * 0.85 + warp * 5);   // wind ripples
            light += 0.05 * (hash01(x, y, 5) - 0.5);                       // grain
            putpixel(b, x, y, shade(mix(sand_dark, sand_light, tone * 1.3 - 0.15), light));
        }

    Rng rng{20240611u};
    for (int i = 0; i < 4; i++) {
        const double r = rng.range(9, 20);
        const double x = rng.range(160, 600), y = rng.range(120, 440);
        crater(b, x, y, r, 40 + i);
    }

    DarkField dark;
    const Pt track1[4] = {{-30, 420}, {180, 300}, {380, 470}, {670, 240}};
    const Pt track2[4] = {{470, 510}, {600, 330}, {420, 160}, {670, 70}};
    const Pt track3[4] = {{-30, 170}, {120, 200}, {210, 120}, {250, -30}};
    tank_tracks(dark, track1, 22, 6, 0.16f);
    tank_tracks(dark, track2, 22, 6, 0.13f);
    tank_tracks(dark, track3, 22, 6, 0.10f);
    dark.apply(b);

    // Rocks in small clusters: one boulder with a few stones around it.
    std::vector<Pt> boulders;
    scatter(rng, 9, 20, 20, 620, 460, 30,
            [&](double x, double y) { return crowded(boulders, x, y, 90); },
            [&](double x, double y) { boulders.push_back({x, y}); });
    const int rock = rgb(150, 118, 92);
    std::vector<Dome> stones;
    for (const Pt &p : boulders) {
        const double r = rng.range(9, 16);
        stones.push_back({p.x, p.y, r, shade(rock, 0.9 + 0.2 * rng.unit()), 0.45, 0.5,
                          rgb(70, 52, 40)});
        for (int k = rng.range(2, 4); k > 0; k--) {
            const double a = rng.unit() * 6.283, dist = r + rng.range(6, 16);
            stones.push_back({p.x + std::cos(a) * dist, p.y + std::sin(a) * dist,
                              static_cast<double>(rng.range(3, 6)),
                              shade(rock, 0.85 + 0.25 * rng.unit()), 0.5, 0.4, rgb(80, 60, 46)});
        }
    }
    place_domes(b, stones, 300);

    // Dry scrub: small dark tufts.
    scatter(rng, 40, 0, 0, W - 1, H - 1, 14, [](double, double) { return false; },
            [&](double x, double y) {
                for (int k = 0; k < 14; k++) {
                    const int px = static_cast<int>(x) + rng.range(-3, 3);
                    const int py = static_cast<int>(y) + rng.range(-2, 2);
                    darken_px(b, px + 1, py + 1, 0.8);
                    putpixel(b, px, py, rgb(110 + rng.range(0, 20), 104, 58));
                }
            });
    return b;
}


namespace {

// Farmland is a patchwork of fields between wavy hedgerows: three
// boundaries across and two down.
double field_column_edge(int i, double y)
{
    const double base[] = {215, 440, 560};
    return base[i] + 12 * std::sin(y / 85.0 + i * 1.7);
}

double field_row_edge(int j, double x)
{
    const double base[] = {165, 330};
    return base[j] + 10 * std::sin(x / 105.0 + j * 2.3);
}

enum Crop { PASTURE, MEADOW, GREEN_ROWS, WHEAT, PLOUGHED };

// Rows of fields, top to bottom. The top-left ones hold the HUD, so they stay plain grass.
const Crop FIELDS[3][4] = {
    {PASTURE, MEADOW, WHEAT, GREEN_ROWS},
    {GREEN_ROWS, PASTURE, PLOUGHED, WHEAT},
    {WHEAT, PLOUGHED, GREEN_ROWS, PASTURE},
};

int field_colour(Crop crop, int x, int y, int cell)
{
    // Each field is ploughed or sown in its own direction.
    const double angle = hash01(cell, 3, 77) * 3.1416;
    const double across = x * std::cos(angle) + y * std::sin(angle);
    const double tone = fbm(x / 90.0, y / 90.0, 3, 60 + cell);
    const double grain = 0.07 * (hash01(x, y, 9) - 0.5);
    auto rows = [&](int a, int b, double period) {
        const double s = 0.5 + 0.5 * std::sin(across * 2 * 3.1416 / period);
        return shade(mix(a, b, s), 0.9 + 0.2 * tone + grain);
    };
    switch (crop) {
    case GREEN_ROWS:
        return rows(rgb(66, 116, 46), rgb(116, 166, 70), 7);
    case WHEAT:
        return rows(rgb(184, 152, 74), rgb(218, 190, 104), 5);
    case PLOUGHED:
        return rows(rgb(94, 68, 46), rgb(136, 102, 70), 6);
    case MEADOW:
        if (hash01(x, y, 31) > 0.992)
            return hash01(x, y, 32) > 0.5 ? rgb(250, 246, 226) : rgb(244, 214, 70);
        break;
    case PASTURE:
        break;
    }
    const double clumps = fbm(x / 7.0, y / 7.0, 2, 90 + cell);
    return shade(mix(rgb(80, 134, 54), rgb(118, 168, 74), tone), 0.92 + 0.16 * clumps + grain);
}

// Normalised distance to the nearest road centre line: below 1 is road.
struct RoadField {
    std::vector<float> v = std::vector<float>(W * H, 9.0f);
    void stamp_curve(const Pt curve[4], double half_width)
    {
        const int reach = static_cast<int>(half_width * 1.6) + 1;
        for (int i = 0; i <= 3000; i++) {
            const Pt p = bezier(curve, i / 3000.0);
            for (int y = static_cast<int>(p.y) - reach; y <= p.y + reach; y++)
                for (int x = static_cast<int>(p.x) - reach; x <= p.x + reach; x++)
                    if (x >= 0 && y >= 0 && x < W && y < H) {
                        const float d = static_cast<float>(std::hypot(x - p.x, y - p.y) / half_width);
                        v[y * W + x] = std::min(v[y * W + x], d);
                    }
        }
    }
    float at(int x, int y) const { return v[y * W + x]; }
};

}  // namespace

BITMAP *draw_grassland()
{
    BITMAP *b = create_bitmap(W, H);
    RoadField road;
    const Pt main_road[4] = {{-30, 380}, {200, 250}, {430, 450}, {670, 270}};
    const Pt lane[4] = {{418, 372}, {470, 260}, {520, 120}, {500, -30}};
    road.stamp_curve(main_road, 11);
    road.stamp_curve(lane, 6);

    DarkField hedge_shadow;
    std::vector<char> hedge(W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Edges 0-2 run down the map, 3-4 across it.
            int col = 0, row = 0, which = 0;
            double edge_dist = 99, along = 0;
            for (int k = 0; k < 5; k++) {
                const bool down = k < 3;
                const double e = down ? field_column_edge(k, y) : field_row_edge(k - 3, x);
                const double pos = down ? x : y;
                (down ? col : row) += pos > e;
                if (std::fabs(pos - e) < edge_dist) {
                    edge_dist = std::fabs(pos - e);
                    along = down ? y : x;
                    which = k;
                }
            }
            putpixel(b, x, y, field_colour(FIELDS[row][col], x, y, row * 4 + col));

            // Hedgerows along the field edges, with gaps, none across a road
            // or next to the HUD.
            const double width = 2.5 + 2.5 * value_noise(along / 9.0, which, 5);
            const bool gap = value_noise(along / 45.0, which, 6) < 0.28;
            if (edge_dist < width && !gap && road.at(x, y) > 1.4 && !near_hud(x, y, 6)) {
                hedge[y * W + x] = 1;
                const double leaf = fbm(x / 2.5, y / 2.5, 2, 12);
                putpixel(b, x, y, mix(rgb(30, 64, 26), rgb(78, 126, 52), leaf));
            }
        }
    // Hedges cast a short shadow to the bottom right, never onto themselves.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            for (int k = 1; hedge[y * W + x] && k <= 3; k++)
                if (x + k < W && y + k < H && !hedge[(y + k) * W + x + k])
                    hedge_shadow.mark(x + k, y + k, 0.3f);

    // Dirt roads: packed earth with two wheel ruts and a ragged grass verge.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const double d = road.at(x, y) + 0.25 * (value_noise(x / 3.0, y / 3.0, 8) - 0.5);
            if (d >= 1.15)
                continue;
            int c = shade(rgb(184, 156, 112), 0.93 + 0.12 * fbm(x / 6.0, y / 6.0, 2, 14));
            if (std::fabs(d - 0.5) < 0.12)
                c = shade(c, 0.84);
            if (d > 1.0)
                c = mix(getpixel(b, x, y), c, 0.5);
            putpixel(b, x, y, c);
        }
    hedge_shadow.apply(b);

    // A farm pond with a reedy bank.
    const double px = 300, py = 250;
    for (int y = 215; y < 290; y++)
        for (int x = 250; x < 360; x++) {
            const double a = std::atan2((y - py) / 22.0, (x - px) / 36.0);
            const double d = std::hypot((x - px) / 36.0, (y - py) / 22.0) /
                             (0.85 + 0.3 * value_noise(2 + std::cos(a), 2 + std::sin(a), 21));
            if (d < 0.86)
                putpixel(b, x, y,
                         shade(mix(rgb(40, 86, 120), rgb(92, 148, 176), (y - py + 22) / 44.0),
                               0.95 + 0.1 * value_noise(x / 6.0, y / 2.0, 22)));
            else if (d < 1.0)
                putpixel(b, x, y, mix(rgb(70, 84, 44), rgb(120, 112, 70), hash01(x, y, 23)));
        }

    // Trees along the hedges, a copse in the lower left and one in the right.
    Rng rng{77031u};
    std::vector<Pt> spots;
    auto clear_ground = [&](double x, double y) {
        return road.at(static_cast<int>(x), static_cast<int>(y)) < 2.0f ||
               std::hypot((x - px) / 50, (y - py) / 36) < 1 || crowded(spots, x, y, 16);
    };
    for (int tries = 0; tries < 400 && spots.size() < 30; tries++) {
        const int i = rng.range(0, 4);
        const double t = rng.range(10, 630);
        const Pt p = i < 3 ? Pt{field_column_edge(i, t), t} : Pt{t, field_row_edge(i - 3, t)};
        if (p.y < 470 && !near_hud(p.x, p.y, 22) && !clear_ground(p.x, p.y))
            spots.push_back(p);
    }
    const Pt copses[] = {{70, 430}, {600, 390}};
    for (const Pt &c : copses)
        for (int k = 0; k < 14; k++) {
            const double x = c.x + rng.range(-48, 48), y = c.y + rng.range(-30, 30);
            if (!clear_ground(x, y))
                spots.push_back({x, y});
        }
    std::vector<Dome> crowns;
    for (const Pt &p : spots)
        crowns.push_back({p.x, p.y, static_cast<double>(rng.range(8, 13)),
                          shade(rgb(58, 118, 46), 0.85 + 0.3 * rng.unit()), 0.35, 0.7,
                          rgb(22, 48, 20)});
    place_domes(b, crowns, 500);
    return b;
}

namespace {

// Sky colour at row y of the dusk behind the menus: night blue above, a
// burning orange glow at the horizon.
int dusk(int y)
{
    const int stops_y[] = {0, 170, 290, 350, 480};
    const int stops[][3] = {{8, 12, 34}, {36, 30, 80}, {120, 56, 86}, {236, 128, 62}, {250, 176, 90}};
    int i = 0;
    while (i < 3 && y > stops_y[i + 1])
        i++;
    const double t = static_cast<double>(y - stops_y[i]) / (stops_y[i + 1] - stops_y[i]);
    return mix(rgb(stops[i][0], stops[i][1], stops[i][2]),
               rgb(stops[i + 1][0], stops[i + 1][1], stops[i + 1][2]), t);
}

// A searchlight beam from (x, y) at angle `a` (radians, 0 = up), a soft
// cone `spread` radians wide.
void beam(BITMAP *b, double x0, double y0, double a, double spread)
{
    for (int y = 0; y < y0; y++)
        for (int x = 0; x < W; x++) {
            const double ang = std::atan2(x - x0, y0 - y) - a;
            const double edge = std::fabs(ang) / spread;
            if (edge < 1)
                blend_px(b, x, y, rgb(255, 244, 200), 0.16 * (1 - edge * edge) * (y / y0 + 0.3));
        }
}

// Silhouette of a tank seen from the side, facing right, wheels on `ground`.
void tank_silhouette(BITMAP *b, int x, int ground, int colour)
{
    const int hull[] = {x, ground - 14, x + 96, ground - 14, x + 110, ground - 26, x + 8, ground - 26};
    polygon(b, 4, hull, colour);
    rectfill(b, x + 2, ground - 14, x + 104, ground - 4, colour);
    for (int i = 0; i < 7; i++)
        circlefill(b, x + 10 + i * 15, ground - 6, 6, colour);
    const int turret[] = {x + 30, ground - 26, x + 80, ground - 26, x + 72, ground - 42, x + 40, ground - 42};
    polygon(b, 4, turret, colour);
    rectfill(b, x + 78, ground - 37, x + 140, ground - 33, colour);
    rectfill(b, x + 134, ground - 38, x + 142, ground - 32, colour);
}

// A missile standing ready above its silo.
void missile_silhouette(BITMAP *b, int cx, int ground, int colour)
{
    rectfill(b, cx - 30, ground - 16, cx + 30, ground, colour);          // silo head
    rectfill(b, cx - 8, ground - 130, cx + 8, ground - 16, colour);      // body
    const int nose[] = {cx - 8, ground - 130, cx + 8, ground - 130, cx, ground - 156};
    polygon(b, 3, nose, colour);
    const int fins[] = {cx - 8, ground - 50, cx - 20, ground - 20, cx + 20, ground - 20, cx + 8, ground - 50};
    polygon(b, 4, fins, colour);
    // Gantry beside it.
    for (int y = ground - 140; y < ground - 16; y += 12) {
        line(b, cx + 18, y, cx + 30, y + 12, colour);
        line(b, cx + 30, y, cx + 18, y + 12, colour);
    }
    vline(b, cx + 18, ground - 140, ground, colour);
    vline(b, cx + 30, ground - 140, ground, colour);
}

}  // namespace

BITMAP *draw_title()
{
    BITMAP *b = create_bitmap(W, H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            putpixel(b, x, y, shade(dusk(y), 0.97 + 0.06 * hash01(x, y, 3)));

    Rng rng{99991u};
    for (int i = 0; i < 220; i++) {
        const int x = rng.range(0, W - 1), y = rng.range(0, 250);
        blend_px(b, x, y, rgb(255, 250, 230), (1 - y / 260.0) * (0.4 + 0.6 * rng.unit()));
    }
    // A pale moon over the right edge, which no menu covers.
    for (int y = 120; y < 200; y++)
        for (int x = 560; x < 640; x++) {
            const double d = std::hypot(x - 596, y - 160);
            if (d < 26)
                putpixel(b, x, y,
                         shade(rgb(246, 236, 206), 0.86 + 0.14 * fbm(x / 6.0, y / 6.0, 3, 4) -
                                                       0.2 * (x - 596 + 26) / 52.0 * (d / 26)));
            else if (d < 40)
                blend_px(b, x, y, rgb(255, 240, 200), 0.18 * (40 - d) / 14);
        }
    beam(b, 40, 470, 0.35, 0.06);
    beam(b, 610, 470, -0.45, 0.05);

    // Two ranges of hills, the nearer darker, then the plain.
    for (int x = 0; x < W; x++) {
        const int far_top = 320 + static_cast<int>(55 * fbm(x / 120.0, 0.5, 4, 70)) - 20;
        const int near_top = 370 + static_cast<int>(45 * fbm(x / 80.0, 3.5, 4, 71)) - 10;
        for (int y = far_top; y < H; y++)
            putpixel(b, x, y, mix(rgb(84, 44, 76), dusk(y), 0.25));
        for (int y = near_top; y < H; y++)
            putpixel(b, x, y, mix(rgb(40, 22, 40), rgb(22, 14, 24), (y - near_top) / 80.0));
    }
    const int dark = rgb(14, 8, 16);
    tank_silhouette(b, 14, 458, dark);
    missile_silhouette(b, 600, 458, dark);
    rectfill(b, 0, 458, W - 1, H - 1, dark);

    // The game's name, across the top where no menu panel reaches.
    const TextStyle name = {6, rgb(255, 240, 150), rgb(236, 100, 20), rgb(36, 12, 4), 3,
                            rgb(0, 0, 0), 5, 5, true};
    fancy_text_centre(b, W / 2, 22, "SILO BUSTER", name);
    return b;
}
