// The menus' backdrop: a dusk sky with searchlights over the silhouettes
// of a tank and missiles.
#include "art.h"
#include "scenery.h"

#include <cmath>

namespace {

// Sky colour at row y of the dusk behind the menus: night blue above, a
// burning orange glow at the horizon.
int dusk(int y)
{
    const int stops_y[] = {0, 170, 290, 350, H};
    const int stops[][3] = {{8, 12, 34}, {36, 30, 80}, {120, 56, 86}, {236, 128, 62}, {250, 176, 90}};
    int i = 0;
    while (i < 3 && y > stops_y[i + 1])
        i++;
    const double t = static_cast<double>(y - stops_y[i]) / (stops_y[i + 1] - stops_y[i]);
    return mix(rgb(stops[i][0], stops[i][1], stops[i][2]), rgb(stops[i + 1][0], stops[i + 1][1], stops[i + 1][2]), t);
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
    rectfill(b, cx - 30, ground - 16, cx + 30, ground, colour);      // silo head
    rectfill(b, cx - 8, ground - 130, cx + 8, ground - 16, colour);  // body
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
        for (int x = 560; x < W; x++) {
            const double d = std::hypot(x - 596, y - 160);
            if (d < 26)
                putpixel(b, x, y,
                         shade(rgb(246, 236, 206),
                               0.86 + 0.14 * fbm(x / 6.0, y / 6.0, 3, 4) - 0.2 * (x - 596 + 26) / 52.0 * (d / 26)));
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
    const TextStyle name = {6, rgb(255, 240, 150), rgb(236, 100, 20), rgb(36, 12, 4), 3, rgb(0, 0, 0), 5, 5, true};
    fancy_text_centre(b, W / 2, 22, "SILO BUSTER", name);
    return b;
}
