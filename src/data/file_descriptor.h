// A datafile opened, read and closed by descriptor, through each platform's
// own calls: the check reads it, the loader may read it again.
#pragma once

#include <cstddef>

// Opens `path` to be read and checked: -1, with errno set, when it cannot be.
int open_for_check(const char *path);

// Reads at most `size` bytes into `to`: how many it read, 0 at the end of the
// file, -1 with errno set.
long read_from(int fd, void *to, std::size_t size);

void close_descriptor(int fd);
