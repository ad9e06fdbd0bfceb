/*
 * Tries the size with malloc and frees it at once.
 */
#include "address_space.h"

#include <cstdlib>

bool address_space_for(std::size_t bytes)
{
    void *room = std::malloc(bytes);
    std::free(room);
    return room != nullptr;
}
