#include "datafile_check.h"

#include <allegro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

// Allegro's load_datafile trusts every length it reads, so anything it would
// meet is checked here first, in memory, against the bytes actually present.
// The stream is read through the same packfile reader load_datafile uses, so
// a wholly packed (-c2) file is checked in the form the loader will see.

namespace {

// Caps that bound memory and time whatever the file claims.
constexpr long kMaxUnpackedBytes = 64L * 1024 * 1024;
constexpr std::int32_t kMaxObjects = 4096;
constexpr int kMaxPropertiesPerObject = 64;
constexpr long kMaxBitmapSide = 4096;
constexpr long kMaxSampleFrames = 16L * 1024 * 1024;

constexpr std::int32_t type_id(char a, char b, char c, char d)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                     (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                     static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr std::int32_t kAllMagic = type_id('A', 'L', 'L', '.');
constexpr std::int32_t kProperty = type_id('p', 'r', 'o', 'p');
constexpr std::int32_t kBitmap = type_id('B', 'M', 'P', ' ');
constexpr std::int32_t kSample = type_id('S', 'A', 'M', 'P');
constexpr std::int32_t kData = type_id('D', 'A', 'T', 'A');
constexpr std::int32_t kInfo = type_id('i', 'n', 'f', 'o');
constexpr std::int32_t kNested = type_id('F', 'I', 'L', 'E');
constexpr std::int32_t kFont = type_id('F', 'O', 'N', 'T');
constexpr std::int32_t kMidi = type_id('M', 'I', 'D', 'I');
constexpr std::int32_t kRleSprite = type_id('R', 'L', 'E', ' ');
constexpr std::int32_t kCompiledSprite = type_id('C', 'M', 'P', ' ');
constexpr std::int32_t kModeXSprite = type_id('X', 'C', 'M', 'P');

bool fail(char *why, std::size_t why_size, const char *format, ...)
{
    if (why && why_size > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(why, why_size, format, args);
        va_end(args);
    }
    return false;
}

// A cursor over the unpacked bytes; every read says whether it fitted.
struct Cursor {
    const unsigned char *at;
    std::size_t left;
};

bool read_u16(Cursor &c, long &value)
{
    if (c.left < 2)
        return false;
    value = (static_cast<long>(c.at[0]) << 8) | c.at[1];
    c.at += 2;
    c.left -= 2;
    return true;
}

// Depths and channel counts are stored as signed 16-bit numbers.
bool read_s16(Cursor &c, long &value)
{
    if (!read_u16(c, value))
        return false;
    if (value >= 0x8000)
        value -= 0x10000;
    return true;
}

bool read_s32(Cursor &c, std::int32_t &value)
{
    if (c.left < 4)
        return false;
    std::uint32_t u = (static_cast<std::uint32_t>(c.at[0]) << 24) | (static_cast<std::uint32_t>(c.at[1]) << 16) |
                      (static_cast<std::uint32_t>(c.at[2]) << 8) | c.at[3];
    value = static_cast<std::int32_t>(u);
    c.at += 4;
    c.left -= 4;
    return true;
}

// True when all four bytes of an id are printable ASCII.
bool is_text_id(std::int32_t id)
{
    std::uint32_t u = static_cast<std::uint32_t>(id);
    for (int shift = 0; shift < 32; shift += 8) {
        unsigned char ch = static_cast<unsigned char>(u >> shift);
        if (ch < 0x20 || ch > 0x7e)
            return false;
    }
    return true;
}

// Names a type as its four letters when printable, else as a number.
void describe_type(std::int32_t type, char *out, std::size_t out_size)
{
    std::uint32_t u = static_cast<std::uint32_t>(type);
    if (!is_text_id(type)) {
        std::snprintf(out, out_size, "0x%08lX", static_cast<unsigned long>(u));
        return;
    }
    char letters[5] = {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u), '\0'};
    std::snprintf(out, out_size, "'%s'", letters);
}

bool check_bitmap(Cursor data, int index, char *why, std::size_t why_size)
{
    long bits = 0, width = 0, height = 0;
    if (!read_s16(data, bits) || !read_u16(data, width) || !read_u16(data, height))
        return fail(why, why_size, "object %d: bitmap header truncated", index);
    long bytes_per_pixel = 0;
    switch (bits) {
    case 8: bytes_per_pixel = 1; break;
    case 15:
    case 16: bytes_per_pixel = 2; break;
    case 24:
    case 32: bytes_per_pixel = 3; break; // 32-bit without alpha is stored as RGB
    case -32: bytes_per_pixel = 4; break;
    default: return fail(why, why_size, "object %d: bitmap depth %ld not supported", index, bits);
    }
    if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide)
        return fail(why, why_size, "object %d: bitmap size %ldx%ld out of range (1 to %ld)", index, width, height,
                    kMaxBitmapSide);
    // At most 4096 * 4096 * 4, so this fits a long even where long is 32 bits.
    unsigned long pixels = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) *
                           static_cast<unsigned long>(bytes_per_pixel);
    if (data.left < pixels)
        return fail(why, why_size, "object %d: bitmap data truncated", index);
    if (data.left > pixels)
        return fail(why, why_size, "object %d: bitmap data longer than its size", index);
    return true;
}

