// Checks the committed datafiles against the asset sheet (types, sizes,
// see-through and opaque areas, text contrast, the chime) and that the asset
// tool still makes exactly these bytes.
#include "assets.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string DATA_DIR = SILO_DATA_DIR;

class Assets : public ::testing::Test {
protected:
    static DATAFILE *graphics;
    static DATAFILE *sounds;

    static void SetUpTestSuite()
    {
        // Headless: no screen, no timer, just the loaders and pixel access.
        static bool started = install_allegro(SYSTEM_NONE, &errno, atexit) == 0;
        ASSERT_TRUE(started);
        set_color_depth(16);
        graphics = load_datafile((DATA_DIR + "/graphics.dat").c_str());
        sounds = load_datafile((DATA_DIR + "/sounds.dat").c_str());
    }

    static void TearDownTestSuite()
    {
        if (graphics)
            unload_datafile(graphics);
        if (sounds)
            unload_datafile(sounds);
        graphics = sounds = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(nullptr, graphics) << "graphics.dat does not load";
        ASSERT_NE(nullptr, sounds) << "sounds.dat does not load";
    }

    static BITMAP *bitmap(int index) { return static_cast<BITMAP *>(graphics[index].dat); }
};

DATAFILE *Assets::graphics = nullptr;
DATAFILE *Assets::sounds = nullptr;

bool is_mask(BITMAP *b, int x, int y)
{
    return getpixel(b, x, y) == bitmap_mask_color(b);
}

// WCAG relative luminance of a 16-bit pixel.
double luminance(int c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(getr(c)) + 0.7152 * channel(getg(c)) + 0.0722 * channel(getb(c));
}

double contrast(double l1, double l2)
{
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

std::vector<char> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AssetFiles, AreStoredAsPlainDatafiles)
{
    // "slh." marks an uncompressed file, "ALL." the datafile inside it.
    for (const char *name : {"graphics.dat", "sounds.dat"}) {
        const std::vector<char> bytes = file_bytes(DATA_DIR + "/" + name);
        ASSERT_GE(bytes.size(), 8u) << name;
        EXPECT_EQ("slh.ALL.", std::string(bytes.begin(), bytes.begin() + 8)) << name;
    }
}

TEST_F(Assets, GraphicsHoldsTheTablesBitmapsInIndexOrder)
{
    ASSERT_EQ(GRAPHICS_OBJECTS, datafile_objects(graphics));
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        SCOPED_TRACE(o.name);
        ASSERT_EQ(DAT_BITMAP, graphics[o.index].type);
        BITMAP *b = bitmap(o.index);
        EXPECT_EQ(o.w, b->w);
        EXPECT_EQ(o.h, b->h);
        EXPECT_EQ(16, bitmap_color_depth(b));
        // The asset tool packs each object from "<name>.bmp".
        const std::string name = get_datafile_property(&graphics[o.index], DAT_NAME);
        std::string want = std::string(o.name) + "_BMP";
        for (char &c : want)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(want, name);
    }
}

TEST_F(Assets, SoundsHoldAFillerThenAShortCleanChime)
{
    ASSERT_EQ(SOUND_OBJECTS, datafile_objects(sounds));
    EXPECT_GT(sounds[OBJ_UNUSED_SOUND].size, 0);
    ASSERT_EQ(DAT_SAMPLE, sounds[OBJ_SELECT_SOUND].type);
    const SAMPLE *s = static_cast<SAMPLE *>(sounds[OBJ_SELECT_SOUND].dat);
    ASSERT_EQ(16, s->bits);
    ASSERT_FALSE(s->stereo);
    const double seconds = static_cast<double>(s->len) / s->freq;
    EXPECT_GE(seconds, 0.1);
    EXPECT_LE(seconds, 0.3);

    // Allegro keeps 16-bit samples unsigned, silence at 0x8000.
    const unsigned short *data = static_cast<const unsigned short *>(s->data);
    int peak = 0;
    for (unsigned long i = 0; i < s->len; i++)
        peak = std::max(peak, std::abs(data[i] - 0x8000));
    const double peak_db = 20 * std::log10(peak / 32768.0);
    EXPECT_GT(peak_db, -4.0);
    EXPECT_LT(peak_db, -2.0);
    // No click: the first and last millisecond stay near silence.
    const unsigned long edge = s->freq / 1000;
    for (unsigned long i = 0; i < edge; i++) {
        EXPECT_LT(std::abs(data[i] - 0x8000), 1000) << "sample " << i;
        EXPECT_LT(std::abs(data[s->len - 1 - i] - 0x8000), 1000) << "sample from end " << i;
    }
}

TEST_F(Assets, FullWindowPicturesHaveNoSeeThroughPixel)
{
    // Play frames are never cleared, and the title is the menus' backdrop.
    int full_window = 0;
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        if (o.see_through)
            continue;
        full_window++;
        BITMAP *b = bitmap(o.index);
        int holes = 0;
        for (int y = 0; y < b->h; y++)
            for (int x = 0; x < b->w; x++)
                holes += is_mask(b, x, y);
        EXPECT_EQ(0, holes) << o.name;
    }
    EXPECT_EQ(3, full_window);
}

