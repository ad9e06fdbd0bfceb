// Helpers shared by the full-window pictures (the two battlefields and the
// menu backdrop): their size, pi, the HUD's corner, shadow fields, curves
// and lumpy domes (rocks, crowns of trees).
#pragma once

#include "assets.h"
#include "paint.h"

#include <algorithm>
#include <vector>

const int W = WINDOW_W, H = WINDOW_H;

// Pi, and a full turn, as the pictures were first drawn with; truer values
// (or 2 * PI for the turn) would move pixels of the committed art.
const double PI = 3.1416;
const double TURN = 6.283;

// True within `margin` pixels of the HUD panels (score at the top left,
// timer at the top middle), where the ground is kept calm.
bool near_hud(double x, double y, double margin);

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

// The point at `t` (0..1) of a cubic Bezier curve.
Pt bezier(const Pt p[4], double t);

// A lumpy dome lit from the top left: a rock or the crown of a tree.
struct Dome {
    double x, y, r;
    int base;          // mid-tone colour
    double lumpiness;  // how far the outline strays from a circle
    double grain;      // strength of the fine mottling of the surface
    int edge;          // outline colour
};

// Draws all shadows first and then all domes, so no shadow lies on a dome.
void place_domes(BITMAP *b, const std::vector<Dome> &domes, int seed);

// True within `gap` pixels of any of `points`.
bool crowded(const std::vector<Pt> &points, double x, double y, double gap);
