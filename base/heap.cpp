// TRANSITIONAL: a thin stand-in over the C allocator so that the rest of the
// library can build while the region heap is written. Replaced in full.
#include "base/heap.h"

#include <cstdlib>
#include <cstring>

extern "C" {
// The sizes, flags and parent are ignored. The 16 bytes only serve as a handle: blocks come
// straight from malloc, so destroying the heap does not free them.
NBXHeap nbxHeapCreate(std::size_t, std::size_t, u32, NBXHeap) { return reinterpret_cast<NBXHeap>(std::malloc(16)); }
void nbxHeapDestroy(NBXHeap heap) { std::free(heap); }
void* nbxHeapAllocate(NBXHeap, std::size_t size, u32 flags) {
    // A zero size asks for one byte, since malloc(0) may return null, which would look like a
    // failure.
    void* p = std::malloc(size ? size : 1);
    if (p && (flags & NBX_HEAP_ZERO_FILL)) std::memset(p, 0, size);
    return p;
}
void nbxHeapFree(NBXHeap, void* block, u32) { std::free(block); }
// With size 0, realloc may free the block, so one byte is asked for instead.
void* nbxHeapReallocate(NBXHeap, void* block, std::size_t size, u32) { return std::realloc(block, size ? size : 1); }
std::ptrdiff_t nbxHeapGetLength(NBXHeap, const void*) { return -1; }
void nbxHeapLock(NBXHeap) {}
void nbxHeapUnlock(NBXHeap) {}
u32 nbxHeapGetGlobalFlag() { return 0; }
u32 nbxHeapSetGlobalFlag(u32 flags) { return flags; }
void nbxHeapDump(NBXHeap, u32) {}
NBXNoMemoryHook nbxHeapHookNoMemory(NBXNoMemoryHook hook) { return hook; }
// Null works as a heap here because allocating, freeing and reallocating ignore the handle.
NBXHeap nbxGetGlobalHeap() { return nullptr; }
void nbxFreeGlobalHeap() {}
int nbxVerifyHeapChain(NBXHeap) { return 0; }
NBXHeap vksGetImageGlobalHeap() { return nullptr; }
NBXStackHeap nbxStackHeapCreate(std::size_t, std::size_t, u32) { return nullptr; }
void* nbxStackHeapAllocate(NBXStackHeap, std::size_t) { return nullptr; }
void nbxStackHeapLeave(NBXStackHeap, void*) {}
void nbxStackHeapFree(NBXStackHeap) {}
void nbxStackHeapDestroy(NBXStackHeap) {}
}
