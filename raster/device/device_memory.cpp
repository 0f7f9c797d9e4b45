/*
 * Allocates alignment - 1 spare bytes so that an aligned start always fits in the block, and hands
 * back the raw pointer for freeing.
 */
#include "raster/device/device_memory.h"

#include <cstdint>
#include <limits>

namespace e3d_detail {

void* AllocateAligned(NBXHeap heap, u64 bytes, std::size_t alignment, void** raw) {
    *raw = nullptr;
    const u64 slack = alignment - 1;
    // Compared by subtraction, because bytes + slack could itself wrap.
    if (bytes > std::numeric_limits<std::size_t>::max() - slack)
        return nullptr;
    void* block =
        nbxHeapAllocate(heap, static_cast<std::size_t>(bytes + slack), NBX_HEAP_ZERO_FILL);
    if (block == nullptr)
        return nullptr;
    *raw = block;
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    // The mask needs a power-of-two alignment: with 16, 0x1008 becomes 0x1010.
    return reinterpret_cast<void*>((address + slack) & ~static_cast<std::uintptr_t>(slack));
}

}  // namespace e3d_detail
