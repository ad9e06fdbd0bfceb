// Loading the datafiles: what start-up does with good, missing and wrong files.
#include "game_fixture.h"
#include "sound.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// One object of a test datafile: its type and, for a bitmap, its size.
struct Entry {
    const char *type;  // "BMP", "SAMP" or "DATA"
    int w, h;          // bitmap size
    int bits = 16;     // bitmap depth as stored
};

std::string run_dir()
{
    char tmpl[] = "/tmp/silo-startup-XXXXXX";
    return mkdtemp(tmpl);
}

void write_wav(const std::string &path)
{
    // 8 kHz, 16-bit mono, 100 frames of a quiet square wave.
    const int frames = 100;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](unsigned v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](unsigned short v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + frames * 2);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(16000);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(frames * 2);
    for (int i = 0; i < frames; i++)
        u16(static_cast<unsigned short>(i % 8 < 4 ? 1000 : -1000));
}

// A datafile made with Allegro's own `dat` tool from `entries`, added in order.
void make_datafile(const std::string &dir, const char *name, const std::vector<Entry> &entries)
{
    for (std::size_t i = 0; i < entries.size(); i++) {
        const Entry &e = entries[i];
        std::string file = dir + "/o" + std::to_string(100 + i);
        std::string type = e.type;
        if (type == "BMP") {
            file += ".bmp";
            BITMAP *b = create_bitmap(e.w, e.h);
            clear_to_color(b, makecol(10 * i, 50, 50));
            ASSERT_EQ(0, save_bmp(file.c_str(), b, nullptr));
            destroy_bitmap(b);
        } else if (type == "SAMP") {
            file += ".wav";
            write_wav(file);
        } else {
            file += ".txt";
            std::ofstream(file) << "not a picture";
        }
        std::string cmd = "cd '" + dir + "' && dat -n0 -s2 -bpp " + std::to_string(e.bits) + " -t " + type + " -a " +
                          name + " " + file.substr(dir.size() + 1) + " > /dev/null";
        ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
    }
}

std::vector<Entry> twelve_bitmaps()
{
    return std::vector<Entry>(GRAPHICS_OBJECTS, Entry{"BMP", 8, 8});
}

// Lets the process's address space grow by `headroom` bytes from now on.
void limit_address_space(long headroom)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "VmSize:") == 0) {
            rlim_t limit = static_cast<rlim_t>(std::stol(line.substr(7)) * 1024 + headroom);
            struct rlimit r = {limit, limit};
            setrlimit(RLIMIT_AS, &r);
            return;
        }
    }
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

class Startup : public GameFixture {
protected:
    std::string dir;
    std::string old_cwd;

    void SetUp() override
    {
        GameFixture::SetUp();
        dir = run_dir();
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd);
        BITMAP *buffer = g.buffer;
        g = GameState();
        g.buffer = buffer;
    }
    void TearDown() override
    {
        unload();
        ASSERT_EQ(0, chdir(old_cwd.c_str()));
        std::system(("rm -rf '" + dir + "'").c_str());
        GameFixture::TearDown();
    }

    // Runs load_assets in the test folder in a child process; the message the
    // game shows lands in `message`.
    void expect_fatal(const std::string &want_message)
    {
        std::string out = dir + "/message.txt";
        ASSERT_EQ(0, chdir(dir.c_str()));
        EXPECT_EXIT(
            {
                std::freopen(out.c_str(), "w", stdout);
                load_assets(g);
                std::fflush(stdout);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "");
        std::string message = slurp(out);
        EXPECT_NE(std::string::npos, message.find(want_message)) << "message was: " << message;
        EXPECT_NE(std::string::npos, message.find("graphics.dat")) << "message was: " << message;
    }

    void load_here()
    {
        ASSERT_EQ(0, chdir(dir.c_str()));
        unload();
        load_assets(g);
    }

    // The game holds its datafiles until it exits; a test gives them back.
    void unload()
    {
        if (g.graphics)
            unload_datafile(g.graphics);
        if (g.sounds)
            unload_datafile(g.sounds);
        g.graphics = g.sounds = nullptr;
    }
};

TEST_F(Startup, GoodFilesFillEveryHandle)
{
    std::vector<Entry> gfx = twelve_bitmaps();
    gfx.push_back(Entry{"DATA", 0, 0});  // objects past twelve are ignored
    make_datafile(dir, "graphics.dat", gfx);
    make_datafile(dir, "sounds.dat", {{"DATA", 0, 0}, {"SAMP", 0, 0}});
    load_here();
    ASSERT_NE(nullptr, g.graphics);
    ASSERT_NE(nullptr, g.sounds);
    BITMAP *handles[] = {g.tank,  g.block, g.score_block, g.game_win, g.timer_block,
                         g.title, g.rad,   g.start,       g.sub_1,    g.sub_2};
    for (BITMAP *b : handles)
        EXPECT_NE(nullptr, b);
    EXPECT_EQ(g.graphics[OBJ_TANK].dat, g.tank);
    EXPECT_EQ(g.graphics[OBJ_SUB_2].dat, g.sub_2);
    EXPECT_EQ(16, bitmap_color_depth(g.tank));
    EXPECT_EQ(nullptr, g.back);
    play_select_sound(g);  // no sound driver: must simply do nothing
}

