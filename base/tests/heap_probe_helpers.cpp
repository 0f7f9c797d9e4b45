/*
 * Copies a general heap's internal bookkeeping into plain view structs for tests to examine.
 * Inspect walks the region chain from the heap, which is itself the first region, and ViewRegion
 * walks each region's blocks upwards by address. Both walks stop at the first inconsistency and
 * leave a completeness flag false. Nothing is locked here, and apart from the link exchange and
 * the index limit the heap is only read.
 */
#include "base/tests/heap_probe.h"

#include "base/heap/heap_indexes.h"

namespace nbx::heap_probe {

using namespace nbx::heap;

std::size_t BlockHeaderSize() {
    return kBlockHeaderSize;
}
std::size_t RegionHeaderSize() {
    return kRegionHeaderSize;
}
std::size_t MaxRequest() {
    return kMaxRequest;
}

namespace {

void ViewRegion(NBXHeapRegion* region, RegionView& view) {
    view.address = region;
    view.next = region->next;
    view.previous = region->previous;
    view.freeHead = region->freeHead;
    view.freeBytes = region->freeBytes;
    view.largestFree = region->largestFree;
    view.growSize = region->growSize;
    view.regionSize = region->regionSize;
    view.parent = region->parent;
    view.parentBlock = region->parentBlock;
    view.owner = region->owner;
    view.blocksComplete = false;
    view.listIndexed = region->freeIndex != nullptr;
    view.blocks.clear();
    unsigned char* end = region->End();
    auto* header = reinterpret_cast<unsigned char*>(region->FirstBlock());
    // A block that ends exactly at the region's end without its last flag leaves 0 bytes, so the
    // walk stops with blocksComplete still false.
    while (static_cast<std::size_t>(end - header) >= kBlockHeaderSize) {
        auto* block = reinterpret_cast<Block*>(header);
        BlockView b{};
        b.header = block;
        b.payload = block->Payload();
        b.size = block->Size();
        b.everHandedOut = (block->word & kEverHandedOut) != 0;
        b.first = block->IsFirst();
        b.last = block->IsLast();
        b.free = block->IsFree();
        b.previous = block->previous;
        // Tested before the block is recorded, so a damaged size can't send the walk to a header
        // outside the region.
        if (b.size > static_cast<std::size_t>(end - block->Payload()))
            break;
        // The links lie in the payload itself, so they are read only when the block is free and
        // has room for two pointers.
        if (b.free && b.size >= 2 * sizeof(void*)) {
            b.previousFree = block->PreviousFree();
            b.nextFree = block->NextFree();
        }
        view.blocks.push_back(b);
        if (b.last) {
            view.blocksComplete = true;
            break;
        }
        header = block->Payload() + b.size;
    }
}

}  // namespace

HeapView Inspect(NBXHeap heap) {
    HeapView view{};
    Inspect(heap, view);
    return view;
}

void Inspect(NBXHeap heap, HeapView& view) {
    view.last = heap->last;
    view.flags = heap->flags;
    view.growSize = heap->growSize;
    view.referenceCount = heap->referenceCount.load();
    view.parent = heap->parent;
    view.chainComplete = true;
    view.indexLost = heap->addressIndexLost;
    view.indexedRegions.clear();
    view.orderIndexed = heap->indexes && heap->indexes->order;
    if (const HeapIndexes* indexes = heap->indexes) {
        view.indexedRegions.assign(indexes->regions.items,
                                   indexes->regions.items + indexes->regions.count);
    }
    std::size_t count = 0;
    NBXHeapRegion* expectedPrevious = nullptr;
    for (NBXHeapRegion* region = heap; region; region = region->next) {
        // Checking the back link before a region is viewed also ends a walk whose chain loops back
        // to an earlier region.
        if (region->previous != expectedPrevious) {
            view.chainComplete = false;
            break;
        }
        // The region views stay in place, so their block buffers are reused.
        if (view.regions.size() == count)
            view.regions.emplace_back();
        ViewRegion(region, view.regions[count++]);
        expectedPrevious = region;
    }
    // Drops the views left over from a longer chain seen by an earlier call.
    view.regions.resize(count);
}

int ReferenceCount(NBXHeap heap) {
    return heap->referenceCount.load();
}

std::size_t OsRegionBytes() {
    return nbx::heap::OsRegionBytes();
}

void LimitIndexMemory(long count) {
    nbx::heap::LimitIndexPages(count);
}

// The old link is returned so that the caller can put it back.
const void* ExchangeRegionNext(NBXHeap region, const void* next) {
    const void* old = region->next;
    region->next = static_cast<NBXHeapRegion*>(const_cast<void*>(next));
    return old;
}

}  // namespace nbx::heap_probe
