// Where the kernels beside the rasteriser get their blocks: the library heaps,
// reached through one replaceable routine so that a test can watch a kernel
// meet a refused allocation.
#pragma once

#include <cstddef>

#include "base/heap/heap.h"
#include "base/types.h"

using KernelAllocateRoutine = void* (*)(NBXHeap heap, std::size_t size, u32 flags);

// Puts routine in place of nbxHeapAllocate (null: nbxHeapAllocate again) and
// returns the routine it replaces.
KernelAllocateRoutine kernelSetAllocateRoutine(KernelAllocateRoutine routine);

// nbxHeapAllocate, or the routine put in place of it.
[[nodiscard]] void* kernelAllocate(NBXHeap heap, std::size_t size, u32 flags);
