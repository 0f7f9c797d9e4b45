// Free-list indexes: a region whose list grows long gets a slot tree over
// the list after its head, in list order, by payload size. The list itself
// stays exactly as it is; the tree only answers "the first listed block
// that fits", which is the block the walk from the head would stop at.
//
// A listed block's slot is kept in its payload after the two links when the
// block has room (more than 16 bytes), else in a small table by header.
#include <cstring>

#include "base/heap/heap_indexes.h"

namespace nbx::heap {

namespace {

// Lists shorter than this are walked: the walk is as quick as the tree.
constexpr u32 kIndexFrom = 16;
// Sums of sizes in 16-byte units must stay below 2^31.
constexpr std::size_t kLargestIndexedRegion = (std::size_t{1} << 35) - kPageSize;

constexpr std::size_t kSlotOffset = 2 * sizeof(void*);

u32 Units(std::size_t bytes) {
    return static_cast<u32>(bytes / kUnit);
}

u32 LeafOf(const Block* block) {
    return Units(block->Size());
}

bool HasSlotRoom(std::size_t size) {
    return size > kUnit;
}

u32 LoadSlotWord(Block* block) {
    u32 slot;
    std::memcpy(&slot, block->Payload() + kSlotOffset, sizeof slot);
    return slot;
}

void StoreSlotWord(Block* block, u32 slot) {
    std::memcpy(block->Payload() + kSlotOffset, &slot, sizeof slot);
}

u32 SlotOf(HeapIndexes* indexes, Block* block, std::size_t size) {
    return HasSlotRoom(size) ? LoadSlotWord(block) : indexes->smallBlocks.Find(block);
}

[[nodiscard]] bool PutSlot(HeapIndexes* indexes, Block* block, u32 slot) {
    if (HasSlotRoom(block->Size())) {
        StoreSlotWord(block, slot);
        return true;
    }
    return indexes->smallBlocks.Put(indexes->memory, block, slot);
}

void ReleaseTree(HeapIndexes* indexes, FreeIndex* tree) {
    indexes->memory.Release(tree, FreeIndex::BytesFor(tree->Capacity()));
}

// The region goes back to walking its list.
void Drop(NBXHeapRegion* heap, NBXHeapRegion* region) {
    FreeIndex* tree = region->freeIndex;
    if (!tree)
        return;
    HeapIndexes* indexes = heap->indexes;
    for (Block* block = region->freeHead->NextFree(); block; block = block->NextFree()) {
        if (!HasSlotRoom(block->Size()))
            indexes->smallBlocks.Erase(block);
    }
    ReleaseTree(indexes, tree);
    region->freeIndex = nullptr;
}

// Indexes the region's list as it stands, in a tree of room for as many
// blocks again; the region walks its list when there is no memory for it.
void Build(NBXHeapRegion* heap, NBXHeapRegion* region) {
    HeapIndexes* indexes = IndexesOf(heap);
    if (!indexes)
        return;
    const u32 capacity = FreeIndex::CapacityFor(region->listLength);
    void* memory = indexes->memory.Allocate(FreeIndex::BytesFor(capacity));
    if (!memory) {
        Drop(heap, region);
        return;
    }
    FreeIndex* tree = FreeIndex::Create(memory, capacity, region->listLength);
    bool stored = true;
    for (Block* block = region->freeHead->NextFree(); block; block = block->NextFree())
        stored = PutSlot(indexes, block, tree->Append(block, LeafOf(block))) && stored;
    tree->Seal();
    if (FreeIndex* old = region->freeIndex)
        ReleaseTree(indexes, old);
    region->freeIndex = tree;
    if (!stored)
        Drop(heap, region);
}

}  // namespace

void FreeListInserted(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block) {
    ++region->listLength;
    FreeIndex* tree = region->freeIndex;
    if (!tree) {
        if (region->listLength >= kIndexFrom && region->regionSize <= kLargestIndexedRegion)
            Build(heap, region);
        return;
    }
    const u32 slot = tree->PushFront(block, LeafOf(block));
    if (slot == kNoSlot) {
        Build(heap, region);  // the block is on the list already
    } else if (!PutSlot(heap->indexes, block, slot)) {
        Drop(heap, region);
    }
}

void FreeListRemoving(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block) {
    --region->listLength;
    FreeIndex* tree = region->freeIndex;
    if (!tree)
        return;
    HeapIndexes* indexes = heap->indexes;
    const std::size_t size = block->Size();
    tree->Remove(SlotOf(indexes, block, size));
    if (!HasSlotRoom(size))
        indexes->smallBlocks.Erase(block);
    if (region->listLength == 0)
        Drop(heap, region);
}

void FreeListResized(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block,
                     std::size_t oldSize) {
    FreeIndex* tree = region->freeIndex;
    if (!tree)
        return;
    HeapIndexes* indexes = heap->indexes;
    const u32 slot = SlotOf(indexes, block, oldSize);
    if (!HasSlotRoom(oldSize) && HasSlotRoom(block->Size())) {
        // Grown out of the table: the slot moves into the payload.
        indexes->smallBlocks.Erase(block);
        StoreSlotWord(block, slot);
    }
    tree->Set(slot, LeafOf(block));
}

u32 FreeListMoveStart(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block) {
    if (!region->freeIndex)
        return kNoSlot;
    HeapIndexes* indexes = heap->indexes;
    const std::size_t size = block->Size();
    const u32 slot = SlotOf(indexes, block, size);
    if (!HasSlotRoom(size))
        indexes->smallBlocks.Erase(block);
    return slot;
}

void FreeListMoveEnd(NBXHeapRegion* heap, NBXHeapRegion* region, Block* moved, u32 slot) {
    FreeIndex* tree = region->freeIndex;
    if (!tree)
        return;
    tree->SetItem(slot, moved);
    tree->Set(slot, LeafOf(moved));
    if (!PutSlot(heap->indexes, moved, slot))
        Drop(heap, region);
}

void FreeListDrop(NBXHeapRegion* heap, NBXHeapRegion* region) {
    Drop(heap, region);
}

// The walk from the head looks at a block while the free bytes not yet
// looked at are at least n plus a header, and takes the first that fits:
// the head when it keeps its reserve after a split, any other block when it
// holds n plus a header. The budget never hides a fitting block: all the
// bytes from a fitting block on are at least what it needs, so the walk
// always reaches it. The tree therefore only has to find the first listed
// block that is large enough; the budget matters for a failed walk alone,
// whose bound comes from the blocks it would have looked at.
Block* FreeListFind(NBXHeapRegion* region, std::size_t n, std::size_t& proven) {
    const std::size_t freeBytes = region->freeBytes;
    const std::size_t need = n + kBlockHeaderSize;
    if (freeBytes < need) {
        proven = freeBytes;
        return nullptr;
    }
    Block* head = region->freeHead;
    const std::size_t headSize = head->Size();
    if (headSize >= n + kSplitSlack)
        return head;
    FreeIndex* tree = region->freeIndex;
    const u32 slot = tree->FirstAtLeast(Units(need));
    if (slot != kNoSlot) {
        // The block is split or taken next: its header, the slot in its
        // payload, the header of the part handed out and its follower's
        // header are all read or written.
        Block* block = static_cast<Block*>(tree->Item(slot));
        const std::uintptr_t at = AddressOf(block);
        const std::size_t size = std::size_t{tree->At(slot)} * kUnit;
        PrefetchLine(at);
        PrefetchLine(at + kBlockHeaderSize + kSlotOffset);
        PrefetchLine(at + size - n);
        PrefetchLine(at + kBlockHeaderSize + size);
        return block;
    }
    const std::size_t budget = freeBytes - need;
    if (headSize > budget) {
        proven = std::max(headSize, freeBytes - headSize);
        return nullptr;
    }
    u32 seen = 0;
    u32 largest = 0;
    // Every listed block is below need and together they hold
    // freeBytes - headSize: the walk looks at all but a tail of less than
    // need bytes, which is quicker to find from the back.
    const u32 listed = Units(freeBytes - headSize);
    if (!tree->SumUpToFromBack(listed, Units(need), seen, largest))
        tree->SumUpTo(listed - Units(need), seen, largest);
    const std::size_t unexamined = freeBytes - headSize - std::size_t{seen} * kUnit;
    proven = std::max({headSize, std::size_t{largest} * kUnit, unexamined});
    return nullptr;
}

}  // namespace nbx::heap
