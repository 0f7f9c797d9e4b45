// The address index of a general heap's regions. A heap reading a large
// document can hold thousands of regions; a free whose block does not follow
// its region's first block would otherwise walk the whole chain to find the
// region. Regions never overlap, so the one region whose range holds an
// address is the same whichever way it is found. The index lives in pages of
// its own, like the regions, so it does not depend on the C library's heap.
#include <algorithm>
#include <functional>

#include "base/heap/heap_internal.h"
#include "base/platform/platform.h"

namespace nbx::heap {

namespace {

bool Holds(NBXHeapRegion* region, const unsigned char* address) {
    return address > reinterpret_cast<const unsigned char*>(region->FirstBlock()) &&
           address < region->End();
}

void DropIndex(NBXHeapRegion* heap) {
    if (heap->regionIndex)
        platform::FreePages(heap->regionIndex, heap->indexCapacity * sizeof(NBXHeapRegion*));
    heap->regionIndex = nullptr;
    heap->indexCount = 0;
    heap->indexCapacity = 0;
}

}  // namespace

void IndexAddRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (heap->indexLost)
        return;
    if (heap->indexCount == heap->indexCapacity) {
        std::size_t capacity =
            heap->indexCapacity ? heap->indexCapacity * 2 : kPageSize / sizeof(NBXHeapRegion*);
        auto* grown = static_cast<NBXHeapRegion**>(
            platform::AllocatePages(capacity * sizeof(NBXHeapRegion*)));
        if (!grown) {
            // The heap still works without it: lookups walk the chain.
            DropIndex(heap);
            heap->indexLost = true;
            return;
        }
        std::copy(heap->regionIndex, heap->regionIndex + heap->indexCount, grown);
        std::size_t count = heap->indexCount;
        DropIndex(heap);
        heap->regionIndex = grown;
        heap->indexCount = count;
        heap->indexCapacity = capacity;
    }
    NBXHeapRegion** begin = heap->regionIndex;
    NBXHeapRegion** end = begin + heap->indexCount;
    NBXHeapRegion** at = std::upper_bound(begin, end, region, std::less<NBXHeapRegion*>());
    std::move_backward(at, end, end + 1);
    *at = region;
    ++heap->indexCount;
}

void IndexRemoveRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (heap->indexLost)
        return;
    NBXHeapRegion** begin = heap->regionIndex;
    NBXHeapRegion** end = begin + heap->indexCount;
    NBXHeapRegion** at = std::lower_bound(begin, end, region, std::less<NBXHeapRegion*>());
    if (at == end || *at != region)
        return;
    std::move(at + 1, end, at);
    --heap->indexCount;
}

void IndexRelease(NBXHeapRegion* heap) {
    DropIndex(heap);
}

NBXHeapRegion* RegionHolding(NBXHeapRegion* heap, const unsigned char* address) {
    if (Holds(heap, address))
        return heap;
    if (heap->indexLost) {
        for (NBXHeapRegion* region = heap->next; region; region = region->next) {
            if (Holds(region, address))
                return region;
        }
        return nullptr;
    }
    NBXHeapRegion** begin = heap->regionIndex;
    NBXHeapRegion** end = begin + heap->indexCount;
    // The last region starting at or below the address is the only candidate.
    NBXHeapRegion** after =
        std::upper_bound(begin, end, address, [](const unsigned char* a, NBXHeapRegion* r) {
            return std::less<const unsigned char*>()(a, reinterpret_cast<unsigned char*>(r));
        });
    if (after == begin)
        return nullptr;
    NBXHeapRegion* region = after[-1];
    return Holds(region, address) ? region : nullptr;
}

}  // namespace nbx::heap
