// Menu and HUD panels: gunmetal plates with amber lettering, framed like
// the instrument panels of a tank.
#include "art.h"
#include "paint.h"
#include "rules.h"

#include <cmath>
#include <cstdio>

namespace {

struct Plate {
    int face, light, dark, edge;
};

Plate gunmetal()
{
    return {rgb(50, 57, 66), rgb(104, 114, 126), rgb(28, 31, 37), rgb(10, 11, 13)};
}

// Sunken wells behind text and pictures.
Plate well()
{
    return {rgb(26, 30, 36), rgb(16, 18, 22), rgb(78, 86, 96), rgb(8, 9, 11)};
}

int amber()
{
    return rgb(250, 200, 70);
}

int pale()
{
    return rgb(232, 228, 214);
}

void plate(BITMAP *b, int x1, int y1, int x2, int y2, const Plate &p, int bevel)
{
    bevel_box(b, x1, y1, x2, y2, p.face, p.light, p.dark, p.edge, bevel);
}

// A gunmetal plate filling the whole bitmap, with a rivet in each corner.
void riveted_plate(BITMAP *b, int inset)
{
    plate(b, 0, 0, b->w - 1, b->h - 1, gunmetal(), 2);
    const int r = rgb(120, 128, 138);
    rivet(b, inset, inset, r);
    rivet(b, b->w - 1 - inset, inset, r);
    rivet(b, inset, b->h - 1 - inset, r);
    rivet(b, b->w - 1 - inset, b->h - 1 - inset, r);
}

TextStyle heading_style()
{
    return {3, rgb(255, 236, 140), rgb(236, 128, 24), rgb(30, 14, 4), 1, rgb(0, 0, 0), 2, 2, false};
}

// A panel heading with a one-line hint under it and a stripe of warning
// paint to close the heading off.
void heading(BITMAP *b, int y, const char *title, const char *hint)
{
    fancy_text_centre(b, b->w / 2, y, title, heading_style());
    plain_text(b, b->w / 2 - text_w(hint, 1) / 2, y + 34, hint, 1, pale(), rgb(0, 0, 0));
    const int sy = y + 52;
    plate(b, 14, sy, b->w - 15, sy + 5, well(), 0);
    hazard_stripes(b, 15, sy + 1, b->w - 16, sy + 4, 4);
}

// A big button: a raised plate with warning-striped end caps and its label
// centred in amber.
void button(BITMAP *b, int x1, int y1, int x2, int y2, const char *label)
{
    plate(b, x1, y1, x2, y2, gunmetal(), 2);
    hazard_stripes(b, x1 + 4, y1 + 4, x1 + 18, y2 - 4, 4);
    hazard_stripes(b, x2 - 18, y1 + 4, x2 - 4, y2 - 4, 4);
    rect(b, x1 + 3, y1 + 3, x1 + 19, y2 - 3, rgb(10, 11, 13));
    rect(b, x2 - 19, y1 + 3, x2 - 3, y2 - 3, rgb(10, 11, 13));
    const int tx = (x1 + x2 + 1) / 2 - text_w(label, 2) / 2;
    plain_text(b, tx, (y1 + y2 + 1) / 2 - 8, label, 2, amber(), rgb(0, 0, 0));
}

// A small dark HUD plate; the game writes white text on it.
BITMAP *hud_plate(int w, int h)
{
    BITMAP *b = create_bitmap(w, h);
    plate(b, 0, 0, w - 1, h - 1, gunmetal(), 1);
    plate(b, 3, 3, w - 4, h - 4, {rgb(16, 19, 24), rgb(10, 11, 14), rgb(54, 60, 70), rgb(6, 7, 8)}, 1);
    return b;
}

void padlock(BITMAP *b, int cx, int cy, int colour)
{
    const int dim = shade(colour, 0.55);
    arc(b, cx, cy - 4, itofix(0), itofix(128), 6, colour);
    arc(b, cx, cy - 4, itofix(0), itofix(128), 5, colour);
    vline(b, cx - 6, cy - 4, cy, colour);
    vline(b, cx - 5, cy - 4, cy, colour);
    vline(b, cx + 6, cy - 4, cy, colour);
    vline(b, cx + 5, cy - 4, cy, colour);
    rectfill(b, cx - 9, cy, cx + 9, cy + 12, colour);
    rect(b, cx - 9, cy, cx + 9, cy + 12, dim);
    circlefill(b, cx, cy + 5, 2, dim);
    vline(b, cx, cy + 5, cy + 9, dim);
}

// One cell of the battlefield menu; `mini_src` is null for a locked cell.
void field_cell(BITMAP *b, int x1, int y1, int x2, int y2, BITMAP *mini_src, const char *name, const char *kind)
{
    plate(b, x1, y1, x2, y2, well(), 1);
    const int mx = x1 + 4, my = y1 + 4, mw = 64, mh = 48;
    rect(b, mx - 1, my - 1, mx + mw, my + mh, rgb(8, 9, 11));
    if (mini_src) {
        shrink_into(mini_src, b, mx, my, mw, mh);
        plain_text(b, mx + mw + 6, y1 + 8, name, 2, amber(), rgb(0, 0, 0));
        plain_text(b, mx + mw + 6, y1 + 32, kind, 1, pale(), -1);
        return;
    }
    // Locked: a dull hatched blank with a padlock, greyed lettering.
    for (int y = my; y < my + mh; y++)
        for (int x = mx; x < mx + mw; x++)
            putpixel(b, x, y, (x + y) % 6 < 2 ? rgb(58, 60, 64) : rgb(38, 40, 44));
    padlock(b, mx + mw / 2, my + mh / 2 - 6, rgb(124, 126, 130));
    plain_text(b, mx + mw + 6, y1 + 8, name, 2, rgb(96, 98, 104), -1);
    plain_text(b, mx + mw + 6, y1 + 32, kind, 1, rgb(110, 112, 118), -1);
}

// One entry of the stage menu: stage name and its rule.
void stage_entry(BITMAP *b, int x1, int y1, int x2, int y2, const char *name, const char *rule)
{
    plate(b, x1, y1, x2, y2, well(), 1);
    plain_text(b, x1 + 10, y1 + 5, name, 2, amber(), rgb(0, 0, 0));
    plain_text(b, x1 + 10, y1 + 25, rule, 1, pale(), -1);
}

}  // namespace