TEST_F(Assets, GameTypePanelLeavesTheStageOneCursorVisible)
{
    // The panel is drawn over the cursor at panel x 0-44, y 126-158.
    BITMAP *b = bitmap(OBJ_SUB_2);
    for (int y = 126; y <= 158; y++)
        for (int x = 0; x <= 44; x++)
            ASSERT_TRUE(is_mask(b, x, y)) << "x " << x << " y " << y;
}

TEST_F(Assets, SpritesHaveMaskAllAroundTheirEdges)
{
    for (int index : {OBJ_BLOCK, OBJ_RAD, OBJ_TANK}) {
        BITMAP *b = bitmap(index);
        for (int x = 0; x < b->w; x++) {
            EXPECT_TRUE(is_mask(b, x, 0)) << "object " << index << " x " << x;
            EXPECT_TRUE(is_mask(b, x, b->h - 1)) << "object " << index << " x " << x;
        }
        for (int y = 0; y < b->h; y++) {
            EXPECT_TRUE(is_mask(b, 0, y)) << "object " << index << " y " << y;
            EXPECT_TRUE(is_mask(b, b->w - 1, y)) << "object " << index << " y " << y;
        }
    }
}

// Opaque pixels in row or column `line` of a sprite.
int opaque_across(BITMAP *b, int line, bool row)
{
    int n = 0;
    for (int i = 0; i < (row ? b->w : b->h); i++)
        n += !is_mask(b, row ? i : line, row ? line : i);
    return n;
}

TEST_F(Assets, TankFacesUpAndCursorRightWithTheirBodiesCentred)
{
    struct Case {
        int index;
        bool rows;       // the sprite points along its columns (up) or rows (right)
        bool tip_first;  // the tip is at the top (first row) or the right (last column)
    };
    const Case cases[] = {{OBJ_TANK, true, true}, {OBJ_RAD, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        BITMAP *b = bitmap(c.index);
        const int lines = c.rows ? b->h : b->w;
        std::vector<int> widths;
        for (int i = 0; i < lines; i++)
            if (int n = opaque_across(b, i, c.rows))
                widths.push_back(n);
        ASSERT_FALSE(widths.empty());
        const int tip = c.tip_first ? widths.front() : widths.back();
        const int widest = *std::max_element(widths.begin(), widths.end());
        EXPECT_LT(tip * 3, widest) << "the pointed end is not where the game expects";
    }
    // The tank turns about the middle of its square: its shape spans the
    // same margin left and right.
    BITMAP *tank = bitmap(OBJ_TANK);
    int left = tank->w, right = -1;
    for (int x = 0; x < tank->w; x++)
        if (opaque_across(tank, x, false)) {
            left = std::min(left, x);
            right = x;
        }
    EXPECT_NEAR(left, tank->w - 1 - right, 1);
}

struct TextArea {
    const char *what;
    int object, panel_x, panel_y;  // where the game draws the panel
    int x1, y1, x2, y2;            // window area the game writes text in
    int text;                      // text colour, 8-bit grey
};

// Pixels of the area that lie outside the panel are not its business: the
// end texts' area reaches x 500, one past the panel drawn at x 130.
TEST_F(Assets, PanelsKeepGameTextReadable)
{
    const TextArea areas[] = {
        {"score", OBJ_SCORE_BLOCK, 5, 10, 20, 25, 112, 33, 255},
        {"timer", OBJ_TIMER_BLOCK, 310, 12, 320, 25, 342, 33, 255},
        {"end screen, stage 1", OBJ_GAME_WIN, 130, 200, 170, 228, 500, 260, 0},
        {"end screen, stage 2", OBJ_GAME_WIN, 140, 200, 170, 228, 500, 260, 0},
    };
    for (const TextArea &a : areas) {
        SCOPED_TRACE(a.what);
        BITMAP *b = bitmap(a.object);
        const double text_l = luminance(makecol(a.text, a.text, a.text));
        int checked = 0, poor = 0;
        for (int y = a.y1; y <= a.y2; y++)
            for (int x = a.x1; x <= a.x2; x++) {
                const int px = x - a.panel_x, py = y - a.panel_y;
                if (px >= b->w || py >= b->h)
                    continue;
                checked++;
                if (is_mask(b, px, py) || contrast(text_l, luminance(getpixel(b, px, py))) < 4.5)
                    poor++;
            }
        // At most the one column past the panel's edge is skipped.
        EXPECT_GE(checked, (a.x2 - a.x1) * (a.y2 - a.y1 + 1));
        EXPECT_EQ(0, poor);
    }
}

TEST(AssetTool, RemakesTheCommittedDatafilesByteForByte)
{
    std::string dir = (std::filesystem::temp_directory_path() / "silo-assets-test-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(dir.data()));
    const std::string command = std::string("'") + SILO_MAKE_ASSETS + "' '" + dir + "'";
    ASSERT_EQ(0, std::system(command.c_str())) << command;
    for (const char *name : {"graphics.dat", "sounds.dat"}) {
        const std::vector<char> made = file_bytes(dir + "/" + name);
        EXPECT_FALSE(made.empty()) << name;
        EXPECT_TRUE(made == file_bytes(DATA_DIR + "/" + name))
            << name << " differs: regenerate with the `assets` target and commit";
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
