// Reads a datafile's structure without trusting it, so that only files the
// library can load safely ever reach load_datafile.
#pragma once

#include <cstddef>

// True when the file at `path` is a plain (or wholly packed) datafile whose
// every length and header is consistent, holding at least `min_objects`
// objects of kinds the game can load (bitmaps, samples, plain data).
// On false, `why` receives a short reason such as "no such file" or
// "object 3: bitmap size does not match its data".
bool check_datafile(const char *path, int min_objects, char *why, std::size_t why_size);