bool check_sample(Cursor data, int index, char *why, std::size_t why_size)
{
    long bits = 0, frequency = 0;
    std::int32_t length = 0;
    if (!read_s16(data, bits) || !read_u16(data, frequency) || !read_s32(data, length))
        return fail(why, why_size, "object %d: sample header truncated", index);
    // A negative depth means stereo, with both channels of a frame stored together.
    long bytes_per_frame = 0;
    switch (bits) {
    case 8: bytes_per_frame = 1; break;
    case 16:
    case -8: bytes_per_frame = 2; break;
    case -16: bytes_per_frame = 4; break;
    default: return fail(why, why_size, "object %d: sample depth %ld not supported", index, bits);
    }
    if (frequency < 1)
        return fail(why, why_size, "object %d: sample frequency is zero", index);
    if (length < 1 || length > kMaxSampleFrames)
        return fail(why, why_size, "object %d: sample length %ld out of range (1 to %ld)", index,
                    static_cast<long>(length), kMaxSampleFrames);
    unsigned long bytes = static_cast<unsigned long>(length) * static_cast<unsigned long>(bytes_per_frame);
    if (data.left < bytes)
        return fail(why, why_size, "object %d: sample data truncated", index);
    if (data.left > bytes)
        return fail(why, why_size, "object %d: sample data longer than its length", index);
    return true;
}

// Refuses, by name, the kinds the game never uses and whose loaders are unsafe
// on bad input; the game only needs bitmaps, samples and plain data.
bool check_type(std::int32_t type, int index, char *why, std::size_t why_size)
{
    switch (type) {
    case kBitmap:
    case kSample:
    case kData:
    case kInfo: return true;
    case kNested: return fail(why, why_size, "object %d: nested datafile not allowed", index);
    case kFont: return fail(why, why_size, "object %d: font not allowed", index);
    case kMidi: return fail(why, why_size, "object %d: MIDI music not allowed", index);
    case kRleSprite:
    case kCompiledSprite:
    case kModeXSprite: return fail(why, why_size, "object %d: sprite not allowed", index);
    default: {
        char name[16];
        describe_type(type, name, sizeof name);
        return fail(why, why_size, "object %d: unknown type %s", index, name);
    }
    }
}

