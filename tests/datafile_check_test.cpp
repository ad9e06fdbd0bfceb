// The check must refuse every malformed datafile with a reason, without ever
// crashing, and must pass real datafiles that load_datafile then loads. Byte
// tables go straight to the byte check; what only a file on disk can be goes
// through the file reader, as start-up does.
#include "datafile_check.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Starts Allegro once for the whole test program, before the first test runs. Loading datafiles
// needs the library but no screen, so SYSTEM_NONE is enough.
class AllegroEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(0, install_allegro(SYSTEM_NONE, &errno, atexit));
        set_color_depth(16);  // the game's depth, so bitmaps convert as they will there
    }
};
// The initialiser runs before main, so the environment is registered by the time RUN_ALL_TESTS
// looks for it. GoogleTest owns the object from then on and deletes it; it must not be deleted
// here too.
const auto *const allegro_environment = ::testing::AddGlobalTestEnvironment(new AllegroEnvironment);

std::string fixture_path(const char *name)
{
    return std::string(SILO_TEST_DATA_DIR) + "/" + name;
}

// A file that cannot be opened gives an empty vector rather than an error, so a test that would
// pass on empty input has to check the size itself.
Bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Big-endian builders for hand-made datafiles.
void put16(Bytes &b, int v)
{
    // Shifting and masking keep the two's complement pattern of negative values: -16 becomes ff
    // f0. Values above 32767 fit too, so a frequency of 65535 becomes ff ff.
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    b.push_back(static_cast<unsigned char>(v & 0xff));
}

// Takes 64 bits so that negative counts and lengths, 0x7fffffff and container sizes can all be
// passed without a cast that changes them.
void put32(Bytes &b, std::int64_t v)
{
    // The conversion wraps modulo 2^32, which gives the bytes a signed 32-bit reader sees as the
    // same negative number: -4 becomes ff ff ff fc.
    std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>((u >> shift) & 0xff));
}

// Copies exactly four characters and looks for no terminator, so a shorter tag must be padded with
// spaces, as "BMP " is.
void put_tag(Bytes &b, const char *four)
{
    b.insert(b.end(), four, four + 4);
}

// Makes the 12 bytes before the first object. Rows below patch them by offset: b[3] is the last
// character of the first tag, b[4] the first of the second, and a resize to 8 removes the count.
Bytes header(std::int64_t count)
{
    Bytes b;
    put_tag(b, "slh.");
    put_tag(b, "ALL.");
    put32(b, count);
    return b;
}

