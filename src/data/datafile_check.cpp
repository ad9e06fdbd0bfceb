#include "datafile_check.h"

#include "file_descriptor.h"

#include <allegro.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Allegro's load_datafile trusts every length it reads, so anything it would
// meet is checked here first, in memory, against the bytes actually present.
// The file is read once, as stored; a wholly packed (-c2) one is unpacked in
// memory by the library's own unpacker, so it is checked in the form the
// loader will see.

namespace {

// Caps that bound memory and time whatever the file claims.
constexpr long MAX_UNPACKED_BYTES = 64L * 1024 * 1024;
constexpr std::int32_t MAX_OBJECTS = 4096;
constexpr int MAX_PROPERTIES_PER_OBJECT = 64;
constexpr long MAX_BITMAP_SIDE = 4096;
constexpr long MAX_SAMPLE_FRAMES = 16L * 1024 * 1024;

// The object types come from the library's own header; "info" (the
// grabber's object of settings) is the one kind it does not name.
constexpr std::int32_t TYPE_INFO = DAT_ID('i', 'n', 'f', 'o');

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

bool too_large(char *why, std::size_t why_size)
{
    return fail(why, why_size, "too large (over %ld MB unpacked)", MAX_UNPACKED_BYTES / (1024 * 1024));
}

// A reader over the unpacked bytes; every read says whether it fitted.
struct ByteReader {
    const unsigned char *at;
    std::size_t left;
};

bool read_u16(ByteReader &c, long &value)
{
    if (c.left < 2)
        return false;
    value = (static_cast<long>(c.at[0]) << 8) | c.at[1];
    c.at += 2;
    c.left -= 2;
    return true;
}

// Depths and channel counts are stored as signed 16-bit numbers.
bool read_s16(ByteReader &c, long &value)
{
    if (!read_u16(c, value))
        return false;
    if (value >= 0x8000)
        value -= 0x10000;
    return true;
}

bool read_s32(ByteReader &c, std::int32_t &value)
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

bool check_bitmap(ByteReader data, int index, char *why, std::size_t why_size)
{
    long bits = 0, width = 0, height = 0;
    if (!read_s16(data, bits) || !read_u16(data, width) || !read_u16(data, height))
        return fail(why, why_size, "object %d: bitmap header truncated", index);
    long bytes_per_pixel = 0;
    switch (bits) {
    case 8:
        bytes_per_pixel = 1;
        break;
    case 15:
    case 16:
        bytes_per_pixel = 2;
        break;
    case 24:
    case 32:
        bytes_per_pixel = 3;
        break;  // 32-bit without alpha is stored as RGB
    case -32:
        bytes_per_pixel = 4;
        break;
    default:
        return fail(why, why_size, "object %d: bitmap depth %ld not supported", index, bits);
    }
    if (width < 1 || width > MAX_BITMAP_SIDE || height < 1 || height > MAX_BITMAP_SIDE)
        return fail(why, why_size, "object %d: bitmap size %ldx%ld out of range (1 to %ld)", index, width, height,
                    MAX_BITMAP_SIDE);
    // At most 4096 * 4096 * 4, so this fits a long even where long is 32 bits.
    unsigned long pixels = static_cast<unsigned long>(width) * static_cast<unsigned long>(height) *
                           static_cast<unsigned long>(bytes_per_pixel);
    if (data.left < pixels)
        return fail(why, why_size, "object %d: bitmap data truncated", index);
    if (data.left > pixels)
        return fail(why, why_size, "object %d: bitmap data longer than its size", index);
    return true;
}

bool check_sample(ByteReader data, int index, char *why, std::size_t why_size)
{
    long bits = 0, frequency = 0;
    std::int32_t length = 0;
    if (!read_s16(data, bits) || !read_u16(data, frequency) || !read_s32(data, length))
        return fail(why, why_size, "object %d: sample header truncated", index);
    // A negative depth means stereo, with both channels of a frame stored together.
    long bytes_per_frame = 0;
    switch (bits) {
    case 8:
        bytes_per_frame = 1;
        break;
    case 16:
    case -8:
        bytes_per_frame = 2;
        break;
    case -16:
        bytes_per_frame = 4;
        break;
    default:
        return fail(why, why_size, "object %d: sample depth %ld not supported", index, bits);
    }
    if (frequency < 1)
        return fail(why, why_size, "object %d: sample frequency is zero", index);
    if (length < 1 || length > MAX_SAMPLE_FRAMES)
        return fail(why, why_size, "object %d: sample length %ld out of range (1 to %ld)", index,
                    static_cast<long>(length), MAX_SAMPLE_FRAMES);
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
    case DAT_BITMAP:
    case DAT_SAMPLE:
    case DAT_DATA:
    case TYPE_INFO:
        return true;
    case DAT_FILE:
        return fail(why, why_size, "object %d: nested datafile not allowed", index);
    case DAT_FONT:
        return fail(why, why_size, "object %d: font not allowed", index);
    case DAT_MIDI:
        return fail(why, why_size, "object %d: MIDI music not allowed", index);
    case DAT_RLE_SPRITE:
    case DAT_C_SPRITE:
    case DAT_XC_SPRITE:
        return fail(why, why_size, "object %d: sprite not allowed", index);
    default: {
        char name[16];
        describe_type(type, name, sizeof name);
        return fail(why, why_size, "object %d: unknown type %s", index, name);
    }
    }
}

