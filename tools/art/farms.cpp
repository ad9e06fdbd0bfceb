// The Farms battlefield: fields between hedgerows, roads and trees.
#include "art.h"
#include "scenery.h"

#include <cmath>

namespace {

// Farmland is a patchwork of fields between wavy hedgerows: three
// boundaries across and two down.
double field_column_edge(int i, double y)
{
    // Each boundary swings at most 12 pixels either side of its base. The closest pair, 440 and
    // 560, is 120 apart, so edges never cross and keep their left-to-right order. The i * 1.7
    // phase stops them from waving in step.
    const double base[] = {215, 440, 560};
    return base[i] + 12 * std::sin(y / 85.0 + i * 1.7);
}

double field_row_edge(int j, double x)
{
    // The same scheme down the map: 165 apart with a swing of 10, so the two rows of edges stay in
    // order.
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

// cell is row * 4 + col, 0 to 11. It seeds the direction and the noise, so two fields with the
// same crop still look different, and the same on every run.
int field_colour(Crop crop, int x, int y, int cell)
{
    // Each field is ploughed or sown in its own direction.
    const double angle = hash01(cell, 3, 77) * PI;
    // Position measured along the field's angle; pixels sharing a value lie on one furrow, so the
    // stripes run at right angles to it.
    const double across = x * std::cos(angle) + y * std::sin(angle);
    const double tone = fbm(x / 90.0, y / 90.0, 3, 60 + cell);
    const double grain = 0.07 * (hash01(x, y, 9) - 0.5);
    // Blends from a to b and back once every period pixels, then varies the brightness with the
    // slow tone and the fine grain.
    auto rows = [&](int a, int b, double period) {
        const double s = 0.5 + 0.5 * std::sin(across * 2 * PI / period);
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
        // Just under one pixel in a hundred becomes a flower. A second seed picks white or yellow,
        // independent of the first draw; the rest falls through to the pasture grass below.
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
    // Pixels that no curve reaches keep 9, which passes every "far from a road" test.
    std::vector<float> v = std::vector<float>(W * H, 9.0f);
    void stamp_curve(const Pt curve[4], double half_width)
    {
        // Covers distances out to 1.6 half widths, beyond the 1.4 that hedges are tested against.
        // For the main road, 11 * 1.6 gives 17, plus 1 makes 18 pixels.
        const int reach = static_cast<int>(half_width * 1.6) + 1;
        for (int i = 0; i <= 3000; i++) {
            const Pt p = bezier(curve, i / 3000.0);
            for (int y = static_cast<int>(p.y) - reach; y <= p.y + reach; y++)
                for (int x = static_cast<int>(p.x) - reach; x <= p.x + reach; x++)
                    if (x >= 0 && y >= 0 && x < W && y < H) {
                        const float d = static_cast<float>(std::hypot(x - p.x, y - p.y) / half_width);
                        // Keeping the minimum joins overlapping samples into one smooth band and
                        // merges the two roads where they meet, each scaled by its own width.
                        v[y * W + x] = std::min(v[y * W + x], d);
                    }
        }
    }
    float at(int x, int y) const { return v[y * W + x]; }
};

}  // namespace

// The passes build on each other: fields and hedges, then roads, then hedge shadows, pond and
// trees. The caller owns the returned bitmap.
BITMAP *draw_farms()
{
    BITMAP *b = create_bitmap(W, H);
    RoadField road;
    const Pt main_road[4] = {{-30, 380}, {200, 250}, {430, 450}, {670, 270}};
    const Pt lane[4] = {{418, 372}, {470, 260}, {520, 120}, {500, -30}};
    road.stamp_curve(main_road, 11);
    road.stamp_curve(lane, 6);

    // Only collected for now. Applying it before the road pass would let the earth colours cover
    // the shadows.
    DarkField hedge_shadow;
    std::vector<char> hedge(W * H, 0);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Edges 0-2 run down the map, 3-4 across it.
            int col = 0, row = 0, which = 0;
            double edge_dist = 99, along = 0;
            // Counting the edges already passed gives the field: x = 500, y = 100 lies beyond two
            // column edges and no row edge, so FIELDS[0][2], wheat. The same loop finds the
            // nearest edge for the hedge.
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
            // An integer second coordinate reads a single lattice row of the noise, so each edge
            // has its own pattern of gaps.
            const bool gap = value_noise(along / 45.0, which, 6) < 0.28;
            // Road paint reaches at most 1.275 once its ragged edge is counted, so 1.4 leaves a
            // strip of field between road and hedge.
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
            // The noise shifts the distance by up to 0.125 either way, which frays the edge and
            // makes the ruts wander.
            const double d = road.at(x, y) + 0.25 * (value_noise(x / 3.0, y / 3.0, 8) - 0.5);
            if (d >= 1.15)
                continue;
            int c = shade(rgb(184, 156, 112), 0.93 + 0.12 * fbm(x / 6.0, y / 6.0, 2, 14));
            // The distance has no sign, so one test gives a rut on both sides of the centre line,
            // about 4 to 7 pixels out on the main road.
            if (std::fabs(d - 0.5) < 0.12)
                c = shade(c, 0.84);
            if (d > 1.0)
                c = mix(getpixel(b, x, y), c, 0.5);
            putpixel(b, x, y, c);
        }
    hedge_shadow.apply(b);

    // A farm pond with a reedy bank.
    const double px = 300, py = 250;
    // The box holds the widest possible pond: 36 * 1.15 is about 41 pixels sideways and 22 * 1.15
    // about 25 up and down.
    for (int y = 215; y < 290; y++)
        for (int x = 250; x < 360; x++) {
            const double a = std::atan2((y - py) / 22.0, (x - px) / 36.0);
            // Sampling the noise around a circle gives the same wobble at both ends of the angle
            // range, so the bank closes without a seam.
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
    // True where a tree may not stand: near a road, in or around the pond, or too close to a spot
    // already taken.
    auto clear_ground = [&](double x, double y) {
        return road.at(static_cast<int>(x), static_cast<int>(y)) < 2.0f ||
               std::hypot((x - px) / 50, (y - py) / 36) < 1 || crowded(spots, x, y, 16);
    };
    // The limit on tries ends the loop even when too few places qualify.
    for (int tries = 0; tries < 400 && spots.size() < 30; tries++) {
        const int i = rng.range(0, 4);
        const double t = rng.range(10, 630);
        const Pt p = i < 3 ? Pt{field_column_edge(i, t), t} : Pt{t, field_row_edge(i - 3, t)};
        // t can reach 630 as a y value, so the height is tested before the road lookup.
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
    // Braced values are evaluated left to right, so the size is drawn before the tint and the
    // random sequence stays the same.
    std::vector<Dome> crowns;
    for (const Pt &p : spots)
        crowns.push_back({p.x, p.y, static_cast<double>(rng.range(8, 13)),
                          shade(rgb(58, 118, 46), 0.85 + 0.3 * rng.unit()), 0.35, 0.7, rgb(22, 48, 20)});
    place_domes(b, crowns, 500);
    return b;
}
