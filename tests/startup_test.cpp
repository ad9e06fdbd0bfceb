// Loading the datafiles: what start-up does with good, missing and wrong files.
#include "address_space.h"
#include "game_fixture.h"
#include "sound.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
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

// One small bitmap for every object of the asset table.
std::vector<Entry> table_bitmaps()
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

// Whether a limit set by limit_address_space holds here, asked in a child:
// qemu's user emulation (an arm64 build run on amd64) accepts the limit and
// enforces none.
bool address_space_limit_holds()
{
    const pid_t child = fork();
    if (child == 0) {
        limit_address_space(1024 * 1024);
        _exit(address_space_for(64 * 1024 * 1024) ? 1 : 0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs `action` in a child process, which must end with status 1, and reads
// back the message the game showed there (its message box writes to
// stdout, sent to a file in `dir`).
void run_to_fatal_exit(const std::string &dir, const std::function<void()> &action, std::string &message)
{
    const std::string out = dir + "/message.txt";
    std::remove(out.c_str());  // no earlier child's message can pass for this one's
    EXPECT_EXIT(
        {
            std::freopen(out.c_str(), "w", stdout);
            action();
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    message = slurp(out);
}

}  // namespace

class Startup : public GameFixture {
protected:
    std::string dir;
    std::string old_cwd;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(GameFixture::SetUp());
        dir = run_dir();
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd);
        BITMAP *buffer = g.buffer;
        release_panel_runs(g);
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

    // Runs load_assets in the test folder in a child process, which must
    // end with status 1; the message the game shows lands in `message`.
    void load_to_fatal_exit(std::string &message)
    {
        ASSERT_EQ(0, chdir(dir.c_str()));
        const auto load = [&] { load_assets(g); };
        run_to_fatal_exit(dir, load, message);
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
    std::vector<Entry> gfx = table_bitmaps();
    gfx.push_back(Entry{"DATA", 0, 0});  // objects past the table are ignored
    ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "graphics.dat", gfx));
    ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "sounds.dat", {{"DATA", 0, 0}, {"SAMP", 0, 0}}));
    ASSERT_NO_FATAL_FAILURE(load_here());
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
    // The selection sound is the sample written as object 1.
    ASSERT_EQ(DAT_SAMPLE, g.sounds[OBJ_SELECT_SOUND].type);
    const SAMPLE *chime = static_cast<const SAMPLE *>(g.sounds[OBJ_SELECT_SOUND].dat);
    EXPECT_EQ(100u, chime->len);
    EXPECT_EQ(8000, chime->freq);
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
    ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "graphics.dat", table_bitmaps()));
    for (const SoundRow &r : rows) {
        SCOPED_TRACE(r.what);
        std::remove((dir + "/sounds.dat").c_str());
        if (!r.sounds.empty()) {
            ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "sounds.dat", r.sounds));
        }
        ASSERT_NO_FATAL_FAILURE(load_here());
        EXPECT_EQ(nullptr, g.sounds);
        EXPECT_NE(nullptr, g.tank);
        play_select_sound(g);
    }
}

// How the graphics.dat of a row is made.
enum class GraphicsFile { NONE, FOLDER, DATAFILE };

struct BadGraphicsRow {
    const char *what;
    GraphicsFile file;
    int objects;                   // objects in the datafile
    std::vector<int> not_bitmaps;  // objects that hold plain data instead
    const char *message;           // part of the message shown
};

TEST_F(Startup, ABadGraphicsFileEndsTheGameWithAMessageNamingIt)
{
    const BadGraphicsRow rows[] = {
        {"missing", GraphicsFile::NONE, 0, {}, "Could not load graphics.dat: no such file"},
        {"a folder", GraphicsFile::FOLDER, 0, {}, "Could not load graphics.dat: is a directory"},
        {"too few objects", GraphicsFile::DATAFILE, 9, {}, "Could not load graphics.dat: too few objects"},
        {"the tank no bitmap", GraphicsFile::DATAFILE, GRAPHICS_OBJECTS, {OBJ_TANK}, "Could not create tank sprite!"},
        {"the block no bitmap",
         GraphicsFile::DATAFILE,
         GRAPHICS_OBJECTS,
         {OBJ_BLOCK},
         "Could not create block sprite!"},
        {"tank and block: the tank is tested first",
         GraphicsFile::DATAFILE,
         GRAPHICS_OBJECTS,
         {OBJ_TANK, OBJ_BLOCK},
         "Could not create tank sprite!"},
        {"the title panel no bitmap",
         GraphicsFile::DATAFILE,
         GRAPHICS_OBJECTS,
         {OBJ_START},
         "object 5 is not a bitmap"},
        {"the end panel no bitmap",
         GraphicsFile::DATAFILE,
         GRAPHICS_OBJECTS,
         {OBJ_GAME_WIN},
         "object 11 is not a bitmap"},
    };
    for (const BadGraphicsRow &r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = dir + "/graphics.dat";
        ASSERT_EQ(0, std::system(("rm -rf '" + file + "'").c_str()));
        if (r.file == GraphicsFile::FOLDER) {
            ASSERT_EQ(0, mkdir(file.c_str(), 0755));
        } else if (r.file == GraphicsFile::DATAFILE) {
            std::vector<Entry> gfx(r.objects, Entry{"BMP", 8, 8});
            for (int index : r.not_bitmaps)
                gfx[index] = Entry{"DATA", 0, 0};
            ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "graphics.dat", gfx));
        }
        std::string message;
        ASSERT_NO_FATAL_FAILURE(load_to_fatal_exit(message));
        EXPECT_NE(std::string::npos, message.find(r.message)) << "message was: " << message;
        EXPECT_NE(std::string::npos, message.find("graphics.dat")) << "message was: " << message;
    }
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
    if (!address_space_limit_holds())
        GTEST_SKIP() << "this system does not enforce a limit on the address space";
    std::vector<Entry> gfx = table_bitmaps();
    gfx[OBJ_TITLE] = Entry{"BMP", 1024, 1024, 24};
    ASSERT_NO_FATAL_FAILURE(make_datafile(dir, "graphics.dat", gfx));
    const long headroom_mb[] = {
        1,  // the file's bytes cannot be read into memory
        4,  // read and checked, but no room for the loader
    };
    ASSERT_EQ(0, chdir(dir.c_str()));
    for (long mb : headroom_mb) {
        SCOPED_TRACE(std::to_string(mb) + " MB above the child's size");
        std::string message;
        run_to_fatal_exit(
            dir,
            [&] {
                limit_address_space(mb * 1024 * 1024);
                load_assets(g);
            },
            message);
        EXPECT_EQ("Could not load graphics.dat: out of memory", message);
    }
}

using PlayStart = GameFixture;

TEST_F(PlayStart, AMissingPlayBackgroundEndsTheGameWhenPlayBegins)
{
    sheet.objects[OBJ_FARMS] = DATAFILE{nullptr, DAT_DATA, 0, nullptr};
    std::string dir = run_dir();
    std::string message;
    const auto play = [&] { start_game(1, BACKGROUND_FARMS); };
    run_to_fatal_exit(dir, play, message);
    EXPECT_EQ("Could not create background!", message);
    std::system(("rm -rf '" + dir + "'").c_str());
}