bool check_object(Cursor &c, int index, char *why, std::size_t why_size)
{
    std::int32_t type = 0;
    int properties = 0;
    for (;;) {
        if (!read_s32(c, type))
            return fail(why, why_size, "object %d: truncated before its type", index);
        if (type != kProperty)
            break;
        if (++properties > kMaxPropertiesPerObject)
            return fail(why, why_size, "object %d: more than %d properties", index, kMaxPropertiesPerObject);
        std::int32_t id = 0, length = 0;
        if (!read_s32(c, id) || !read_s32(c, length))
            return fail(why, why_size, "object %d: property header truncated", index);
        // Allegro ends its property lists with an id of -1, so such a property
        // is lost and leaked; real ids are four letters.
        if (!is_text_id(id))
            return fail(why, why_size, "object %d: property id is not text", index);
        if (length < 0 || static_cast<std::size_t>(length) > c.left)
            return fail(why, why_size, "object %d: property runs past the end of the file", index);
        c.at += length;
        c.left -= static_cast<std::size_t>(length);
    }
    if (!check_type(type, index, why, why_size))
        return false;

    std::int32_t stored = 0, unpacked = 0;
    if (!read_s32(c, stored) || !read_s32(c, unpacked))
        return fail(why, why_size, "object %d: size fields truncated", index);
    if (unpacked < 0)
        return fail(why, why_size, "object %d: compressed on its own (save with -c0 or -c2)", index);
    if (stored != unpacked)
        return fail(why, why_size, "object %d: size fields disagree (%ld and %ld)", index, static_cast<long>(stored),
                    static_cast<long>(unpacked));
    if (stored < 1)
        return fail(why, why_size, "object %d: no data", index);
    if (static_cast<std::size_t>(stored) > c.left)
        return fail(why, why_size, "object %d: data truncated", index);

    Cursor data = {c.at, static_cast<std::size_t>(stored)};
    c.at += stored;
    c.left -= static_cast<std::size_t>(stored);
    if (type == kBitmap)
        return check_bitmap(data, index, why, why_size);
    if (type == kSample)
        return check_sample(data, index, why, why_size);
    return true;
}

bool check_contents(const std::vector<unsigned char> &bytes, int min_objects, char *why, std::size_t why_size)
{
    Cursor c = {bytes.data(), bytes.size()};
    std::int32_t magic = 0, count = 0;
    if (!read_s32(c, magic) || magic != kAllMagic)
        return fail(why, why_size, "not a datafile");
    if (!read_s32(c, count))
        return fail(why, why_size, "truncated before the object count");
    if (count < 0)
        return fail(why, why_size, "negative object count (%ld)", static_cast<long>(count));
    if (count > kMaxObjects)
        return fail(why, why_size, "too many objects (%ld, at most %ld)", static_cast<long>(count),
                    static_cast<long>(kMaxObjects));
    if (count < min_objects)
        return fail(why, why_size, "too few objects (%ld, needs %d)", static_cast<long>(count), min_objects);
    for (int i = 0; i < count; ++i) {
        if (!check_object(c, i, why, why_size))
            return false;
    }
    // Bytes past the last object mean the count or a length is wrong.
    if (c.left > 0)
        return fail(why, why_size, "%zu stray bytes after the last object", c.left);
    return true;
}

// Allegro's unpacker leaves the last 18 bytes of its 4096-byte ring unset until
// the output has filled them. A reference to them before then yields whatever
// was in memory, so load_datafile could read other bytes than this check did:
// such a file is refused. Writes start at ring index 4078 (see packfile.txt).
bool packed_start_is_defined(const char *path, char *why, std::size_t why_size)
{
    const long ring_start = 4078, unset_bytes = 18;
    // 18 outputs take at most 18 tokens: 3 flag bytes and 36 token bytes.
    unsigned char head[4 + 3 + 36];
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return fail(why, why_size, "cannot be read (%s)", std::strerror(errno));
    std::size_t size = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (size < 4 || std::memcmp(head, "slh!", 4) != 0)
        return true; // not packed: nothing to check
    long out = 0;
    std::size_t i = 4;
    while (i < size && out < unset_bytes) {
        unsigned flags = head[i++];
        for (int bit = 0; bit < 8 && i < size && out < unset_bytes; ++bit) {
            if (flags & (1u << bit)) { // a literal byte
                ++i;
                ++out;
                continue;
            }
            if (i + 1 >= size) // a cut reference ends the stream
                break;
            long index = head[i] | ((head[i + 1] & 0xF0) << 4);
            long length = (head[i + 1] & 0x0F) + 3;
            i += 2;
            // Copied a byte at a time, so a copy may read what it just wrote.
            for (long k = 0; k < length; ++k, ++out) {
                long at = (index + k) & 4095;
                if (at >= ring_start && at - ring_start >= out)
                    return fail(why, why_size, "packed data refers to bytes never written");
            }
        }
    }
    return true;
}