struct SoundRow {
    const char *what;
    std::vector<Entry> sounds;  // empty: no file at all
};

TEST_F(Startup, UnusableSoundsLeaveTheGameSilent)
{
    const SoundRow rows[] = {
        {"missing", {}},
        {"object 1 is no sample", {{"SAMP", 0, 0}, {"DATA", 0, 0}}},
        {"only one object", {{"SAMP", 0, 0}}},
    };
    make_datafile(dir, "graphics.dat", twelve_bitmaps());
    for (const SoundRow &r : rows) {
        SCOPED_TRACE(r.what);
        std::remove((dir + "/sounds.dat").c_str());
        if (!r.sounds.empty())
            make_datafile(dir, "sounds.dat", r.sounds);
        load_here();
        EXPECT_EQ(nullptr, g.sounds);
        EXPECT_NE(nullptr, g.tank);
        play_select_sound(g);
    }
}

TEST_F(Startup, MissingGraphicsIsReportedNotCrashed)
{
    expect_fatal("Could not load graphics.dat");
}

TEST_F(Startup, AFolderInPlaceOfGraphicsIsReported)
{
    ASSERT_EQ(0, mkdir((dir + "/graphics.dat").c_str(), 0755));
    expect_fatal("Could not load graphics.dat");
}

struct WrongObjectRow {
    int index;
    const char *message;
};

TEST_F(Startup, AnObjectThatIsNoBitmapIsReportedByItsRole)
{
    const WrongObjectRow rows[] = {
        {OBJ_TANK, "Could not create tank sprite!"},
        {OBJ_BLOCK, "Could not create block sprite!"},
        {OBJ_START, "object 5 is not a bitmap"},
        {OBJ_GAME_WIN, "object 11 is not a bitmap"},
    };
    for (const WrongObjectRow &r : rows) {
        SCOPED_TRACE(r.message);
        std::vector<Entry> gfx = twelve_bitmaps();
        gfx[r.index] = Entry{"DATA", 0, 0};
        std::remove((dir + "/graphics.dat").c_str());
        make_datafile(dir, "graphics.dat", gfx);
        expect_fatal(r.message);
    }
}

TEST_F(Startup, TheTankIsTestedBeforeTheBlock)
{
    std::vector<Entry> gfx = twelve_bitmaps();
    gfx[OBJ_TANK] = Entry{"DATA", 0, 0};
    gfx[OBJ_BLOCK] = Entry{"DATA", 0, 0};
    make_datafile(dir, "graphics.dat", gfx);
    expect_fatal("Could not create tank sprite!");
}

#if defined(__SANITIZE_ADDRESS__)
#define SILO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SILO_UNDER_ASAN 1
#endif
#endif

// Running out of memory while reading and checking graphics.dat, or before
// the library's loader (which aborts when an allocation fails midway), is a
// message and status 1, never an abort. The limit is set in the child, a few
// MB above what it already uses. The title is stored at 24 bits: 3 MB to read
// and check, and the loader holds that and its 2 MB 16-bit copy at once.
TEST_F(Startup, RunningOutOfMemoryIsReported)
{
#ifdef SILO_UNDER_ASAN
    GTEST_SKIP() << "the address sanitizer reserves far more address space than any limit here";
#endif
    std::vector<Entry> gfx = twelve_bitmaps();
    gfx[OBJ_TITLE] = Entry{"BMP", 1024, 1024, 24};
    make_datafile(dir, "graphics.dat", gfx);
    const long headroom_mb[] = {
        1,  // the file's bytes cannot be read into memory
        4,  // read and checked, but no room for the loader
    };
    for (long mb : headroom_mb) {
        SCOPED_TRACE(std::to_string(mb) + " MB above the child's size");
        std::string out = dir + "/message.txt";
        ASSERT_EQ(0, chdir(dir.c_str()));
        EXPECT_EXIT(
            {
                std::freopen(out.c_str(), "w", stdout);
                limit_address_space(mb * 1024 * 1024);
                load_assets(g);
                std::fflush(stdout);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "");
        EXPECT_EQ("Could not load graphics.dat: out of memory", slurp(out));
    }
}

TEST_F(Startup, TooFewObjectsIsReported)
{
    std::vector<Entry> gfx = twelve_bitmaps();
    gfx.resize(9);
    make_datafile(dir, "graphics.dat", gfx);
    expect_fatal("graphics.dat");
}

using PlayStart = GameFixture;

TEST_F(PlayStart, AMissingPlayBackgroundEndsTheGameWhenPlayBegins)
{
    sheet.objects[OBJ_BACKGROUND_2] = DATAFILE{nullptr, DAT_DATA, 0, nullptr};
    std::string dir = run_dir();
    std::string out = dir + "/message.txt";
    EXPECT_EXIT(
        {
            std::freopen(out.c_str(), "w", stdout);
            start_game(1, 11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ("Could not create background!", slurp(out));
    std::system(("rm -rf '" + dir + "'").c_str());
}