bool check_object(ByteReader &c, int index, char *why, std::size_t why_size)
{
    std::int32_t type = 0;
    int properties = 0;
    for (;;) {
        if (!read_s32(c, type))
            return fail(why, why_size, "object %d: truncated before its type", index);
        if (type != DAT_PROPERTY)
            break;
        if (++properties > MAX_PROPERTIES_PER_OBJECT)
            return fail(why, why_size, "object %d: more than %d properties", index, MAX_PROPERTIES_PER_OBJECT);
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

    ByteReader data = {c.at, static_cast<std::size_t>(stored)};
    c.at += stored;
    c.left -= static_cast<std::size_t>(stored);
    if (type == DAT_BITMAP)
        return check_bitmap(data, index, why, why_size);
    if (type == DAT_SAMPLE)
        return check_sample(data, index, why, why_size);
    return true;
}

bool check_contents(const unsigned char *data, std::size_t size, int min_objects, char *why, std::size_t why_size)
{
    ByteReader c = {data, size};
    std::int32_t magic = 0, count = 0;
    if (!read_s32(c, magic) || magic != DAT_MAGIC)
        return fail(why, why_size, "not a datafile");
    if (!read_s32(c, count))
        return fail(why, why_size, "truncated before the object count");
    if (count < 0)
        return fail(why, why_size, "negative object count (%ld)", static_cast<long>(count));
    if (count > MAX_OBJECTS)
        return fail(why, why_size, "too many objects (%ld, at most %ld)", static_cast<long>(count),
                    static_cast<long>(MAX_OBJECTS));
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
// `packed` is the stream after the 4-byte magic.
bool packed_start_is_defined(const unsigned char *packed, std::size_t size, char *why, std::size_t why_size)
{
    const long ring_start = 4078, unset_bytes = 18;
    long out = 0;
    std::size_t i = 0;
    while (i < size && out < unset_bytes) {
        unsigned flags = packed[i++];
        for (int bit = 0; bit < 8 && i < size && out < unset_bytes; ++bit) {
            if (flags & (1u << bit)) {  // a literal byte
                ++i;
                ++out;
                continue;
            }
            if (i + 1 >= size)  // a cut reference ends the stream
                break;
            long index = packed[i] | ((packed[i + 1] & 0xF0) << 4);
            long length = (packed[i + 1] & 0x0F) + 3;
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

// A packfile over bytes in memory, read only, for the library's unpacker.
struct MemoryFile {
    const unsigned char *at;
    std::size_t left;
};

int memory_getc(void *file)
{
    MemoryFile *m = static_cast<MemoryFile *>(file);
    if (m->left == 0)
        return EOF;
    m->left--;
    return *m->at++;
}

long memory_fread(void *p, long n, void *file)
{
    MemoryFile *m = static_cast<MemoryFile *>(file);
    std::size_t count = std::min(static_cast<std::size_t>(n), m->left);
    std::memcpy(p, m->at, count);
    m->at += count;
    m->left -= count;
    return static_cast<long>(count);
}

int memory_feof(void *file)
{
    return static_cast<MemoryFile *>(file)->left == 0;
}

int memory_close(void *)
{
    return 0;
}
int memory_ungetc(int, void *)
{
    return EOF;
}
int memory_putc(int, void *)
{
    return EOF;
}
long memory_fwrite(const void *, long, void *)
{
    return 0;
}
int memory_fseek(void *, int)
{
    return -1;
}
int memory_ferror(void *)
{
    return 0;
}

PACKFILE_VTABLE MEMORY_VTABLE = {memory_close,  memory_getc,  memory_ungetc, memory_fread, memory_putc,
                                 memory_fwrite, memory_fseek, memory_feof,   memory_ferror};

// Unpacks a packed stream (after its magic) in memory, up to the cap.
bool unpack(const unsigned char *packed, std::size_t size, std::vector<unsigned char> &bytes, char *why,
            std::size_t why_size)
{
    MemoryFile input = {packed, size};
    PACKFILE *f = pack_fopen_vtable(&MEMORY_VTABLE, &input);
    LZSS_UNPACK_DATA *state = f ? create_lzss_unpack_data() : nullptr;
    if (!state) {
        if (f)
            pack_fclose(f);
        throw std::bad_alloc();
    }
    const std::size_t chunk = 64 * 1024;
    std::size_t total = 0;
    bool over_cap = false;
    try {
        for (;;) {
            // Grow by doubling, but never past the cap plus one chunk.
            std::size_t wanted = total + chunk;
            if (bytes.capacity() < wanted)
                bytes.reserve(std::min(std::max(wanted, 2 * bytes.capacity()),
                                       static_cast<std::size_t>(MAX_UNPACKED_BYTES) + chunk));
            bytes.resize(wanted);
            int got = lzss_read(f, state, static_cast<int>(chunk), bytes.data() + total);
            if (got <= 0)
                break;
            total += static_cast<std::size_t>(got);
            if (total > static_cast<std::size_t>(MAX_UNPACKED_BYTES)) {
                over_cap = true;
                break;
            }
        }
    } catch (...) {
        free_lzss_unpack_data(state);
        pack_fclose(f);
        throw;
    }
    free_lzss_unpack_data(state);
    pack_fclose(f);
    bytes.resize(total);
    if (over_cap)
        return too_large(why, why_size);
    return true;
}

}  // namespace

bool read_datafile_bytes(const char *path, std::vector<unsigned char> &bytes, char *why, std::size_t why_size,
                         int *held)
{
    if (why && why_size > 0)
        why[0] = '\0';
    if (held)
        *held = -1;
    bytes.clear();
    if (!path || !*path)
        return fail(why, why_size, "no file name");
    // Allegro reads "a.dat#b" as object b inside a.dat, so the file meant is
    // not the one the name names.
    if (std::strchr(path, '#'))
        return fail(why, why_size, "file name contains '#'");
    int fd = open_for_check(path);
    if (fd < 0) {
        if (errno == ENOENT)
            return fail(why, why_size, "no such file");
        return fail(why, why_size, "cannot be read (%s)", std::strerror(errno));
    }
    struct stat info;
    const char *refusal = nullptr;
    if (fstat(fd, &info) != 0)
        refusal = "cannot be read";
    else if (S_ISDIR(info.st_mode))
        refusal = "is a directory";
    else if (!S_ISREG(info.st_mode))  // a device could never end
        refusal = "not a regular file";
    if (refusal) {
        close_descriptor(fd);
        return fail(why, why_size, "%s", refusal);
    }
    // Packing stores at worst 9 bytes for 8, so a file larger than this
    // holds more than the cap in either form.
    if (info.st_size > MAX_UNPACKED_BYTES / 8 * 9 + 16) {
        close_descriptor(fd);
        return too_large(why, why_size);
    }
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (...) {
        close_descriptor(fd);
        throw;
    }
    // A file that grows meanwhile is cut at the size it had; one that shrinks
    // is checked as it is now. Either way the bytes here are what counts.
    std::size_t got = 0;
    while (got < bytes.size()) {
        long n = read_from(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int error = errno;
            close_descriptor(fd);
            bytes.clear();
            return fail(why, why_size, "read error (%s)", std::strerror(error));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (held)
        *held = fd;
    else
        close_descriptor(fd);
    bytes.resize(got);
    return true;
}

bool check_datafile_bytes(const unsigned char *data, std::size_t size, int min_objects, char *why, std::size_t why_size,
                          std::size_t *stream_size)
{
    if (why && why_size > 0)
        why[0] = '\0';
    if (size == 0)
        return fail(why, why_size, "empty file");
    if (size < 4)
        return fail(why, why_size, "not a datafile");
    // A plain file is its own stream after the 4-byte magic.
    if (std::memcmp(data, "slh.", 4) == 0) {
        if (size - 4 > static_cast<std::size_t>(MAX_UNPACKED_BYTES))
            return too_large(why, why_size);
        if (stream_size)
            *stream_size = size - 4;
        return check_contents(data + 4, size - 4, min_objects, why, why_size);
    }
    if (std::memcmp(data, "slh!", 4) != 0)
        return fail(why, why_size, "not a datafile");
    if (!packed_start_is_defined(data + 4, size - 4, why, why_size))
        return false;
    std::vector<unsigned char> unpacked;
    if (!unpack(data + 4, size - 4, unpacked, why, why_size))
        return false;
    if (stream_size)
        *stream_size = unpacked.size();
    return check_contents(unpacked.data(), unpacked.size(), min_objects, why, why_size);
}
