#include "base/tests/heap_probe.h"

#include "base/heap/heap_internal.h"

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

RegionView ViewRegion(NBXHeapRegion* region) {
    RegionView view{};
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
    unsigned char* end = region->End();
    auto* header = reinterpret_cast<unsigned char*>(region->FirstBlock());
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
        if (b.size > static_cast<std::size_t>(end - block->Payload()))
            break;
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
    return view;
}

}  // namespace

HeapView Inspect(NBXHeap heap) {
    HeapView view{};
    view.last = heap->last;
    view.flags = heap->flags;
    view.growSize = heap->growSize;
    view.referenceCount = heap->referenceCount.load();
    view.parent = heap->parent;
    view.chainComplete = true;
    view.indexLost = heap->indexLost;
    view.indexedRegions.assign(heap->regionIndex, heap->regionIndex + heap->indexCount);
    NBXHeapRegion* expectedPrevious = nullptr;
    for (NBXHeapRegion* region = heap; region; region = region->next) {
        if (region->previous != expectedPrevious) {
            view.chainComplete = false;
            break;
        }
        view.regions.push_back(ViewRegion(region));
        expectedPrevious = region;
    }
    return view;
}

int ReferenceCount(NBXHeap heap) {
    return heap->referenceCount.load();
}

std::size_t OsRegionBytes() {
    return nbx::heap::OsRegionBytes();
}

const void* ExchangeRegionNext(NBXHeap region, const void* next) {
    const void* old = region->next;
    region->next = static_cast<NBXHeapRegion*>(const_cast<void*>(next));
    return old;
}

}  // namespace nbx::heap_probe
