#include "address_space.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

bool address_space_for(std::size_t bytes)
{
#ifdef __linux__
    // Asked of the kernel, not of malloc: a large block malloc hands out and
    // takes back raises the size from which it maps blocks of their own, so
    // what came after would be served another way than the probe was.
    void *room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
#else
    void *room = std::malloc(bytes);
    std::free(room);
    return room != nullptr;
#endif
}
