#include "base/system/memory.h"

#include <cstring>

// The C library's memset and memmove already choose the fastest stores for
// the processor and size (including non-temporal stores for blocks larger
// than the caches), which beats a fixed 16-byte streaming loop from 128 bytes
// on; the results are the same bytes.
void nbxFillMemory(void* destination, int value, std::size_t count) {
    if (count)
        std::memset(destination, value & 0xFF, count);
}

void nbxMoveMemory(void* destination, const void* source, std::size_t count) {
    if (count && destination != source)
        std::memmove(destination, source, count);
}
