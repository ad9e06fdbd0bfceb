// The checked bytes of a datafile as the library's loader is handed them, by
// descriptor: on Linux a sealed copy in memory, elsewhere the checked file.
#pragma once

#include <cstddef>
#include <vector>

// Takes `file`, the checked file still open, whose bytes the check read as
// `bytes`, and returns the descriptor the loader reads exactly those from.
// -1, with the reason in `why` and `file` closed, when memory runs short.
int checked_bytes(int file, const std::vector<unsigned char> &bytes, char *why, std::size_t why_size);
