// The indexes of a general heap. None of them decides anything: each one
// finds what a walk along the heap's own lists and chain would find, only
// without the walk.
//   - The address index: the heap's further regions sorted by address, for
//     the region of a freed block.
//   - The carved index: regions that child heaps carved out of this heap,
//     so that a child's block is never taken for one of this heap's.
//   - The order index: the free-list regions after the first one, in chain
//     order, by largest-free bound, for the first region worth searching.
//   - Free-list indexes: per region, its list after the head, by payload
//     size, for the first block that fits within the search budget.
// Their memory comes from pages of their own, never from the heap itself;
// when none is to be had, the heap walks as it would without them.
// Everything here runs under the heap's lock.
#pragma once

#include <cstddef>

#include "base/heap/heap_internal.h"
#include "base/heap/heap_slot_tree.h"

namespace nbx::heap {

// Memory for the indexes: blocks of power-of-two sizes carved from chunks
// of pages, recycled by size, all returned with the heap.
class IndexMemory {
public:
    void* Allocate(std::size_t bytes);
    void Release(void* block, std::size_t bytes);
    void ReleaseAll();

private:
    static constexpr int kClasses = 12;  // 64 bytes .. 128 KiB
    struct Chunk;
    struct Large;
    static int ClassOf(std::size_t bytes);

    Chunk* chunks_ = nullptr;
    Large* large_ = nullptr;
    unsigned char* cursor_ = nullptr;
    std::size_t left_ = 0;
    std::size_t nextChunk_ = 0;
    void* free_[kClasses] = {};
};

// A sorted array of regions by address.
struct AddressIndex {
    NBXHeapRegion** items = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;

    [[nodiscard]] bool Add(IndexMemory& memory, NBXHeapRegion* region);
    void Remove(NBXHeapRegion* region);
    // The region whose range [region, region + regionSize) holds address.
    NBXHeapRegion* Holding(const unsigned char* address) const;
};

// Headers of free 16-byte blocks, which have no room for their slot number,
// to their slots (open addressing).
class SmallBlockSlots {
public:
    u32 Find(const Block* block) const;
    // False when the table could not grow.
    bool Put(IndexMemory& memory, const Block* block, u32 slot);
    void Erase(const Block* block);

private:
    struct Entry {
        const Block* block;
        u64 slot;
    };
    std::size_t Home(const Block* block) const;

    Entry* entries_ = nullptr;
    std::size_t capacity_ = 0;  // a power of two
    std::size_t count_ = 0;
};

// Largest-free bounds of regions in 16-byte units (a bound beyond what a
// slot holds is kept as the largest value).
using OrderIndex = SlotTree<false>;

struct HeapIndexes {
    IndexMemory memory;
    AddressIndex regions;
    AddressIndex carved;
    OrderIndex* order = nullptr;  // null: the chain is walked
    SmallBlockSlots smallBlocks;
};

// ---- free lists (heap_free_index.cpp) ----

// A block (not the head) went onto the region's list at its front.
void FreeListInserted(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block);
// A block is about to leave the list; its header and payload are intact.
void FreeListRemoving(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block);
// A listed block (not the head) changed size in place; it had oldSize.
void FreeListResized(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block, std::size_t oldSize);
// A listed block is rebuilt at another address: the slot is read before the
// move (MoveStart) and given to the moved block after it (MoveEnd).
u32 FreeListMoveStart(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block);
void FreeListMoveEnd(NBXHeapRegion* heap, NBXHeapRegion* region, Block* moved, u32 slot);
// The region is released or the heap destroyed: its index goes.
void FreeListDrop(NBXHeapRegion* heap, NBXHeapRegion* region);
// In an indexed region: the block the walk from the head would take for n
// bytes, or null when that walk would fail, with proven then receiving the
// bound the failed walk proves (the larger of the biggest payload it looked
// at and the free bytes it did not look at).
Block* FreeListFind(NBXHeapRegion* region, std::size_t n, std::size_t& proven);

// ---- the chain order (heap_region_order.cpp) ----

// A free-list region was linked in directly behind the first region.
void OrderInsertedFront(NBXHeapRegion* heap, NBXHeapRegion* region);
// A region (any kind) is about to leave the chain.
void OrderRemoving(NBXHeapRegion* heap, NBXHeapRegion* region);
// region and the region before it changed places.
void OrderSwapped(NBXHeapRegion* heap, NBXHeapRegion* region, NBXHeapRegion* before);
// What the order index keeps of a region: the largest request (in 16-byte
// units, capped) whose search could change anything.
inline u32 SearchValue(const NBXHeapRegion* region) {
    std::size_t bytes = region->largestFree;
    if (region->listLength == 0 && region->largestFree == region->freeBytes)
        bytes = region->freeBytes >= kSplitSlack ? region->freeBytes - kSplitSlack : 0;
    bytes /= kUnit;
    return static_cast<u32>(bytes < kLargestSlotValue ? bytes : kLargestSlotValue);
}
// What decides the region's search changed (its bound, free bytes or list):
// the index takes the region's value when it has a slot and the value moved.
void OrderSet(NBXHeapRegion* heap, NBXHeapRegion* region, u32 value);
inline void OrderRefresh(NBXHeapRegion* heap, NBXHeapRegion* region) {
    if (region->orderSlot == kNoSlot)
        return;
    const u32 value = SearchValue(region);
    if (value != region->orderValue)
        OrderSet(heap, region, value);
}
// False when a search of region for n bytes would certainly fail and leave
// everything as it was, so that skipping it is the same as making it: a
// bound below n, or only the head free, already at its bound, and too small
// to give n bytes and keep its reserve.
inline bool SearchCanChange(const NBXHeapRegion* region, std::size_t n) {
    if (region->largestFree < n)
        return false;
    if (region->listLength == 0 && region->largestFree == region->freeBytes)
        return region->freeBytes >= n + kSplitSlack;
    return true;
}
// The first free-list region after region (which is the first region or an
// indexed one) in chain order whose search for n bytes could change
// anything; null when none. Falls back to the chain when there is no index.
NBXHeapRegion* OrderNextCandidate(NBXHeapRegion* heap, NBXHeapRegion* region, std::size_t n);

// Test hook: the indexes get no memory after count more requests for pages
// (a negative count: no limit). Each failure is handled as real shortage.
void LimitIndexPages(long count);

}  // namespace nbx::heap