// One object: a NAME property, the type, both size fields, the payload.
Bytes object(const char *type, const Bytes &payload)
{
    Bytes b;
    put_tag(b, "prop");
    put_tag(b, "NAME");
    put32(b, 3);
    b.insert(b.end(), {'O', 'B', 'J'});
    put_tag(b, type);
    // The size is written twice and the payload follows directly. With a four-byte payload, the
    // byte at size() - 5 is thus the low byte of the second field, which the size_fields_unequal
    // row changes from 4 to 3.
    put32(b, static_cast<std::int64_t>(payload.size()));
    put32(b, static_cast<std::int64_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// The count is written as given and not taken from the list, so a row can promise three objects
// and supply one.
Bytes datafile(std::int64_t count, const std::vector<Bytes> &objects)
{
    Bytes b = header(count);
    for (const Bytes &o : objects)
        b.insert(b.end(), o.begin(), o.end());
    return b;
}

Bytes single(const char *type, const Bytes &payload)
{
    return datafile(1, {object(type, payload)});
}

// The pixel bytes are counted by the caller, not worked out from the size, so that a row can be
// wrong by one. A 16-bit 3x2 bitmap needs 3 * 2 * 2 = 12 bytes; the short and long rows give 11
// and 13.
Bytes bitmap(int bits, int width, int height, std::size_t pixel_bytes)
{
    Bytes b;
    put16(b, bits);
    put16(b, width);
    put16(b, height);
    b.resize(b.size() + pixel_bytes, 0x5a);
    return b;
}

// A negative depth means stereo, and the length counts one sample for both channels together. At
// depth -16 a length of 4 therefore needs 4 * 2 * 2 = 16 bytes, and the row that supplies 8 is
// refused as truncated.
Bytes sample(int bits, int frequency, std::int64_t length, std::size_t data_bytes)
{
    Bytes b;
    put16(b, bits);
    put16(b, frequency);
    put32(b, length);
    b.resize(b.size() + data_bytes, 0x80);
    return b;
}

// With SILO_FUZZ_CORPUS_DIR set, table rows are also saved as fuzzing seeds
// (tests/fuzz/make_corpus.sh).
void save_for_fuzzing(const char *name, const Bytes &bytes)
{
    // Unset and empty both mean that nothing is saved. The folder must already exist, since
    // opening a file for writing does not create it.
    const char *dir = std::getenv("SILO_FUZZ_CORPUS_DIR");
    if (dir && *dir)
        write_file(std::string(dir) + "/" + name + ".dat", bytes);
}

// A scratch folder per test; reasons must never name it.
class DatafileCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/dfcheck-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The error_code overload reports a failed removal instead of throwing out of the
        // teardown. Links are removed and not followed, so the self-referring link one test makes
        // is no obstacle.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const char *name) const { return dir_ + "/" + name; }

    // Runs the byte check and returns its reason, or "" when the bytes passed.
    std::string refusal_of_bytes(const Bytes &bytes, int min_objects = 1)
    {
        return verdict([&](char *why, std::size_t size) {
            return check_datafile_bytes(bytes.data(), bytes.size(), min_objects, why, size);
        });
    }

    // Reads the file and checks what was read, as start-up does.
    std::string refusal(const std::string &file, int min_objects = 1)
    {
        // Both steps write to the same buffer. When the read fails, && skips the byte check, so
        // the reader's reason is the one returned.
        return verdict([&](char *why, std::size_t size) {
            Bytes bytes;
            return read_datafile_bytes(file.c_str(), bytes, why, size) &&
                   check_datafile_bytes(bytes.data(), bytes.size(), min_objects, why, size);
        });
    }

    // Holds the rules for reasons in one place, whichever check runs: the text is terminated,
    // empty after a pass, not empty after a refusal, and free of the scratch folder's path. Tests
    // then compare just the returned string, where "" means passed.
    template <typename Check>
    std::string verdict(Check check)
    {
        char why[160];
        // Filled with a non-zero byte so that a check which leaves the buffer untouched is noticed
        // by the terminator test below. A passing check must therefore write an empty reason too.
        std::memset(why, 'x', sizeof why);
        bool ok = check(why, sizeof why);
        EXPECT_NE(nullptr, std::memchr(why, '\0', sizeof why)) << "reason not terminated";
        std::string reason(why);
        if (ok) {
            EXPECT_EQ("", reason) << "passed with a reason";
            return "";
        }
        EXPECT_NE("", reason) << "refused without a reason";
        EXPECT_EQ(std::string::npos, reason.find(dir_)) << "reason names the path: " << reason;
        return reason;
    }

    // Set anew for each test by SetUp. Besides locating files, it is the text that verdict()
    // searches each refusal for.
    std::string dir_;
};

// ---- malformed contents: each row differs from a valid file in one thing ----

struct BadBytes {
    // Also the test's name and the seed's file name, so it must be unique and hold only letters,
    // digits and underscores. Seeds from the table of good objects go to the same folder, so the
    // two tables should not share a name.
    const char *name;
    // A plain function pointer, which a lambda without captures converts to. The bytes are made
    // when the test runs, so the row that reads a fixture does not touch the disk while globals
    // are initialised.
    Bytes (*make)();
    const char *reason;  // a fragment the reason must contain
};

// One row a case reads best here; the formatter would spread each lambda over lines.
// clang-format off
const BadBytes BAD_BYTES[] = {
    {"empty", [] { return Bytes{}; }, "empty file"},
    {"one_byte", [] { return Bytes{'s'}; }, "not a datafile"},
    {"no_packfile_magic", [] { Bytes b = header(1); b[3] = 'x'; return b; }, "not a datafile"},
    {"no_datafile_magic", [] { Bytes b = header(1); b[4] = 'X'; return b; }, "not a datafile"},
    {"packed_garbage", [] { Bytes b; put_tag(b, "slh!"); b.resize(64, 0xff); return b; }, "not a datafile"},
    // Literal "ALL.", then a copy from ring bytes the unpacker has not set yet,
    // so the object count would be whatever was in memory.
    {"packed_reference_to_unset_bytes", [] { return Bytes{'s', 'l', 'h', '!', 0x0f, 'A', 'L', 'L', '.', 0xf8, 0xf1};
     }, "packed data refers to bytes never written"},
    {"magic_only", [] { Bytes b = header(0); b.resize(8); return b; }, "before the object count"},
    {"negative_count", [] { return header(-1); }, "negative object count (-1)"},
    {"huge_count", [] { return header(0x7fffffff); }, "too many objects"},
    {"fewer_objects_than_count", [] { return datafile(3, {object("DATA", {1})}); },
     "object 1: truncated before its type"},
    {"property_past_end", [] { Bytes b = header(1); put_tag(b, "prop"); put_tag(b, "NAME"); put32(b, 1000);
        // The property claims 1000 bytes and four follow.
        put_tag(b, "abcd"); return b; }, "object 0: property runs past the end"},
    {"property_length_negative", [] { Bytes b = header(1); put_tag(b, "prop"); put_tag(b, "NAME"); put32(b, -4);
        put_tag(b, "abcd"); return b; }, "object 0: property runs past the end"},
    {"property_id_end_marker", [] { Bytes b = header(1); put_tag(b, "prop"); put32(b, -1); put32(b, 0);
        // A sound object follows the property, so the id of ff ff ff ff is the one thing wrong.
        Bytes o = object("DATA", {1}); b.insert(b.end(), o.begin(), o.end()); return b; }, "property id is not text"},
    {"property_header_cut", [] { Bytes b = header(1); put_tag(b, "prop"); put_tag(b, "NAME"); b.resize(b.size() - 2);
        // No length was written, so the cut leaves "prop" and the first two characters of the id.
        return b; }, "object 0: property header truncated"},
    {"too_many_properties", [] { Bytes b = header(1);
        // One more than the limit of 64. The properties are empty and a sound object follows, so
        // their number alone causes the refusal.
        for (int i = 0; i < 65; ++i) { put_tag(b, "prop"); put_tag(b, "NOTE"); put32(b, 0); }
        Bytes o = object("DATA", {1}); b.insert(b.end(), o.begin(), o.end()); return b; }, "more than 64 properties"},
    {"unknown_type", [] { return single("ZZZZ", {1, 2}); }, "object 0: unknown type 'ZZZZ'"},
    {"end_marker_as_type", [] { return single("\xff\xff\xff\xff", {1}); }, "unknown type 0xFFFFFFFF"},
    {"palette", [] { return single("PAL ", Bytes(1024, 1)); }, "unknown type 'PAL '"},
    {"nested_datafile", [] { Bytes inner; put32(inner, 0); return single("FILE", inner); }, "nested datafile"},
    {"font", [] { Bytes f; put16(f, 0); put16(f, 0); return single("FONT", f); }, "font not allowed"},
    {"midi", [] { return single("MIDI", Bytes(130, 0)); }, "MIDI"},
    {"rle_sprite", [] { return single("RLE ", bitmap(8, 1, 1, 5)); }, "sprite not allowed"},
    {"compiled_sprite", [] { return single("CMP ", bitmap(8, 1, 1, 1)); }, "sprite not allowed"},
    {"size_fields_unequal", [] { Bytes b = single("DATA", {1, 2, 3, 4}); b[b.size() - 5] = 3; return b; },
     "size fields disagree (4 and 3)"},
    {"size_zero", [] { return single("DATA", {}); }, "object 0: no data"},
    {"size_past_end", [] { Bytes b = single("DATA", {1, 2, 3, 4}); b.resize(b.size() - 1); return b; },
     "object 0: data truncated"},
    {"size_fields_cut", [] { Bytes b = single("DATA", {1}); b.resize(b.size() - 3); return b; },
     "size fields truncated"},
    {"second_object_bad", [] { return datafile(2, {object("DATA", {1}), object("BMP ", bitmap(7, 1, 1, 1))}); },
     "object 1: bitmap depth 7"},
    {"stray_bytes_after_last", [] { Bytes b = single("DATA", {1}); b.push_back(0); return b; }, "1 stray bytes"},
    {"per_object_compressed", [] { return read_file(fixture_path("assets_c1.dat")); },
     "compressed on its own"},

    {"bitmap_20000x20000", [] { return single("BMP ", bitmap(16, 20000, 20000, 8)); },
     "bitmap size 20000x20000 out of range"},
    {"bitmap_width_zero", [] { return single("BMP ", bitmap(16, 0, 4, 0)); }, "out of range"},
    {"bitmap_4097_wide", [] { return single("BMP ", bitmap(8, 4097, 1, 4097)); }, "out of range"},
    {"bitmap_depth_7", [] { return single("BMP ", bitmap(7, 2, 2, 4)); }, "bitmap depth 7 not supported"},
    {"bitmap_depth_minus_16", [] { return single("BMP ", bitmap(-16, 2, 2, 8)); }, "depth -16"},
    {"bitmap_one_byte_short", [] { return single("BMP ", bitmap(16, 3, 2, 11)); }, "bitmap data truncated"},
    {"bitmap_one_byte_long", [] { return single("BMP ", bitmap(16, 3, 2, 13)); }, "longer than its size"},
    {"bitmap_32_as_four_bytes", [] { return single("BMP ", bitmap(32, 3, 2, 24)); }, "longer than its size"},
    {"bitmap_header_cut", [] { Bytes h = bitmap(16, 3, 2, 0); h.resize(5); return single("BMP ", h); },
     "bitmap header truncated"},

    {"sample_length_past_buffer", [] { return single("SAMP", sample(8, 8000, 1000, 10)); },
     "sample data truncated"},
    {"sample_length_huge", [] { return single("SAMP", sample(16, 8000, 0x7fffffff, 4)); }, "out of range"},
    {"sample_length_negative", [] { return single("SAMP", sample(16, 8000, -2, 4)); }, "out of range"},
    {"sample_length_zero", [] { return single("SAMP", sample(8, 8000, 0, 0)); }, "out of range"},
    {"sample_stereo_counted_mono", [] { return single("SAMP", sample(-16, 8000, 4, 8)); },
     "sample data truncated"},
    {"sample_one_byte_long", [] { return single("SAMP", sample(8, 8000, 4, 5)); }, "longer than its length"},
    {"sample_depth_12", [] { return single("SAMP", sample(12, 8000, 2, 4)); }, "sample depth 12"},
    {"sample_frequency_zero", [] { return single("SAMP", sample(8, 0, 2, 2)); }, "frequency is zero"},
    {"sample_header_cut", [] { Bytes h = sample(8, 8000, 1, 0); h.resize(7); return single("SAMP", h); },
     "sample header truncated"},
};
// clang-format on

void PrintTo(const BadBytes &row, std::ostream *os)
{
    *os << row.name;
}

// Joins the scratch folder and refusal helpers to a table row, so each row runs as a test of its
// own and one failure does not hide the others.
class BadContents : public DatafileCheck, public ::testing::WithParamInterface<BadBytes> {};

TEST_P(BadContents, IsRefusedWithReason)
{
    const BadBytes &row = GetParam();
    Bytes bytes = row.make();
    // Saved before the check runs, so that the seed is on disk even if the check crashes on it.
    save_for_fuzzing(row.name, bytes);
    std::string reason = refusal_of_bytes(bytes);
    // Looks for a fragment, so the rest of the wording may change without touching the table.
    EXPECT_NE(std::string::npos, reason.find(row.reason)) << "reason: " << reason;
}

// The last argument names each test after its row instead of its index, so adding a row in the
// middle does not rename the ones after it.
INSTANTIATE_TEST_SUITE_P(Rows, BadContents, ::testing::ValuesIn(BAD_BYTES),
                         [](const ::testing::TestParamInfo<BadBytes> &info) { return info.param.name; });

// ---- things that are not a readable datafile on disk ----

TEST_F(DatafileCheck, RefusesWhatIsNotAReadableFile)
{
    EXPECT_EQ("no such file", refusal(path("missing.dat")));

    ASSERT_EQ(0, mkdir(path("folder.dat").c_str(), 0755));
    EXPECT_EQ("is a directory", refusal(path("folder.dat")));

    // A FIFO with no writer would block a plain open forever.
    ASSERT_EQ(0, mkfifo(path("pipe.dat").c_str(), 0644));
    EXPECT_EQ("not a regular file", refusal(path("pipe.dat")));

    // The link points at itself, so opening it fails with ELOOP, for root as well. The target is
    // relative and is resolved from the link's own folder.
    ASSERT_EQ(0, symlink("loop.dat", path("loop.dat").c_str()));
    EXPECT_NE(std::string::npos, refusal(path("loop.dat")).find("cannot be read"));

    // Allegro would read "a.dat#b" as object b of a.dat, not this file.
    write_file(path("a#b.dat"), read_file(fixture_path("assets.dat")));
    // The content is a copy of a valid fixture, which leaves the name as the only ground for
    // refusal.
    EXPECT_NE(std::string::npos, refusal(path("a#b.dat")).find("'#'"));

    EXPECT_NE("", refusal(""));
}

TEST_F(DatafileCheck, RefusesFileWithoutReadPermission)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads any file; the ELOOP row covers open failures";
    std::string file = path("locked.dat");
    write_file(file, read_file(fixture_path("assets.dat")));
    // Permissions go after the content is written, because write_file could not open the file
    // afterwards.
    ASSERT_EQ(0, chmod(file.c_str(), 0));
    EXPECT_NE(std::string::npos, refusal(file).find("cannot be read"));
}

