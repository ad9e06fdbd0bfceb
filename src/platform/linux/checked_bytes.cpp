/*
 * Copies bytes already in memory into a file of their own and returns its descriptor, or -1 with
 * the reason in why.
 */
#include "checked_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The checked bytes in an anonymous memory file, sealed against change; the
// file they came from is closed.
int checked_bytes(int file, const std::vector<unsigned char> &bytes, char *why, std::size_t why_size)
{
    close(file);
    int fd = memfd_create("datafile", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        if (errno == ENOMEM)
            std::snprintf(why, why_size, "out of memory");
        else
            std::snprintf(why, why_size, "cannot be held in memory (%s)", std::strerror(errno));
        return -1;
    }
    std::size_t done = 0;
    // One write may take fewer bytes than asked, so done moves on by what was taken and the next
    // starts there; no bytes, no writes.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::snprintf(why, why_size, "out of memory");
            close(fd);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    // Sealed only after the last write, which F_SEAL_WRITE would refuse; F_SEAL_SEAL then fixes
    // the set of seals.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    return fd;
}
