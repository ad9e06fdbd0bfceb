// The game's own frames, drawn headless by its own drawing code for a state
// given on a line, to judge a frame another build showed (the web page's
// canvas) at every pixel.
//
//   e2e_frames compare DATA_DIR FRAME.rgb < STATES
//   e2e_frames draw DATA_DIR OUT.bmp < STATE
//
// FRAME.rgb is a whole frame as a window or canvas showed it: WINDOW_W x
// WINDOW_H pixels of 8-bit red, green and blue. A state is one line:
//
//   menu MODE CHOICE
//   play BACKGROUND STAGE SCORE TIME ANGLE TANK_X TANK_Y BLOCK_X BLOCK_Y
//   end BACKGROUND STAGE SCORE TIME
//
// where any of the play line's places may be a range A..B. `compare` answers
// each line with the number of pixels that differ, the box "x0 y0 x1 y1"
// around them (or "-"), and the places it drew: those of the fewest
// differences when a range was given. Pixels are compared in the frame's 16
// bits, each channel of FRAME cut to its top 5, 6 and 5 bits, which a 5-6-5
// frame widened to 8 bits keeps. `draw` writes the first state's frame as a
// 24-bit BMP, for a person to look at.
#include "draw.h"
#include "headless.h"
#include "loop.h"
#include "play.h"
#include "state.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Range {
    int from, to;
};

bool parse_range(const std::string &word, Range &r)
{
    const char *s = word.c_str();
    char *end = nullptr;
    r.from = static_cast<int>(std::strtol(s, &end, 10));
    if (end == s)
        return false;
    r.to = r.from;
    if (std::strncmp(end, "..", 2) == 0) {
        const char *b = end + 2;
        r.to = static_cast<int>(std::strtol(b, &end, 10));
        if (end == b)
            return false;
    }
    return *end == '\0' && r.from <= r.to;
}

// A play or end state: the fields play_draw reads.
void set_play(GameState &g, int background, int stage, int win, int score, int time)
{
    g.mode = MODE_PLAY;
    g.background = background;
    g.stage = stage;
    g.win = win;
    g.collision = FLAG_CLEAR;
    g.runs = 0;  // picks the background, as a game's first pass does
    g.score = score;
    std::snprintf(g.score_number, sizeof g.score_number, "%i", score);
    g.g_time = time;
}

void draw_menu(GameState &g, int mode, int choice)
{
    g.mode = mode;
    g.choice = choice;
    screen_logic(g);  // with every key up it only puts the cursor at the choice
    clear_frame(g.buffer);
    screen_draw(g);
}

struct Difference {
    long count = 0;
    int x0 = WINDOW_W, y0 = WINDOW_H, x1 = -1, y1 = -1;
};

// `frame` holds the pixels in the buffer's own 16-bit layout.
Difference differ(BITMAP *drawn, const std::vector<unsigned short> &frame)
{
    Difference d;
    for (int y = 0; y < WINDOW_H; y++) {
        const unsigned short *row = reinterpret_cast<const unsigned short *>(drawn->line[y]);
        const unsigned short *want = &frame[static_cast<std::size_t>(y) * WINDOW_W];
        if (std::memcmp(row, want, WINDOW_W * sizeof *row) == 0)
            continue;
        for (int x = 0; x < WINDOW_W; x++) {
            if (row[x] == want[x])
                continue;
            d.count++;
            if (x < d.x0)
                d.x0 = x;
            if (y < d.y0)
                d.y0 = y;
            if (x > d.x1)
                d.x1 = x;
            if (y > d.y1)
                d.y1 = y;
        }
    }
    return d;
}

// A whole RGB frame's bytes.
bool read_frame(const char *path, std::vector<unsigned char> &rgb)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    rgb.resize(static_cast<std::size_t>(WINDOW_W) * WINDOW_H * 3);
    bool whole = std::fread(rgb.data(), 1, rgb.size(), f) == rgb.size() && std::fgetc(f) == EOF;
    std::fclose(f);
    return whole;
}

// The frame's pixels in the library's layout for 16 bits (known once the
// library is up), each channel cut to its top bits.
std::vector<unsigned short> in_buffer_layout(const std::vector<unsigned char> &rgb)
{
    std::vector<unsigned short> frame(rgb.size() / 3);
    for (std::size_t i = 0; i < frame.size(); i++)
        frame[i] = static_cast<unsigned short>((rgb[3 * i] >> 3) << _rgb_r_shift_16 |
                                               (rgb[3 * i + 1] >> 2) << _rgb_g_shift_16 |
                                               (rgb[3 * i + 2] >> 3) << _rgb_b_shift_16);
    return frame;
}

