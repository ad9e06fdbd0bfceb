// Small painting kit shared by every picture the asset tool draws. All
// bitmaps are 32-bit memory bitmaps; colours are makecol() values of that depth.
#pragma once

#include <allegro.h>

#include <cstdint>

// Colour from components, each clamped to 0..255.
int rgb(int r, int g, int b);
// Linear blend: t = 0 gives a, t = 1 gives b.
int mix(int a, int b, double t);
// Every component multiplied by f.
int shade(int c, double f);
// The colour the game treats as see-through.
int mask_colour();

// Deterministic noise, the same on every run.
double hash01(int x, int y, int seed);
double value_noise(double x, double y, int seed);
// Sum of `octaves` value-noise layers, each twice as fine and half as strong; about 0..1.
double fbm(double x, double y, int octaves, int seed);

// A tiny fixed-seed generator for placing things.
struct Rng {
    std::uint32_t state;
    std::uint32_t next();
    // Uniform integer in lo..hi.
    int range(int lo, int hi);
    double unit();
};

// Multiplies the pixel at (x, y) by f; ignores pixels outside the bitmap.
void darken_px(BITMAP *b, int x, int y, double f);
// Blends `c` into the pixel at (x, y) with weight t.
void blend_px(BITMAP *b, int x, int y, int c, double t);

// Width in pixels of `text` in the built-in 8x8 font scaled by `scale`.
int text_w(const char *text, int scale);

struct TextStyle {
    int scale;                 // pixel size of one font dot
    int top, bottom;           // fill gradient from the top row to the bottom row
    int outline;               // colour around the letters
    int outline_w;             // its width in pixels (0 for none)
    int shadow;                // drop-shadow colour
    int shadow_dx, shadow_dy;  // shadow offset (0, 0 for none)
    bool bold;                 // strokes doubled one dot to the right
};
// Big lettering from the built-in font: shadow, outline, then a bevelled,
// gradient-filled face. (x, y) is the top-left of the face.
void fancy_text(BITMAP *b, int x, int y, const char *text, const TextStyle &s);
// fancy_text centred on column cx.
void fancy_text_centre(BITMAP *b, int cx, int y, const char *text, const TextStyle &s);
// Plain text in the font scaled by `scale`, no background, with an optional
// one-dot shadow (pass -1 for none).
void plain_text(BITMAP *b, int x, int y, const char *text, int scale, int colour, int shadow);

// A filled box with a 1-pixel dark edge and a bevel `bevel` pixels wide:
// light on the top and left, dark on the bottom and right.
void bevel_box(BITMAP *b, int x1, int y1, int x2, int y2, int face, int light, int dark, int edge, int bevel);
// A round rivet head centred at (x, y).
void rivet(BITMAP *b, int x, int y, int face);
// Diagonal yellow and black warning stripes filling the box.
void hazard_stripes(BITMAP *b, int x1, int y1, int x2, int y2, int stripe);
// Area-averaged shrink of all of `src` into the w x h box at (x, y) of `dst`.
void shrink_into(BITMAP *src, BITMAP *dst, int x, int y, int w, int h);
// Darkens every shape pixel that touches the mask colour to `ink`, giving
// a sprite a crisp outline that reads on any background.
void ink_edges(BITMAP *b, int ink);
// Lambert-style light factor for a dome of radius r centred at (cx, cy),
// lit from the top left; 1 at the rim's mid-tones.
double dome_light(double x, double y, double cx, double cy, double r);
