// The three masked sprites: the player's tank, the silo and the menu cursor.
#include "art.h"
#include "paint.h"

#include <algorithm>
#include <cmath>

static BITMAP *masked_canvas(int w, int h)
{
    BITMAP *b = create_bitmap(w, h);
    clear_to_color(b, mask_colour());
    return b;
}

// Steel blue reads against both sand and grass.
static const int TANK_STEEL[3] = {78, 104, 132};

static int steel(double f)
{
    return rgb(static_cast<int>(TANK_STEEL[0] * f), static_cast<int>(TANK_STEEL[1] * f),
               static_cast<int>(TANK_STEEL[2] * f));
}

static void draw_tread(BITMAP *b, int x1, int x2, int y1, int y2)
{
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) {
            // Rounded ends where the track wraps the wheels.
            const bool corner = (y == y1 || y == y2) && (x == x1 || x == x2);
            if (corner)
                continue;
            int c = rgb(44, 44, 46);
            if ((y - y1) % 3 == 0)
                c = rgb(86, 86, 90);  // track link
            else if (x == x1 || x == x2)
                c = rgb(30, 30, 32);
            if (x == x1 + 1 && (y - y1) % 3 != 0)
                c = rgb(62, 62, 66);  // light catches the outer rim
            putpixel(b, x, y, c);
        }
}

BITMAP *draw_tank()
{
    BITMAP *b = masked_canvas(48, 48);
    // Everything is symmetric about x = 23.5 and the hull about y = 23.5, so
    // rotate_sprite turns the tank about the middle of its body.
    draw_tread(b, 6, 14, 5, 42);
    draw_tread(b, 33, 41, 5, 42);

    // Hull with a chamfered nose and a bevel lit from the top left.
    for (int y = 7; y <= 40; y++)
        for (int x = 12; x <= 35; x++) {
            const int dx = std::min(x - 12, 35 - x);
            if (y - 7 + dx < 3 || 40 - y + dx < 1)
                continue;
            double f = 1.0;
            if (x <= 13 || y <= 8)
                f = 1.35;
            else if (x >= 34 || y >= 39)
                f = 0.7;
            putpixel(b, x, y, steel(f));
        }
    // Engine deck grille at the rear.
    for (int y = 33; y <= 37; y += 2)
        hline(b, 16, y, 31, steel(0.55));
    // Exhausts on the rear corners, headlights on the front ones.
    rectfill(b, 14, 38, 16, 39, rgb(40, 36, 34));
    rectfill(b, 31, 38, 33, 39, rgb(40, 36, 34));
    rectfill(b, 14, 9, 15, 10, rgb(255, 232, 140));
    rectfill(b, 32, 9, 33, 10, rgb(255, 232, 140));

    // Turret: a lit dome.
    const double tcx = 23.5, tcy = 22.5, tr = 8.6;
    for (int y = 13; y <= 32; y++)
        for (int x = 14; x <= 33; x++) {
            const double d = std::hypot(x - tcx, y - tcy);
            if (d <= tr)
                putpixel(b, x, y, steel(0.95 * dome_light(x, y, tcx, tcy, tr + 1)));
            else if (d <= tr + 1.2)
                putpixel(b, x, y, rgb(20, 24, 30));
        }
    // Commander's hatch.
    circlefill(b, 20, 26, 2, steel(0.55));
    putpixel(b, 19, 25, steel(1.3));

    // Barrel with a muzzle brake: the nose.
    for (int y = 3; y <= 14; y++) {
        putpixel(b, 22, y, steel(1.35));
        putpixel(b, 23, y, steel(1.05));
        putpixel(b, 24, y, steel(0.85));
        putpixel(b, 25, y, steel(0.6));
    }
    rectfill(b, 21, 1, 26, 4, steel(0.7));
    hline(b, 21, 1, 26, steel(1.2));
    rectfill(b, 23, 1, 24, 2, rgb(18, 18, 20));  // bore

    ink_edges(b, rgb(16, 18, 22));
    return b;
}

BITMAP *draw_block()
{
    BITMAP *b = masked_canvas(40, 40);
    const double c = 19.5;
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 40; y++)
        for (int x = 0; x < 40; x++) {
            const double d = std::hypot(x - c, y - c);
            if (d > 19.0)
                continue;
            const double ang = std::atan2(y - c, x - c);
            int col;
            if (d > 13.6) {
                // Hazard ring: slanted yellow and black segments.
                const int seg = static_cast<int>(std::floor((ang + pi) / (2 * pi) * 14 + d * 0.12));
                col = seg % 2 ? rgb(26, 24, 22) : rgb(246, 196, 34);
                if (d > 17.8)
                    col = shade(col, 0.8);
            } else if (d > 10.6) {
                // Concrete collar, lit from the top left, with bolts.
                const double lit = 1.0 - 0.25 * ((x - c) + (y - c)) / 13.0;
                col = shade(rgb(168, 166, 158), lit);
                const int bolt = static_cast<int>(std::floor((ang + pi) / (2 * pi) * 8 * 4));
                if (bolt % 4 == 0 && d > 11.6 && d < 12.8)
                    col = rgb(70, 70, 68);
            } else {
                col = rgb(22, 20, 20);  // the open shaft
            }
            putpixel(b, x, y, col);
        }
    // The warhead seen from above: fins in a cross, then the red nose cone.
    for (int i = -9; i <= 9; i++) {
        putpixel(b, 19 + (i > 0), 19 + i, rgb(110, 112, 116));
        putpixel(b, 19 + i, 19 + (i > 0), rgb(110, 112, 116));
    }
    for (int y = 11; y <= 28; y++)
        for (int x = 11; x <= 28; x++) {
            const double d = std::hypot(x - c, y - c);
            if (d <= 7.2)
                putpixel(b, x, y, shade(rgb(214, 40, 32), dome_light(x, y, c, c, 8.0)));
        }
    rectfill(b, 17, 17, 18, 18, rgb(255, 226, 210));  // glint on the tip
    ink_edges(b, rgb(14, 12, 12));
    return b;
}

BITMAP *draw_rad()
{
    BITMAP *b = masked_canvas(40, 24);
    const double mid = 11.5;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 40; x++) {
            const double off = std::fabs(y - mid);
            const bool shaft = x >= 1 && x <= 20 && off <= 4.5;
            const bool head = x >= 17 && x <= 38 && off <= 10.8 * (38.5 - x) / 21.5;
            if (!shaft && !head)
                continue;
            int col = mix(rgb(255, 232, 110), rgb(232, 120, 16), y / 23.0);
            if (y < mid && off > (head && x > 20 ? 0 : 2.5))
                col = mix(col, rgb(255, 255, 255), 0.25);
            putpixel(b, x, y, col);
        }
    ink_edges(b, rgb(48, 22, 4));
    return b;
}
