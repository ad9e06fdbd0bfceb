#include "file_descriptor.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>

int open_for_check(const char *path)
{
    // Shared for reading only, so that what was read here stays what the file
    // holds for as long as it is open.
    return _sopen(path, _O_RDONLY | _O_BINARY, _SH_DENYWR);
}

long read_from(int fd, void *to, std::size_t size)
{
    return read(fd, to, static_cast<unsigned int>(size));
}

void close_descriptor(int fd)
{
    close(fd);
}
