// Draws every picture of graphics.dat, synthesises the selection sound, and
// packs both datafiles with Allegro's `dat` tool.
//
//   make_assets OUTPUT_DIR
//
// writes OUTPUT_DIR/graphics.dat and OUTPUT_DIR/sounds.dat, the same bytes
// on every run.
#include "art.h"
#include "assets.h"
#include "chime.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#ifndef SILO_DAT_TOOL
#define SILO_DAT_TOOL "dat"
#endif

namespace fs = std::filesystem;

namespace {

// Runs `dat` with `args`, its chatter sent to /dev/null; true on success.
bool run_dat(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    std::string tool = SILO_DAT_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Plain, sorted in the order given, without the grabber's date stamps.
const std::vector<std::string> PACK_FLAGS = {"-a", "-n0", "-c0", "-s1"};

std::vector<std::string> pack_args(const std::vector<std::string> &extra, const fs::path &dat,
                                   const std::vector<std::string> &files)
{
    std::vector<std::string> args = PACK_FLAGS;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dat.string());
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

int fail(const char *what, const std::string &detail)
{
    std::fprintf(stderr, "make_assets: %s %s\n", what, detail.c_str());
    return 1;
}

// The picture of graphics.dat object `index`; the two battlefields are drawn
// once and shown again, small, on the background menu.
BITMAP *draw_object(int index, BITMAP *dunes, BITMAP *farms)
{
    switch (index) {
    case OBJ_BLOCK:
        return draw_block();
    case OBJ_DUNES:
        return dunes;
    case OBJ_RAD:
        return draw_rad();
    case OBJ_FARMS:
        return farms;
    case OBJ_SCORE_BLOCK:
        return draw_score_block();
    case OBJ_START:
        return draw_start();
    case OBJ_SUB_1:
        return draw_sub_1(dunes, farms);
    case OBJ_SUB_2:
        return draw_sub_2();
    case OBJ_TANK:
        return draw_tank();
    case OBJ_TIMER_BLOCK:
        return draw_timer_block();
    case OBJ_TITLE:
        return draw_title();
    case OBJ_GAME_WIN:
        return draw_game_win();
    }
    return nullptr;
}

int build(const fs::path &work, const fs::path &out)
{
    BITMAP *dunes = draw_dunes();
    BITMAP *farms = draw_farms();
    BITMAP *pictures[GRAPHICS_OBJECTS];
    std::string undrawn;
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        pictures[o.index] = draw_object(o.index, dunes, farms);
        if (!pictures[o.index])
            undrawn = o.name;
    }
    // A row added to the table without its case in draw_object.
    if (!undrawn.empty())
        return fail("no drawing function for", undrawn);
    // Index order of graphics.dat; dat names each object after its file.
    std::vector<std::string> bmp_files;
    bool saved = true;
    std::string wrong_size;
    for (const GraphicsObject &o : GRAPHICS_TABLE) {
        BITMAP *bmp = pictures[o.index];
        if (bmp->w != o.w || bmp->h != o.h)
            wrong_size = o.name;
        const fs::path file = work / (std::string(o.name) + ".bmp");
        saved = saved && save_bmp(file.c_str(), bmp, nullptr) == 0;
        bmp_files.push_back(file.string());
        destroy_bitmap(bmp);
    }
    if (!wrong_size.empty())
        return fail("the asset table gives another size for", wrong_size);
    if (!saved)
        return fail("cannot write bitmaps in", work.string());

    const fs::path wav = work / (std::string(SOUND_NAMES[OBJ_SELECT_SOUND]) + ".wav");
    const fs::path filler = work / (std::string(SOUND_NAMES[OBJ_UNUSED_SOUND]) + ".txt");
    if (!save_wav(wav.c_str(), synth_chime(), CHIME_RATE))
        return fail("cannot write", wav.string());
    if (std::FILE *f = std::fopen(filler.c_str(), "wb")) {
        std::fputs("Silo Buster sounds\n", f);
        std::fclose(f);
    } else {
        return fail("cannot write", filler.string());
    }

    const fs::path graphics = work / "graphics.dat", sounds = work / "sounds.dat";
    if (!run_dat(pack_args({"-bpp", "16", "-t", "BMP"}, graphics, bmp_files)))
        return fail("dat failed on", graphics.string());
    // Index order of sounds.dat: the filler first, then the chime.
    if (!run_dat(pack_args({"-t", "DATA"}, sounds, {filler.string()})) ||
        !run_dat(pack_args({"-t", "SAMP"}, sounds, {wav.string()})))
        return fail("dat failed on", sounds.string());

    std::error_code ec;
    fs::create_directories(out, ec);
    for (const fs::path &dat : {graphics, sounds}) {
        fs::copy_file(dat, out / dat.filename(), fs::copy_options::overwrite_existing, ec);
        if (ec)
            return fail("cannot copy to", (out / dat.filename()).string());
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        return fail("cannot start Allegro:", allegro_error);
    // Pictures are drawn in true colour and saved as 24-bit BMP; dat
    // converts them to the game's 16 bits when packing.
    set_color_depth(32);

    std::string tmpl = (fs::temp_directory_path() / "silo-assets-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        return fail("cannot make a work folder in", fs::temp_directory_path().string());
    const int rc = build(tmpl, argv[1]);
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return rc;
}