BITMAP *draw_score_block()
{
    return hud_plate(112, 32);
}

BITMAP *draw_timer_block()
{
    return hud_plate(48, 32);
}

BITMAP *draw_start()
{
    BITMAP *b = create_bitmap(300, 130);
    clear_to_color(b, mask_colour());
    // The cursors sit at window rows 220 and 305; the panel is drawn at y 220.
    button(b, 0, 0, 299, 24, "START");
    button(b, 0, 85, 299, 109, "EXIT");
    return b;
}

BITMAP *draw_sub_1(BITMAP *dunes, BITMAP *farms)
{
    BITMAP *b = create_bitmap(420, 250);
    riveted_plate(b, 6);
    heading(b, 14, "BATTLEFIELD", "Choose the ground to fight on");
    // Cells sit where the game puts the cursor: x 15-170 and 235-390,
    // y 90-145 and 162-215 of the panel.
    field_cell(b, 15, 90, 170, 145, dunes, "DUNES", "Desert");
    field_cell(b, 235, 90, 390, 145, farms, "FARMS", "Grassland");
    field_cell(b, 15, 162, 170, 215, nullptr, "-----", "Locked");
    field_cell(b, 235, 162, 390, 215, nullptr, "-----", "Locked");
    return b;
}

BITMAP *draw_sub_2()
{
    BITMAP *b = create_bitmap(360, 240);
    riveted_plate(b, 6);
    heading(b, 28, "GAME TYPE", "Pick your mission");
    stage_entry(b, 47, 121, 352, 159, "STAGE 1", "Ten hits against the clock");
    char stage_2_rule[32];
    std::snprintf(stage_2_rule, sizeof stage_2_rule, "Most hits in %d seconds", STAGE_2_SECONDS);
    stage_entry(b, 6, 201, 352, 237, "STAGE 2", stage_2_rule);
    // The cursor for stage 1 is drawn before this panel, at panel x 0-44,
    // y 126-158: cut a framed notch there so it shows through.
    rectfill(b, 0, 124, 45, 160, rgb(10, 11, 13));
    rectfill(b, 0, 126, 44, 158, mask_colour());
    return b;
}

BITMAP *draw_game_win()
{
    BITMAP *b = create_bitmap(370, 90);
    // Light face: the game writes its black result lines across the middle
    // (panel rows 28-60). The frame stays mid-grey there, as the right edge
    // lies under the text when the panel is drawn at x 130.
    bevel_box(b, 0, 0, 369, 89, rgb(230, 226, 212), rgb(250, 248, 240), rgb(182, 178, 166), rgb(140, 136, 126), 2);
    plate(b, 3, 3, 366, 21, gunmetal(), 1);
    const char *title = "MISSION REPORT";
    plain_text(b, 185 - text_w(title, 1) / 2, 9, title, 1, amber(), rgb(0, 0, 0));
    rect(b, 3, 72, 366, 86, rgb(10, 11, 13));
    hazard_stripes(b, 4, 73, 365, 85, 6);
    // A medal left of the text, in the strip no text reaches.
    const int cx = 16, cy = 44;
    rectfill(b, cx - 5, 26, cx + 5, 38, rgb(170, 32, 36));
    rectfill(b, cx - 1, 26, cx + 1, 38, rgb(240, 240, 236));
    circlefill(b, cx, cy + 4, 9, rgb(120, 80, 10));
    for (int y = cy - 5; y <= cy + 13; y++)
        for (int x = cx - 9; x <= cx + 9; x++)
            if (std::hypot(x - cx, y - cy - 4) <= 8)
                putpixel(b, x, y, shade(rgb(240, 186, 50), dome_light(x, y, cx, cy + 4, 9)));
    return b;
}