// Memory stays bounded whatever size the file has; a sparse file costs no disk.
TEST_F(DatafileCheck, RefusesStreamPastTheCap)
{
    std::string file = path("huge.dat");
    write_file(file, header(1));
    // Extends the 12 header bytes with zeros to 65 MiB, one more than the cap.
    ASSERT_EQ(0, truncate(file.c_str(), 65L * 1024 * 1024));
    EXPECT_NE(std::string::npos, refusal(file).find("too large"));
    // The same stream under the cap but stored larger than it, as packing
    // can: the file reader lets it through and the byte check refuses it.
    ASSERT_EQ(0, truncate(file.c_str(), 64L * 1024 * 1024 + 5));
    // Both steps say "too large", so this shows that the file is refused but not by which of them.
    EXPECT_NE(std::string::npos, refusal(file).find("too large"));
}

// ---- real datafiles made by dat (see data/make_fixtures.sh) ----

struct ValidFixture {
    const char *name;
    int objects;  // dat's info object counts where it was kept
    int bitmaps;
    int samples;
};

// Three tests walk this table: loading, truncation and reading back. The truncation test copies
// and checks each prefix of a file, so its work grows with the square of the size; fixtures added
// here should be small.
const ValidFixture VALID_FIXTURES[] = {
    {"assets.dat", 10, 6, 2},
    {"assets_c2.dat", 10, 6, 2},
    {"game_graphics.dat", 12, 12, 0},
    {"game_sounds_c2.dat", 2, 0, 2},
};

