// Reference pictures for the real-window tests, made by Allegro itself with
// no display: the datafile's bitmaps as 24-bit BMP files, and the built-in
// font's glyphs as rows of '#' and '.'.
//
//   e2e_probe bitmaps FILE.dat OUTDIR   writes OUTDIR/<index>.bmp per bitmap object
//   e2e_probe text STRING               prints the 8 rows of STRING in `font`
//   e2e_probe sample FILE.dat INDEX     prints "rate bits channels frames" on
//                                       one line, then the sample's data as
//                                       the library holds it (16 bit: unsigned)
//   e2e_probe output                    prints "rate period_frames periods": what
//                                       the game's ALSA output asks for
//
// Never installs the timer: nothing here needs one, and without a system
// driver it would have no thread to run on.
#include <allegro.h>

#include "alsa_output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int dump_bitmaps(const char *datafile, const char *outdir)
{
    set_color_depth(16);
    set_color_conversion(COLORCONV_NONE);
    DATAFILE *d = load_datafile(datafile);
    if (!d) {
        std::fprintf(stderr, "e2e_probe: cannot load %s\n", datafile);
        return 1;
    }
    for (int i = 0; d[i].type != DAT_END; i++) {
        if (d[i].type != DAT_BITMAP)
            continue;
        BITMAP *b = static_cast<BITMAP *>(d[i].dat);
        // Widen to 24 bits with the library's own colour scaling, so the
        // mask colour stays exactly (255, 0, 255).
        BITMAP *wide = create_bitmap_ex(24, b->w, b->h);
        for (int y = 0; y < b->h; y++) {
            for (int x = 0; x < b->w; x++) {
                int c = getpixel(b, x, y);
                int depth = bitmap_color_depth(b);
                putpixel(wide, x, y,
                         makecol_depth(24, getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)));
            }
        }
        std::string path = std::string(outdir) + "/" + std::to_string(i) + ".bmp";
        if (save_bmp(path.c_str(), wide, nullptr) != 0) {
            std::fprintf(stderr, "e2e_probe: cannot write %s\n", path.c_str());
            return 1;
        }
        destroy_bitmap(wide);
    }
    return 0;
}

static int print_text(const char *text)
{
    int w = text_length(font, text);
    int h = text_height(font);
    BITMAP *b = create_bitmap_ex(8, w > 0 ? w : 1, h);
    clear_to_color(b, 0);
    textout_ex(b, font, text, 0, 0, 1, -1);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++)
            std::putchar(getpixel(b, x, y) ? '#' : '.');
        std::putchar('\n');
    }
    destroy_bitmap(b);
    return 0;
}

static int dump_sample(const char *datafile, int index)
{
    DATAFILE *d = load_datafile(datafile);
    if (!d) {
        std::fprintf(stderr, "e2e_probe: cannot load %s\n", datafile);
        return 1;
    }
    for (int i = 0; i < index; i++) {
        if (d[i].type == DAT_END)
            return 1;
    }
    if (d[index].type != DAT_SAMPLE) {
        std::fprintf(stderr, "e2e_probe: object %d of %s is not a sample\n", index, datafile);
        return 1;
    }
    const SAMPLE *s = static_cast<const SAMPLE *>(d[index].dat);
    const int channels = s->stereo ? 2 : 1;
    std::printf("%d %d %d %lu\n", s->freq, s->bits, channels, s->len);
    std::fwrite(s->data, s->bits / 8 * channels, s->len, stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char *argv[])
{
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "e2e_probe: cannot start Allegro\n");
        return 1;
    }
    if (argc == 4 && std::strcmp(argv[1], "bitmaps") == 0)
        return dump_bitmaps(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "text") == 0)
        return print_text(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "sample") == 0)
        return dump_sample(argv[2], std::atoi(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "output") == 0) {
        std::printf("%u %lu %u\n", ALSA_OUTPUT_RATE, ALSA_OUTPUT_PERIOD_FRAMES, ALSA_OUTPUT_PERIODS);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: e2e_probe bitmaps FILE.dat OUTDIR | e2e_probe text STRING | e2e_probe sample "
                         "FILE.dat INDEX | e2e_probe output\n");
    return 2;
}
END_OF_MAIN()
