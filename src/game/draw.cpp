#include "draw.h"

#include <cstring>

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
    return true;
}

void clear_frame(BITMAP *frame)
{
    // The library clears pixel by pixel; colour 0, which clear_bitmap uses,
    // is zero bytes in every depth of a memory bitmap, so whole rows can be
    // set at once.
    if (!is_memory_bitmap(frame)) {
        clear_bitmap(frame);
        return;
    }
    const int bytes_per_pixel = (bitmap_color_depth(frame) + 7) / 8;
    const int width = frame->cr - frame->cl;
    if (width <= 0)
        return;
    for (int y = frame->ct; y < frame->cb; y++)
        std::memset(frame->line[y] + frame->cl * bytes_per_pixel, 0, static_cast<std::size_t>(width) * bytes_per_pixel);
}