// One state line: drawn into g.buffer, each of its ranges' values tried;
// `visit` sees every drawing with the places drawn.
template <typename Visit>
std::string each_drawing(GameState &g, const std::string &line, Visit visit)
{
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    std::vector<Range> r(words.size());
    for (std::size_t i = 0; i < words.size(); i++) {
        if (!parse_range(words[i], r[i]))
            return "not a number or range: " + words[i];
    }
    auto single = [&](std::size_t i) { return r[i].from == r[i].to; };
    if (kind == "menu" && r.size() == 2 && single(0) && single(1)) {
        draw_menu(g, r[0].from, r[1].from);
        visit(std::string());
    } else if (kind == "end" && r.size() == 4 && single(0) && single(1) && single(2) && single(3)) {
        set_play(g, r[0].from, r[1].from, FLAG_SET, r[2].from, r[3].from);
        clear_frame(g.buffer);
        play_draw(g);
        visit(std::string());
    } else if (kind == "play" && r.size() == 9 && single(0) && single(1) && single(2) && single(3) && single(4)) {
        // The first drawing picks the background; the others keep it, as a
        // game's later passes do.
        set_play(g, r[0].from, r[1].from, FLAG_CLEAR, r[2].from, r[3].from);
        g.angle = r[4].from;
        for (g.tank_x = r[5].from; g.tank_x <= r[5].to; g.tank_x++)
            for (g.tank_y = r[6].from; g.tank_y <= r[6].to; g.tank_y++)
                for (g.block_x = r[7].from; g.block_x <= r[7].to; g.block_x++)
                    for (g.block_y = r[8].from; g.block_y <= r[8].to; g.block_y++) {
                        // From black, as a game's first frame follows a
                        // menu's cleared one.
                        clear_frame(g.buffer);
                        play_draw(g);
                        visit(std::to_string(g.tank_x) + " " + std::to_string(g.tank_y) + " " +
                              std::to_string(g.block_x) + " " + std::to_string(g.block_y));
                    }
    } else {
        return "not a state: " + line;
    }
    return std::string();
}

int usage()
{
    std::fprintf(stderr,
                 "usage: e2e_frames compare DATA_DIR FRAME.rgb < STATES | e2e_frames draw DATA_DIR OUT.bmp < STATE\n");
    return 2;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 4)
        return usage();
    const std::string command = argv[1];
    if (command != "compare" && command != "draw")
        return usage();
    // Read, and the picture's path made whole, before the library's start
    // enters the data folder.
    std::vector<unsigned char> rgb;
    if (command == "compare" && !read_frame(argv[3], rgb)) {
        std::fprintf(stderr, "e2e_frames: %s is not a %dx%d RGB frame\n", argv[3], WINDOW_W, WINDOW_H);
        return 1;
    }
    std::string picture = argv[3];
    char cwd[4096];
    if (picture[0] != '/' && getcwd(cwd, sizeof cwd))
        picture = std::string(cwd) + "/" + picture;
    GameState g;
    start_headless(g, argv[2]);
    const std::vector<unsigned short> frame = in_buffer_layout(rgb);

    for (std::string line; std::getline(std::cin, line);) {
        if (command == "draw") {
            std::string fault = each_drawing(g, line, [](const std::string &) {});
            if (!fault.empty() || save_bmp(picture.c_str(), g.buffer, nullptr) != 0) {
                std::fprintf(stderr, "e2e_frames: %s\n", fault.empty() ? "cannot write the picture" : fault.c_str());
                return 1;
            }
            return 0;
        }
        Difference best;
        std::string best_places;
        bool first = true;
        std::string fault = each_drawing(g, line, [&](const std::string &places) {
            Difference d = differ(g.buffer, frame);
            if (first || d.count < best.count) {
                best = d;
                best_places = places;
                first = false;
            }
        });
        if (!fault.empty()) {
            std::fprintf(stderr, "e2e_frames: %s\n", fault.c_str());
            return 1;
        }
        if (best.count == 0)
            std::printf("0 -");
        else
            std::printf("%ld %d %d %d %d", best.count, best.x0, best.y0, best.x1, best.y1);
        std::printf("%s%s\n", best_places.empty() ? "" : " ", best_places.c_str());
        std::fflush(stdout);
    }
    return 0;
}
