// The order index of a general heap: its free-list regions after the first
// one, in chain order, by largest-free bound. An allocation searches the
// regions along the chain and skips every region whose bound is below the
// request; the index names the next region it would not skip, without
// visiting the skipped ones. The chain stays the truth: the index follows
// every link, move and swap, and when it cannot get memory it is dropped and
// the chain walked until it can be built again from the chain.
#include <algorithm>

#include "base/heap/heap_indexes.h"

namespace nbx::heap {

namespace {

OrderIndex* OrderOf(NBXHeapRegion* heap) {
    return heap->indexes ? heap->indexes->order : nullptr;
}

void DropOrder(NBXHeapRegion* heap) {
    HeapIndexes* indexes = heap->indexes;
    if (!indexes || !indexes->order)
        return;
    for (NBXHeapRegion* region = heap->next; region; region = region->next)
        region->orderSlot = kNoSlot;
    indexes->memory.Release(indexes->order, OrderIndex::BytesFor(indexes->order->Capacity()));
    indexes->order = nullptr;
}

// Indexes the chain as it stands.
void BuildOrder(NBXHeapRegion* heap) {
    HeapIndexes* indexes = IndexesOf(heap);
    if (!indexes)
        return;
    u32 count = 0;
    for (NBXHeapRegion* region = heap->next; region && region->HasFreeList(); region = region->next)
        ++count;
    const u32 capacity = OrderIndex::CapacityFor(count);
    void* memory = indexes->memory.Allocate(OrderIndex::BytesFor(capacity));
    DropOrder(heap);
    if (!memory)
        return;
    OrderIndex* order = OrderIndex::Create(memory, capacity, count);
    for (NBXHeapRegion* region = heap->next; region && region->HasFreeList();
         region = region->next) {
        region->orderValue = SearchValue(region);
        region->orderSlot = order->Append(region, region->orderValue);
    }
    order->Seal();
    indexes->order = order;
}

}  // namespace

void OrderInsertedFront(NBXHeapRegion* heap, NBXHeapRegion* region) {
    OrderIndex* order = OrderOf(heap);
    if (!order) {
        BuildOrder(heap);
        return;
    }
    region->orderValue = SearchValue(region);
    const u32 slot = order->PushFront(region, region->orderValue);
    if (slot == kNoSlot) {
        BuildOrder(heap);  // the region is in the chain already
    } else {
        region->orderSlot = slot;
    }
}

void OrderRemoving(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (region->orderSlot == kNoSlot)
        return;
    OrderOf(heap)->Remove(region->orderSlot);
    region->orderSlot = kNoSlot;
}

void OrderSwapped(NBXHeapRegion* heap, NBXHeapRegion* region, NBXHeapRegion* before) {
    OrderIndex* order = OrderOf(heap);
    if (!order)
        return;
    order->Swap(region->orderSlot, before->orderSlot);
    std::swap(region->orderSlot, before->orderSlot);
}

void OrderSet(NBXHeapRegion* heap, NBXHeapRegion* region, u32 value) {
    region->orderValue = value;
    OrderOf(heap)->Set(region->orderSlot, value);
}

NBXHeapRegion* OrderNextCandidate(NBXHeapRegion* heap, NBXHeapRegion* region, std::size_t n) {
    OrderIndex* order = OrderOf(heap);
    // Requests beyond what a slot holds walk (bounds that large are kept as
    // the largest value).
    if (order && n / kUnit <= kLargestSlotValue) {
        const u32 units = static_cast<u32>(n / kUnit);
        const u32 slot = region == heap ? order->FirstAtLeast(units)
                                        : order->FirstAtLeast(region->orderSlot + 1, units);
        return slot == kNoSlot ? nullptr : static_cast<NBXHeapRegion*>(order->Item(slot));
    }
    for (NBXHeapRegion* next = region->next; next && next->HasFreeList(); next = next->next) {
        if (SearchCanChange(next, n))
            return next;
    }
    return nullptr;
}

}  // namespace nbx::heap