TEST_F(DatafileCheck, ValidFixturesPassAndLoad)
{
    for (const ValidFixture &row : VALID_FIXTURES) {
        SCOPED_TRACE(row.name);
        std::string file = fixture_path(row.name);
        // Asking for one object more than the file holds makes the check report its own count,
        // which is compared exactly. For assets.dat the reason must be "too few objects (10, needs
        // 11)".
        EXPECT_EQ("too few objects (" + std::to_string(row.objects) + ", needs " + std::to_string(row.objects + 1) +
                      ")",
                  refusal(file, row.objects + 1));
        // The exact count is enough. This stops the test on a refusal, so a file the check rejects
        // is not handed to Allegro.
        ASSERT_EQ("", refusal(file, row.objects));
        DATAFILE *data = load_datafile(file.c_str());
        ASSERT_NE(nullptr, data);
        int count = 0, bitmaps = 0, samples = 0;
        // load_datafile returns no count; the array ends with an element of type DAT_END. Objects
        // that are neither bitmap nor sample still count towards the total, as two of the ten in
        // assets.dat do.
        for (; data[count].type != DAT_END; ++count) {
            EXPECT_NE(nullptr, data[count].dat);
            bitmaps += data[count].type == DAT_BITMAP;
            samples += data[count].type == DAT_SAMPLE;
        }
        EXPECT_EQ(row.objects, count);
        EXPECT_EQ(row.bitmaps, bitmaps);
        EXPECT_EQ(row.samples, samples);
        unload_datafile(data);
    }
}

