#include "datafile_check.h"

#include <cstdio>

// Placeholder until the structural walk lands: only tells whether the file opens.
bool check_datafile(const char *path, int min_objects, char *why, std::size_t why_size)
{
    (void)min_objects;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        std::snprintf(why, why_size, "cannot be opened");
        return false;
    }
    std::fclose(f);
    return true;
}
