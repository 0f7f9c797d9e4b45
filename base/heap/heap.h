// The library heaps: general heaps with free lists (one global instance for
// engine objects and buffers, one for image buffers, private ones for the
// rasteriser) and stack heaps that give memory out in order. A null heap
// argument means the global heap everywhere.
#pragma once

#include <cstddef>

#include "base/platform/export.h"
#include "base/types.h"

struct NBXHeapRegion;
struct NBXStackHeapChunk;
using NBXHeap = NBXHeapRegion*;           // address of the heap's first region
using NBXStackHeap = NBXStackHeapChunk*;  // address of the first chunk

// Heap flags: creation flags, per-call flags (low 8 bits) and global flags.
inline constexpr u32 NBX_HEAP_ZERO_FILL = 1;
inline constexpr u32 NBX_HEAP_NO_LOCK = 2;
inline constexpr u32 NBX_HEAP_NO_RETRY = 4;

extern "C" {

// A null parent takes the regions from the system (not from the global heap).
[[nodiscard]] NBX_EXPORT NBXHeap nbxHeapCreate(std::size_t initialSize, std::size_t growSize,
                                               u32 flags, NBXHeap parent);
NBX_EXPORT void nbxHeapDestroy(NBXHeap heap);
// Payloads are 16-aligned and a multiple of 16 bytes (a 0-byte request gets
// 16). A request the heap cannot record or obtain gives null.
[[nodiscard]] NBX_EXPORT void* nbxHeapAllocate(NBXHeap heap, std::size_t size, u32 flags);
// A pointer that is not a held block of the heap (double free included) is ignored.
NBX_EXPORT void nbxHeapFree(NBXHeap heap, void* block, u32 flags);
// Null, with the block untouched, when the block is not held in this heap or
// a needed move finds no room.
[[nodiscard]] NBX_EXPORT void* nbxHeapReallocate(NBXHeap heap, void* block, std::size_t size,
                                                 u32 flags);
// Payload size in bytes, or -1 for a pointer that is not a held block.
NBX_EXPORT std::ptrdiff_t nbxHeapGetLength(NBXHeap heap, const void* block);
NBX_EXPORT void nbxHeapLock(NBXHeap heap);
NBX_EXPORT void nbxHeapUnlock(NBXHeap heap);
NBX_EXPORT u32 nbxHeapGetGlobalFlag();
NBX_EXPORT u32 nbxHeapSetGlobalFlag(u32 flags);
NBX_EXPORT void nbxHeapDump(NBXHeap heap, u32 limit);
// The hook gets the number of failed attempts for the current region; a
// result of 0 or 6 tries again, anything else fails.
using NBXNoMemoryHook = int (*)(int attempt);
NBX_EXPORT NBXNoMemoryHook nbxHeapHookNoMemory(NBXNoMemoryHook hook);
NBX_EXPORT NBXHeap nbxGetGlobalHeap();
NBX_EXPORT void nbxFreeGlobalHeap();
// 0 when the region chain is consistent, 1 when not (and then an attached
// debugger, if any, is stopped).
[[nodiscard]] NBX_EXPORT int nbxVerifyHeapChain(NBXHeap heap);
NBX_EXPORT NBXHeap vksGetImageGlobalHeap();

[[nodiscard]] NBX_EXPORT NBXStackHeap nbxStackHeapCreate(std::size_t size, std::size_t growSize,
                                                         u32 reserved);
// 16-aligned; null when the system refuses a new chunk.
[[nodiscard]] NBX_EXPORT void* nbxStackHeapAllocate(NBXStackHeap heap, std::size_t size);
NBX_EXPORT void nbxStackHeapLeave(NBXStackHeap heap, void* mark);
NBX_EXPORT void nbxStackHeapFree(NBXStackHeap heap);
NBX_EXPORT void nbxStackHeapDestroy(NBXStackHeap heap);

}  // extern "C"
