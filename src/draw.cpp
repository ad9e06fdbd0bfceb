/*
 * Draws a picture by plain copy or masked, on a flag that is_opaque's pixel scan can supply.
 */
#include "draw.h"

void draw_full_window(BITMAP *buffer, BITMAP *picture, bool opaque)
{
    if (opaque)
        blit(picture, buffer, 0, 0, 0, 0, picture->w, picture->h);
    else
        draw_sprite(buffer, picture, 0, 0);
}

bool is_opaque(BITMAP *bmp)
{
    const int mask = bitmap_mask_color(bmp);
    for (int y = 0; y < bmp->h; y++) {
        for (int x = 0; x < bmp->w; x++) {
            if (getpixel(bmp, x, y) == mask)
                return false;
        }
    }
    // A bitmap without pixels also counts as opaque.
    return true;
}
