// A read-only view of a general heap's regions and blocks, for the heap's
// tests: they check the chain, the tiling of blocks and the free lists
// against the heap's own bookkeeping. Nothing else uses it. The caller makes
// sure no other thread uses the heap meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/heap/heap.h"

namespace nbx::heap_probe {

std::size_t BlockHeaderSize();   // bytes before every payload
std::size_t RegionHeaderSize();  // bytes before a region's first block
std::size_t MaxRequest();        // largest size an allocation accepts

struct BlockView {
    const void* header;
    const void* payload;
    std::size_t size;
    bool everHandedOut;
    bool first;
    bool last;
    bool free;
    const void* previous;      // the header word: preceding block, or the region in a first block
    const void* previousFree;  // free-list links, meaningful in free blocks only
    const void* nextFree;
};

struct RegionView {
    const void* address;
    const void* next;
    const void* previous;
    const void* freeHead;
    std::size_t freeBytes;
    std::size_t largestFree;
    std::size_t growSize;
    std::size_t regionSize;
    NBXHeap parent;
    const void* parentBlock;
    NBXHeap owner;
    std::vector<BlockView> blocks;  // in address order
    bool blocksComplete;            // false when a block ran past the region's end
    bool listIndexed;               // the free list has an index (else it is walked)
};

struct HeapView {
    const void* last;
    std::uint32_t flags;
    std::size_t growSize;
    int referenceCount;
    NBXHeap parent;
    std::vector<RegionView> regions;  // in chain order
    bool chainComplete;               // false when a successor did not name its predecessor
    // The heap's address index of its further regions, in index order, and
    // whether it was given up (then lookups walk the chain).
    std::vector<const void*> indexedRegions;
    bool indexLost;
    bool orderIndexed;  // the chain order has an index (else it is walked)
};

HeapView Inspect(NBXHeap heap);
// The same into a view whose buffers are reused (for tests that look after
// every call).
void Inspect(NBXHeap heap, HeapView& view);
int ReferenceCount(NBXHeap heap);

// Bytes of system memory the general heaps hold in regions right now.
std::size_t OsRegionBytes();

// From now on the heaps' indexes get memory count more times (negative: no
// limit); then they make do without, as when the system has none to give.
void LimitIndexMemory(long count);

// Damage and repair a chain link, to test the chain check and the dump.
const void* ExchangeRegionNext(NBXHeap region, const void* next);

}  // namespace nbx::heap_probe