// Every cut of a valid file is refused; the cut usually lands mid-object.
TEST_F(DatafileCheck, RefusesEveryTruncation)
{
    for (const ValidFixture &row : VALID_FIXTURES) {
        Bytes whole = read_file(fixture_path(row.name));
        // An unreadable fixture would come back empty, and the loop below would then pass without
        // checking anything.
        ASSERT_GT(whole.size(), 50u);
        // Runs from the empty prefix to one byte short of the whole; the full length is left out
        // because it is valid.
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(length));
            EXPECT_NE("", refusal_of_bytes(Bytes(whole.begin(), whole.begin() + static_cast<long>(length))));
        }
    }
}

// Hand-built objects at the edges of what is allowed pass and load, which also
// shows the builders above make well-formed files.
struct GoodObject {
    const char *name;
    const char *type;
    // Makes the payload alone; the test wraps it in a one-object file with single().
    Bytes (*payload)();
};

// The byte counts show the storage rules. A 3x2 bitmap takes two bytes a pixel at depth 15, so 12,
// and three at depth 32, so 18; depth -32 keeps alpha as a fourth byte, so 24. A height of 4096 is
// the largest allowed, as the refused width of 4097 shows from the other side.
const GoodObject GOOD_OBJECTS[] = {
    {"bitmap_8", "BMP ", [] { return bitmap(8, 3, 2, 6); }},
    {"bitmap_15", "BMP ", [] { return bitmap(15, 3, 2, 12); }},
    {"bitmap_16", "BMP ", [] { return bitmap(16, 1, 1, 2); }},
    {"bitmap_24", "BMP ", [] { return bitmap(24, 3, 2, 18); }},
    {"bitmap_32", "BMP ", [] { return bitmap(32, 3, 2, 18); }},
    {"bitmap_32_alpha", "BMP ", [] { return bitmap(-32, 3, 2, 24); }},
    {"bitmap_4096_tall", "BMP ", [] { return bitmap(8, 1, 4096, 4096); }},
    {"sample_8_mono", "SAMP", [] { return sample(8, 22050, 5, 5); }},
    {"sample_16_mono", "SAMP", [] { return sample(16, 44100, 3, 6); }},
    {"sample_8_stereo", "SAMP", [] { return sample(-8, 8000, 3, 6); }},
    {"sample_16_stereo", "SAMP", [] { return sample(-16, 65535, 3, 12); }},
    {"data", "DATA", [] { return Bytes{42}; }},
    {"info", "info", [] { return Bytes(2, 'x'); }},
};

