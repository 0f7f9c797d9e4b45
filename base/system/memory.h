// The memory routines that the heaps, strings, arrays and buffers use for
// every fill and copy.
#pragma once

#include <cstddef>

#include "base/types.h"

extern "C" {
// Sets count bytes to the low byte of value.
void nbxFillMemory(void* destination, int value, std::size_t count);
// Copies count bytes; the ranges may overlap.
void nbxMoveMemory(void* destination, const void* source, std::size_t count);
}
