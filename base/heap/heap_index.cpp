// The address indexes of a general heap, and the making and release of its
// index memory. A heap reading a large document can hold thousands of
// regions; a free whose block does not follow its region's first block
// would otherwise walk the whole chain to find the region. Regions never
// overlap, so the one region whose range holds an address is the same
// whichever way it is found.
#include <algorithm>
#include <functional>
#include <new>

#include "base/heap/heap_indexes.h"
#include "base/platform/platform.h"

namespace nbx::heap {

namespace {

bool Holds(NBXHeapRegion* region, const unsigned char* address) {
    return address > reinterpret_cast<const unsigned char*>(region->FirstBlock()) &&
           address < region->End();
}

}  // namespace

// ---- the index record of a heap ----

HeapIndexes* IndexesOf(NBXHeapRegion* heap) {
    if (heap->indexes)
        return heap->indexes;
    // The record sits in the first block of its own memory, which it then
    // owns (and returns last).
    IndexMemory memory;
    void* place = memory.Allocate(sizeof(HeapIndexes));
    if (!place)
        return nullptr;
    auto* indexes = new (place) HeapIndexes;
    indexes->memory = memory;
    heap->indexes = indexes;
    return indexes;
}

void ReleaseIndexes(NBXHeapRegion* heap) {
    HeapIndexes* indexes = heap->indexes;
    if (!indexes)
        return;
    heap->indexes = nullptr;
    for (NBXHeapRegion* region = heap; region; region = region->next) {
        region->freeIndex = nullptr;
        region->orderSlot = kNoSlot;
    }
    IndexMemory memory = indexes->memory;
    indexes->~HeapIndexes();
    memory.ReleaseAll();
}

// ---- sorted arrays of regions ----

bool AddressIndex::Add(IndexMemory& memory, NBXHeapRegion* region) {
    if (count == capacity) {
        const std::size_t grown = capacity ? capacity * 2 : 64;
        auto* bigger =
            static_cast<NBXHeapRegion**>(memory.Allocate(grown * sizeof(NBXHeapRegion*)));
        if (!bigger)
            return false;
        std::copy(items, items + count, bigger);
        memory.Release(items, capacity * sizeof(NBXHeapRegion*));
        items = bigger;
        capacity = grown;
    }
    NBXHeapRegion** end = items + count;
    NBXHeapRegion** at = std::upper_bound(items, end, region, std::less<NBXHeapRegion*>());
    std::move_backward(at, end, end + 1);
    *at = region;
    ++count;
    return true;
}

void AddressIndex::Remove(NBXHeapRegion* region) {
    NBXHeapRegion** end = items + count;
    NBXHeapRegion** at = std::lower_bound(items, end, region, std::less<NBXHeapRegion*>());
    if (at == end || *at != region)
        return;
    std::move(at + 1, end, at);
    --count;
}

NBXHeapRegion* AddressIndex::Holding(const unsigned char* address) const {
    // The last region starting at or below the address is the only
    // candidate. The halving has no branch to mispredict: freed addresses
    // are as good as random.
    if (count == 0)
        return nullptr;
    const std::uintptr_t key = reinterpret_cast<std::uintptr_t>(address);
    NBXHeapRegion* const* base = items;
    std::size_t length = count;
    while (length > 1) {
        const std::size_t half = length / 2;
        const bool right = reinterpret_cast<std::uintptr_t>(base[half]) <= key;
        base = right ? base + half : base;
        length -= half;
    }
    NBXHeapRegion* region = *base;
    if (reinterpret_cast<std::uintptr_t>(region) > key)
        return nullptr;
    return address < region->End() ? region : nullptr;
}

// ---- the heap's own regions ----

void IndexAddRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (heap->addressIndexLost)
        return;
    HeapIndexes* indexes = IndexesOf(heap);
    if (!indexes || !indexes->regions.Add(indexes->memory, region)) {
        // The heap still works without it: lookups walk the chain.
        heap->addressIndexLost = true;
    }
}

void IndexRemoveRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (!heap->addressIndexLost && heap->indexes)
        heap->indexes->regions.Remove(region);
}

NBXHeapRegion* RegionHolding(NBXHeapRegion* heap, const unsigned char* address) {
    if (Holds(heap, address))
        return heap;
    if (heap->addressIndexLost || !heap->indexes) {
        for (NBXHeapRegion* region = heap->next; region; region = region->next) {
            if (Holds(region, address))
                return region;
        }
        return nullptr;
    }
    NBXHeapRegion* region = heap->indexes->regions.Holding(address);
    return region && Holds(region, address) ? region : nullptr;
}

// ---- regions carved out for child heaps ----

void IndexAddCarved(NBXHeapRegion* parent, NBXHeapRegion* region) {
    if (parent->carvedIndexLost)
        return;
    HeapIndexes* indexes = IndexesOf(parent);
    if (!indexes || !indexes->carved.Add(indexes->memory, region))
        parent->carvedIndexLost = true;
}

void IndexRemoveCarved(NBXHeapRegion* parent, NBXHeapRegion* region) {
    if (!parent->carvedIndexLost && parent->indexes)
        parent->indexes->carved.Remove(region);
}

bool InCarvedRegion(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block) {
    if (heap->referenceCount.load(std::memory_order_relaxed) == 1)
        return false;  // no child holds a region of this heap
    const auto* address = reinterpret_cast<const unsigned char*>(block);
    if (!heap->carvedIndexLost) {
        return heap->indexes && heap->indexes->carved.Holding(address) != nullptr;
    }
    // Without the index: a block of the region leads back, predecessor by
    // predecessor, to the region's own first block; a block of a carved
    // region leads to that region's first block instead.
    Block* first = region->FirstBlock();
    for (Block* b = block; b != first;) {
        Block* previous = b->Preceding();
        if (previous >= b || previous < first)
            return true;
        if (previous->IsFirst())
            return previous != first;
        b = previous;
    }
    return false;
}

}  // namespace nbx::heap