// A plain (unpacked) file is its own stream after the 4-byte magic. Reading
// it in one go gives the loader's bytes without Allegro's byte-wise reader,
// which otherwise costs most of the check's time at start-up. `plain` says
// whether the file was one; a packed file is left to read_unpacked.
bool read_plain(const char *path, long size, std::vector<unsigned char> &bytes, bool &plain, char *why,
                std::size_t why_size)
{
    plain = false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return fail(why, why_size, "cannot be read (%s)", std::strerror(errno));
    unsigned char magic[4];
    if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "slh.", 4) != 0) {
        std::fclose(f);
        return true;
    }
    plain = true;
    if (size - 4 > kMaxUnpackedBytes) {
        std::fclose(f);
        return fail(why, why_size, "too large (over %ld MB unpacked)", kMaxUnpackedBytes / (1024 * 1024));
    }
    bytes.resize(static_cast<std::size_t>(size - 4));
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    bytes.resize(got);
    if (read_error)
        return fail(why, why_size, "read error");
    return true;
}

// Reads the whole stream, unpacking it if packed, up to the cap.
bool read_unpacked(const char *path, std::vector<unsigned char> &bytes, char *why, std::size_t why_size)
{
    errno = 0;
    PACKFILE *f = pack_fopen(path, F_READ_PACKED);
    if (!f) {
        if (errno == EDOM) // the packfile reader's word for "no packfile magic"
            return fail(why, why_size, "not a datafile");
        return fail(why, why_size, "cannot be read (%s)", std::strerror(errno ? errno : EIO));
    }
    const long chunk = 64L * 1024;
    long total = 0;
    bool too_large = false;
    for (;;) {
        // Grow by doubling, but never past the cap plus one chunk.
        std::size_t wanted = static_cast<std::size_t>(total + chunk);
        if (bytes.capacity() < wanted)
            bytes.reserve(std::min(std::max(wanted, 2 * bytes.capacity()),
                                   static_cast<std::size_t>(kMaxUnpackedBytes + chunk)));
        bytes.resize(wanted);
        long got = pack_fread(bytes.data() + total, chunk, f);
        if (got > 0)
            total += got;
        if (got < chunk)
            break;
        if (total > kMaxUnpackedBytes) {
            too_large = true;
            break;
        }
    }
    bool read_error = pack_ferror(f) != 0;
    pack_fclose(f);
    bytes.resize(static_cast<std::size_t>(total));
    if (too_large)
        return fail(why, why_size, "too large (over %ld MB unpacked)", kMaxUnpackedBytes / (1024 * 1024));
    if (read_error)
        return fail(why, why_size, "read error");
    return true;
}

} // namespace

bool check_datafile(const char *path, int min_objects, char *why, std::size_t why_size)
{
    if (why && why_size > 0)
        why[0] = '\0';
    if (!path || !*path)
        return fail(why, why_size, "no file name");
    // Allegro reads "a.dat#b" as object b inside a.dat, so the loader would not
    // read the file this check looked at.
    if (std::strchr(path, '#'))
        return fail(why, why_size, "file name contains '#'");
    struct stat info;
    if (stat(path, &info) != 0) {
        if (errno == ENOENT)
            return fail(why, why_size, "no such file");
        return fail(why, why_size, "cannot be read (%s)", std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode))
        return fail(why, why_size, "is a directory");
    // Opening a FIFO or device could block or never end.
    if (!S_ISREG(info.st_mode))
        return fail(why, why_size, "not a regular file");
    if (info.st_size == 0)
        return fail(why, why_size, "empty file");

    if (!packed_start_is_defined(path, why, why_size))
        return false;
    std::vector<unsigned char> bytes;
    bool plain = false;
    if (!read_plain(path, static_cast<long>(info.st_size), bytes, plain, why, why_size))
        return false;
    if (!plain && !read_unpacked(path, bytes, why, why_size))
        return false;
    return check_contents(bytes, min_objects, why, why_size);
}
