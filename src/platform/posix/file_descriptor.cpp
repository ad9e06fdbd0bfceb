#include "file_descriptor.h"

#include <fcntl.h>
#include <unistd.h>

int open_for_check(const char *path)
{
    // Not blocking, so that a FIFO without a writer cannot hold start-up; what
    // was opened is then examined, never the name again.
    return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

long read_from(int fd, void *to, std::size_t size)
{
    return read(fd, to, size);
}

void close_descriptor(int fd)
{
    close(fd);
}
