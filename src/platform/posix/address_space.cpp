#include "address_space.h"

#include <sys/mman.h>

bool address_space_for(std::size_t bytes)
{
    // Asked of the kernel, not of malloc: a large block malloc hands out and
    // takes back raises the size from which it maps blocks of their own, so
    // what came after would be served another way than the probe was.
    void *room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
}
