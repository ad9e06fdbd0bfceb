/*
 * Registers nothing, which leaves sound to the library's own drivers.
 */
#include "alsa_output.h"

void register_alsa_output() {}
