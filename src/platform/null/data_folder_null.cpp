/*
 * Leaves the current folder unchanged and gives back an empty name.
 */
#include "data_folder.h"

void enter_data_folder(char *folder, std::size_t size)
{
    if (size > 0)
        folder[0] = '\0';
}
