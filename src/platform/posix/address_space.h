// Asking whether memory is there before a step that cannot survive running
// out of it halfway.
#pragma once

#include <cstddef>

// Whether `bytes` more of address space can be had now; nothing is kept.
bool address_space_for(std::size_t bytes);
