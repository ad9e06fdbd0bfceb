// Reads a datafile's structure without trusting it, so that only files the
// library can load safely ever reach load_datafile.
#pragma once

#include <cstddef>
#include <vector>

// Reads the file at `path` whole, as stored (plain or packed), opening it once.
// Refuses what is not a readable regular file or is larger than the check
// ever accepts; on false, `why` receives a short reason such as "no such
// file". Throws std::bad_alloc when memory runs out. When `held` is given and
// it succeeds, the file stays open and its descriptor goes there for the
// caller to close (-1 otherwise); on Windows no one can write, rename or
// delete the file while the game has it open.
bool read_datafile_bytes(const char *path, std::vector<unsigned char> &bytes, char *why, std::size_t why_size,
                         int *held = nullptr);

// True when `data` (a whole datafile as stored: plain, or wholly packed with
// -c2) is one whose every length and header is consistent, holding at least
// `min_objects` objects of kinds the game can load (bitmaps, samples, plain
// data). Touches no file. On false, `why` receives a short reason such as
// "object 3: bitmap size does not match its data". When it passes and
// `stream_size` is given, that receives the size of the unpacked stream, a
// measure of what loading it takes. Throws std::bad_alloc when memory runs out.
bool check_datafile_bytes(const unsigned char *data, std::size_t size, int min_objects, char *why, std::size_t why_size,
                          std::size_t *stream_size = nullptr);
