#include "checked_bytes.h"

// Windows has no file in memory the library could read (it measures its
// input by seeking to the end), so there it reads the checked file again,
// through the descriptor the check read: opened so that no one can write,
// rename or delete the file while it is open (open_for_check), it still
// holds the checked bytes. A web page's files are in its own memory.
int checked_bytes(int file, const std::vector<unsigned char> &, char *, std::size_t)
{
    return file;
}