// GoogleTest finds this by argument type when it prints a parameter. Without it, a failure would
// show the row as raw bytes.
void PrintTo(const GoodObject &row, std::ostream *os)
{
    *os << row.name;
}

class GoodContents : public DatafileCheck, public ::testing::WithParamInterface<GoodObject> {};

TEST_P(GoodContents, PassesAndLoads)
{
    const GoodObject &row = GetParam();
    std::string file = path("good.dat");
    Bytes bytes = single(row.type, row.payload());
    save_for_fuzzing(row.name, bytes);
    // The file is needed because load_datafile takes a path, and the check then reads the same
    // file that Allegro loads.
    write_file(file, bytes);
    ASSERT_EQ("", refusal(file));
    DATAFILE *data = load_datafile(file.c_str());
    ASSERT_NE(nullptr, data);
    EXPECT_NE(nullptr, data[0].dat);
    // One object was written, so the end marker must be at index 1.
    EXPECT_EQ(DAT_END, data[1].type);
    unload_datafile(data);
}

INSTANTIATE_TEST_SUITE_P(Rows, GoodContents, ::testing::ValuesIn(GOOD_OBJECTS),
                         [](const ::testing::TestParamInfo<GoodObject> &info) { return info.param.name; });

// A short or missing reason buffer is the caller's choice, never a fault.
TEST_F(DatafileCheck, ReasonBufferMayBeShortOrAbsent)
{
    Bytes bytes;
    // Room for four characters and the terminator: "no such file" is cut to "no s" and "empty
    // file" to "empt".
    char tiny[5];
    EXPECT_FALSE(read_datafile_bytes(path("missing.dat").c_str(), bytes, tiny, sizeof tiny));
    EXPECT_STREQ("no s", tiny);
    EXPECT_FALSE(read_datafile_bytes(path("missing.dat").c_str(), bytes, nullptr, 0));
    // A null pointer with length 0 counts as empty input and gets the ordinary reason, so an empty
    // vector's data() may be passed on as it is.
    EXPECT_FALSE(check_datafile_bytes(nullptr, 0, 1, tiny, sizeof tiny));
    EXPECT_STREQ("empt", tiny);
    EXPECT_FALSE(check_datafile_bytes(nullptr, 0, 1, nullptr, 0));
}

// The reader hands back the file exactly as stored, packed or plain, so the
// bytes checked are the bytes loaded.
TEST_F(DatafileCheck, ReaderGivesTheFileAsStored)
{
    for (const ValidFixture &row : VALID_FIXTURES) {
        SCOPED_TRACE(row.name);
        Bytes bytes;
        char why[160];
        ASSERT_TRUE(read_datafile_bytes(fixture_path(row.name).c_str(), bytes, why, sizeof why)) << why;
        // read_file goes through a separate stream, so the comparison does not depend on the
        // reader being tested.
        EXPECT_EQ(read_file(fixture_path(row.name)), bytes);
    }
}

}  // namespace
