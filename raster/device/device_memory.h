// Aligned blocks of a device heap: the aligned start and the raw block that
// is given back.
#pragma once

#include <cstddef>

#include "base/heap/heap.h"
#include "base/types.h"

namespace e3d_detail {

// A zero-filled block of at least `bytes` from `heap`, its start rounded up
// to `alignment`. `bytes` is worked out by the caller in 64 bits; a size the
// address space cannot hold gives null.
[[nodiscard]] void* AllocateAligned(NBXHeap heap, u64 bytes, std::size_t alignment, void** raw);

// Gives back a raw block (null is ignored) and clears both pointers.
template <class T>
void FreeAligned(NBXHeap heap, T*& aligned, void*& raw) {
    if (raw != nullptr)
        nbxHeapFree(heap, raw, 0);
    raw = nullptr;
    aligned = nullptr;
}

}  // namespace e3d_detail
