// The Dunes battlefield: sand dunes, with tank tracks, craters and rocks.
#include "art.h"
#include "scenery.h"

#include <cmath>

namespace {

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
                dark.mark(static_cast<int>(std::lround(p.x + nx * o)), static_cast<int>(std::lround(p.y + ny * o)),
                          cleat ? depth : depth * 0.45f);
            }
    }
}

// Scatters `count` domes, keeping clear of the HUD and of `avoid`.
template <typename Avoid, typename Draw>
void scatter(Rng &rng, int count, int x1, int y1, int x2, int y2, double margin, Avoid avoid, Draw draw)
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
                darken_px(b, x, y, 1.0 - 0.1 * tilt * std::sin((d - 1) / 0.4 * PI));
            else if (d < 2.2 && hash01(x, y, seed) < 0.18 * (2.2 - d))
                darken_px(b, x, y, 0.72);
        }
}

}  // namespace

BITMAP *draw_dunes()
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
            light += 0.018 * std::sin(x * 0.31 + y * 0.85 + warp * 5);  // wind ripples
            light += 0.05 * (hash01(x, y, 5) - 0.5);                    // grain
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
    const auto near_boulder = [&](double x, double y) { return crowded(boulders, x, y, 90); };
    const auto add_boulder = [&](double x, double y) { boulders.push_back({x, y}); };
    scatter(rng, 9, 20, 20, 620, 460, 30, near_boulder, add_boulder);
    const int rock = rgb(150, 118, 92);
    std::vector<Dome> stones;
    for (const Pt &p : boulders) {
        const double r = rng.range(9, 16);
        stones.push_back({p.x, p.y, r, shade(rock, 0.9 + 0.2 * rng.unit()), 0.45, 0.5, rgb(70, 52, 40)});
        for (int k = rng.range(2, 4); k > 0; k--) {
            const double a = rng.unit() * TURN, dist = r + rng.range(6, 16);
            stones.push_back({p.x + std::cos(a) * dist, p.y + std::sin(a) * dist, static_cast<double>(rng.range(3, 6)),
                              shade(rock, 0.85 + 0.25 * rng.unit()), 0.5, 0.4, rgb(80, 60, 46)});
        }
    }
    place_domes(b, stones, 300);

    // Dry scrub: small dark tufts.
    const auto anywhere = [](double, double) { return false; };
    const auto tuft = [&](double x, double y) {
        for (int k = 0; k < 14; k++) {
            const int px = static_cast<int>(x) + rng.range(-3, 3);
            const int py = static_cast<int>(y) + rng.range(-2, 2);
            darken_px(b, px + 1, py + 1, 0.8);
            putpixel(b, px, py, rgb(110 + rng.range(0, 20), 104, 58));
        }
    };
    scatter(rng, 40, 0, 0, W - 1, H - 1, 14, anywhere, tuft);
    return b;
}
