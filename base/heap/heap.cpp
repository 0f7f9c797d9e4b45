// The general heap: allocation from the regions' free lists, freeing with
// merging and region reordering, reallocation, and the process-wide state
// (global heap, image heap, global flags, out-of-memory hook).
#include "base/heap/heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/heap/heap_indexes.h"
#include "base/system/memory.h"

namespace heap_blocks {
using namespace nbx::heap;

namespace {

std::atomic<NBXHeapRegion*> g_globalHeap{nullptr};
std::atomic<NBXHeapRegion*> g_imageHeap{nullptr};
std::atomic<u32> g_globalFlags{0};
std::atomic<NBXNoMemoryHook> g_noMemoryHook{nullptr};
// Only guards the creation of the two global heaps on first use.
std::mutex g_globalCreation;

NBXHeapRegion* GetOrCreate(std::atomic<NBXHeapRegion*>& slot, u32 flags) {
    if (NBXHeapRegion* heap = slot.load(std::memory_order_acquire))
        return heap;
    std::lock_guard<std::mutex> guard(g_globalCreation);
    NBXHeapRegion* heap = slot.load(std::memory_order_acquire);
    if (!heap) {
        heap = nbxHeapCreate(0, 0, flags, nullptr);
        slot.store(heap, std::memory_order_release);
    }
    return heap;
}

inline u32 CombinedFlags(const NBXHeapRegion* heap, u32 callFlags) {
    return (heap->flags | g_globalFlags.load(std::memory_order_relaxed) | callFlags) & 0xFF;
}

// Takes the heap's lock for one call unless the flags say not to.
class HeapGuard {
public:
    HeapGuard(NBXHeapRegion* heap, u32 flags)
        : lock_(flags & NBX_HEAP_NO_LOCK ? nullptr : &heap->lock) {
        if (lock_)
            lock_->Enter();
    }
    ~HeapGuard() {
        if (lock_)
            lock_->Leave();
    }
    HeapGuard(const HeapGuard&) = delete;
    HeapGuard& operator=(const HeapGuard&) = delete;

private:
    HeapLock* lock_;
};

inline bool IsAligned(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & (kUnit - 1)) == 0;
}

// ---- region chain ----
// Every change of the chain goes through these, which keep the order index
// in step.

void UnlinkRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    OrderRemoving(heap, region);
    region->previous->next = region->next;
    if (region->next) {
        region->next->previous = region->previous;
    } else {
        heap->last = region->previous == heap ? nullptr : region->previous;
    }
    region->next = nullptr;
    region->previous = nullptr;
}

// A free-list region goes directly behind the first region.
void InsertAfterFirst(NBXHeapRegion* heap, NBXHeapRegion* region) {
    region->previous = heap;
    region->next = heap->next;
    if (heap->next) {
        heap->next->previous = region;
    } else {
        heap->last = region;
    }
    heap->next = region;
    OrderInsertedFront(heap, region);
}

// A large-block region goes to the tail; the search never reaches it.
void AppendRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    NBXHeapRegion* tail = heap->last ? heap->last : heap;
    tail->next = region;
    region->previous = tail;
    region->next = nullptr;
    heap->last = region;
}

// Moves region one place towards the front; its predecessor is not the first region.
void SwapWithPrevious(NBXHeapRegion* heap, NBXHeapRegion* region) {
    NBXHeapRegion* before = region->previous;
    NBXHeapRegion* outer = before->previous;
    NBXHeapRegion* after = region->next;
    outer->next = region;
    region->previous = outer;
    region->next = before;
    before->previous = region;
    before->next = after;
    if (after) {
        after->previous = before;
    } else {
        heap->last = before;
    }
    OrderSwapped(heap, region, before);
}

// Unlinks a region and gives its memory back.
void ReleaseRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    UnlinkRegion(heap, region);
    IndexRemoveRegion(heap, region);
    FreeListDrop(heap, region);
    ReleaseRegionMemory(region);
}

// The order index keeps what decides a region's search (its bound, its
// free bytes and its list); every operation on a region ends with this.
inline void RefreshOrder(NBXHeapRegion* heap, NBXHeapRegion* region) {
    OrderRefresh(heap, region);
}

// The bound only falls after a failed search and only rises when a block is
// freed.
inline void SetBound(NBXHeapRegion* heap, NBXHeapRegion* region, std::size_t bound) {
    if (bound == region->largestFree)
        return;
    region->largestFree = bound;
    RefreshOrder(heap, region);
}

inline bool IsEmptyRegion(NBXHeapRegion* region) {
    return region->FirstBlock()->IsLast();
}

// ---- blocks ----

[[gnu::always_inline]] inline void UnlinkFree(Block* block) {
    Block* previous = block->PreviousFree();
    Block* next = block->NextFree();
    previous->NextFree() = next;
    if (next)
        next->PreviousFree() = previous;
}

// Takes a block off its region's free list.
[[gnu::always_inline]] inline void RemoveFree(NBXHeapRegion* heap, NBXHeapRegion* region,
                                              Block* block) {
    FreeListRemoving(heap, region, block);
    UnlinkFree(block);
}

// Rebuilds a free block at a new address (it grew downwards or gave up its
// lower end), keeping its list position and flags. The fields are read before
// anything is written because the old and new headers may overlap.
Block* MoveFreeBlock(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block,
                     unsigned char* newHeader, std::size_t newSize, Block* previous) {
    const u32 slot = FreeListMoveStart(heap, region, block);
    std::uint64_t word = block->word;
    Block* previousFree = block->PreviousFree();
    Block* nextFree = block->NextFree();
    Block* after = block->IsLast() ? nullptr : block->Following();
    auto* moved = reinterpret_cast<Block*>(newHeader);
    moved->word = (word & ~kSizeMask) | newSize;
    moved->previous = previous;
    moved->PreviousFree() = previousFree;
    moved->NextFree() = nextFree;
    previousFree->NextFree() = moved;
    if (nextFree)
        nextFree->PreviousFree() = moved;
    if (after)
        after->previous = moved;
    FreeListMoveEnd(heap, region, moved, slot);
    return moved;
}

// Hands out n bytes of a free block that fits: from its upper end when it is
// the region's first block or large enough to split, else the whole block.
[[gnu::always_inline]] inline Block* TakeBlock(NBXHeapRegion* heap, NBXHeapRegion* region,
                                               Block* block, std::size_t n) {
    // Header words are kept in locals: reading one back after a store
    // through another block pointer would make the compiler load it again.
    const std::uint64_t word = block->word;
    const std::size_t size = static_cast<std::size_t>(word & kSizeMask);
    const bool first = (word & kFirstBlock) != 0;
    if (first || size >= n + kSplitSlack) {
        const std::size_t keep = size - n - kBlockHeaderSize;
        const std::uint64_t last = word & kLastBlock;
        auto* taken = reinterpret_cast<Block*>(block->Payload() + keep);
        taken->word = n | kEverHandedOut | last;
        taken->previous = block;
        block->word = (word & ~(kSizeMask | kLastBlock)) | keep;
        if (!last)
            reinterpret_cast<Block*>(taken->Payload() + n)->previous = taken;
        region->freeBytes -= n + kBlockHeaderSize;
        if (!first)
            FreeListResized(heap, region, block, size);
        RefreshOrder(heap, region);
        return taken;
    }
    RemoveFree(heap, region, block);
    block->word = word & ~kFreeBlock;
    region->freeBytes -= size;
    RefreshOrder(heap, region);
    return block;
}

// Walks the region's free list while the free bytes not yet looked at could
// still hold a fitting block, and returns the first block that fits. After a
// walk without a fit, proven receives what the walk proved: nothing it
// looked at is larger than the biggest block seen, and nothing it did not
// look at is larger than the bytes left.
[[gnu::always_inline]] inline Block* WalkFreeList(NBXHeapRegion* region, std::size_t n,
                                                  std::size_t& proven) {
    Block* head = region->freeHead;
    std::size_t unexamined = region->freeBytes;
    std::size_t biggest = 0;
    for (Block* block = head; block && unexamined >= n + kBlockHeaderSize;
         block = block->NextFree()) {
        std::size_t size = block->Size();
        std::size_t needed = block == head ? n + kSplitSlack : n + kBlockHeaderSize;
        if (size >= needed)
            return block;
        biggest = std::max(biggest, size);
        unexamined -= std::min(size, unexamined);
    }
    proven = std::max(biggest, unexamined);
    return nullptr;
}

// The search of one region: the walk, or its index when the list is long.
// A failed search lowers the region's bound to what it proved.
[[gnu::always_inline]] inline Block* SearchRegion(NBXHeapRegion* heap, NBXHeapRegion* region,
                                                  std::size_t n) {
    std::size_t proven = 0;
    Block* found =
        region->freeIndex ? FreeListFind(region, n, proven) : WalkFreeList(region, n, proven);
    if (found)
        return TakeBlock(heap, region, found, n);
    SetBound(heap, region, std::min(region->largestFree, proven));
    return nullptr;
}

// A region of its own for one large block, at the tail of the chain.
// freshPages: the region's pages came new from the system (zero).
[[nodiscard]] Block* AllocateLarge(NBXHeapRegion* heap, std::size_t n, u32 flags,
                                   bool& freshPages) {
    NBXHeapRegion* region =
        CreateRegion(n + kLargeRegionOverhead, heap->growSize,
                     NBX_HEAP_NO_LOCK | (flags & NBX_HEAP_NO_RETRY), nullptr, flags, &freshPages);
    if (!region)
        return nullptr;
    region->owner = heap;
    Block* first = region->FirstBlock();
    std::size_t payload = first->Size() - kFirstBlockReserve - kBlockHeaderSize;
    auto* block = reinterpret_cast<Block*>(first->Payload() + kFirstBlockReserve);
    block->word = payload | kEverHandedOut | kLastBlock;
    block->previous = first;
    first->word = kFirstBlockReserve | kEverHandedOut | kFirstBlock | kFreeBlock;
    region->freeHead = nullptr;
    region->freeBytes = kFirstBlockReserve;
    region->largestFree = kFirstBlockReserve;
    AppendRegion(heap, region);
    IndexAddRegion(heap, region);
    return block;
}

// freshPages: the block lies in pages just obtained from the system, which
// are zero already.
[[nodiscard, gnu::noinline]] Block* AllocateLocked(NBXHeapRegion* heap, std::size_t n, u32 flags,
                                                   bool& freshPages) {
    freshPages = false;
    if (!heap->parent && n >= heap->growSize / 2) {
        return AllocateLarge(heap, n, flags, freshPages);
    }
    // The regions in chain order, skipping those whose bound is below n;
    // the large-block regions at the tail end the search.
    NBXHeapRegion* region = SearchCanChange(heap, n) ? heap : OrderNextCandidate(heap, heap, n);
    while (region) {
        if (Block* block = SearchRegion(heap, region, n))
            return block;
        region = OrderNextCandidate(heap, region, n);
    }
    std::size_t size = n + kNewRegionOverhead;
    if (!heap->parent)
        size = std::max(size, heap->growSize);
    region = CreateRegion(size, heap->growSize, NBX_HEAP_NO_LOCK | (flags & NBX_HEAP_NO_RETRY),
                          heap->parent, flags);
    if (!region)
        return nullptr;
    region->owner = heap;
    InsertAfterFirst(heap, region);
    IndexAddRegion(heap, region);
    return SearchRegion(heap, region, n);
}

// The region of the heap that holds a block with a good header, or null when
// the block is not one of this heap's held blocks.
[[gnu::always_inline]] inline NBXHeapRegion* FindRegion(NBXHeapRegion* heap, Block* block) {
    auto* previous = static_cast<Block*>(block->previous);
    if (!previous || !IsAligned(previous) || previous >= block)
        return nullptr;
    NBXHeapRegion* region = nullptr;
    if (previous->IsFirst()) {
        auto* candidate = static_cast<NBXHeapRegion*>(previous->previous);
        if (!candidate || !IsAligned(candidate) || candidate->FirstBlock() != previous ||
            candidate->owner != heap) {
            return nullptr;
        }
        region = candidate;
    } else {
        region = RegionHolding(heap, reinterpret_cast<unsigned char*>(block));
        if (!region)
            return nullptr;
    }
    // The neighbours must agree with the header, so that a stale or forged
    // header inside the region is refused.
    unsigned char* end = region->End();
    auto* address = reinterpret_cast<unsigned char*>(block);
    if (block->Size() > static_cast<std::size_t>(end - address) - kBlockHeaderSize)
        return nullptr;
    if (reinterpret_cast<unsigned char*>(previous) <
            reinterpret_cast<unsigned char*>(region->FirstBlock()) ||
        previous->Following() != block) {
        return nullptr;
    }
    if (block->IsLast()) {
        if (reinterpret_cast<unsigned char*>(block->Following()) != end)
            return nullptr;
    } else if (block->Following()->previous != block) {
        return nullptr;
    }
    // A child heap's region lies inside one of this heap's blocks, and its
    // blocks look like this heap's own from close by.
    if (!previous->IsFirst() && InCarvedRegion(heap, region, block))
        return nullptr;
    return region;
}

void ReorderAfterFree(NBXHeapRegion* heap, NBXHeapRegion* region, Block* merged);

[[gnu::always_inline]] inline void FreeLocked(NBXHeapRegion* heap, NBXHeapRegion* region,
                                              Block* block) {
    Block* previous = block->Preceding();
    const std::uint64_t blockWord = block->word;
    const std::size_t size = static_cast<std::size_t>(blockWord & kSizeMask);
    const std::uint64_t previousWord = previous->word;
    if (!(previousWord & kFreeBlock)) {
        // The block goes on the list behind the head, before the second.
        if (Block* head = region->freeHead)
            PrefetchLine(AddressOf(head->NextFree()));
    }
    if (!(blockWord & kLastBlock)) {
        // A free follower leaves its list: its list neighbours get new links.
        Block* next = reinterpret_cast<Block*>(block->Payload() + size);
        if (next->word & kFreeBlock) {
            PrefetchLine(AddressOf(next->PreviousFree()));
            PrefetchLine(AddressOf(next->NextFree()));
        }
    }
    Block* merged;
    std::uint64_t mergedWord;
    if (previousWord & kFreeBlock) {
        // The old header stays inside the merged payload: marked free, so a
        // second free of the same pointer is refused by the header check.
        block->word = blockWord | kFreeBlock;
        if (!(blockWord & kLastBlock))
            reinterpret_cast<Block*>(block->Payload() + size)->previous = previous;
        const std::size_t before = static_cast<std::size_t>(previousWord & kSizeMask);
        mergedWord = (previousWord & ~kSizeMask) | (blockWord & kLastBlock) |
                     (before + kBlockHeaderSize + size);
        previous->word = mergedWord;
        region->freeBytes += kBlockHeaderSize + size;
        if (!(previousWord & kFirstBlock))
            FreeListResized(heap, region, previous, before);
        merged = previous;
    } else {
        Block* head = region->freeHead;
        if (!head)
            return;  // a large-block region's block always follows the free first block
        Block* second = head->NextFree();
        block->PreviousFree() = head;
        block->NextFree() = second;
        if (second)
            second->PreviousFree() = block;
        head->NextFree() = block;
        mergedWord = blockWord | kFreeBlock;
        block->word = mergedWord;
        region->freeBytes += size;
        FreeListInserted(heap, region, block);
        merged = block;
    }
    if (!(mergedWord & kLastBlock)) {
        Block* next = reinterpret_cast<Block*>(merged->Payload() + (mergedWord & kSizeMask));
        const std::uint64_t nextWord = next->word;
        if (nextWord & kFreeBlock) {
            const std::size_t absorbed = static_cast<std::size_t>(nextWord & kSizeMask);
            RemoveFree(heap, region, next);
            if (!(nextWord & kLastBlock))
                reinterpret_cast<Block*>(next->Payload() + absorbed)->previous = merged;
            const std::size_t before = static_cast<std::size_t>(mergedWord & kSizeMask);
            mergedWord = (mergedWord & ~kSizeMask) | (nextWord & kLastBlock) |
                         (before + kBlockHeaderSize + absorbed);
            merged->word = mergedWord;
            region->freeBytes += kBlockHeaderSize;
            if (!(mergedWord & kFirstBlock))
                FreeListResized(heap, region, merged, before);
        }
    }
    const std::size_t mergedSize = static_cast<std::size_t>(mergedWord & kSizeMask);
    if (mergedSize > region->largestFree)
        region->largestFree = mergedSize;
    RefreshOrder(heap, region);
    if (region != heap)
        ReorderAfterFree(heap, region, merged);
}

// A region other than the first one got a block back: release, keep or move it.
[[gnu::noinline]] void ReorderAfterFree(NBXHeapRegion* heap, NBXHeapRegion* region, Block* merged) {
    if (merged->IsFirst() && merged->IsLast()) {
        if (!region->HasFreeList()) {
            ReleaseRegion(heap, region);
            return;
        }
        NBXHeapRegion* front = heap->next;
        if (front == region)
            return;
        UnlinkRegion(heap, region);
        InsertAfterFirst(heap, region);
        // Keep at most one empty region in reserve.
        if (front->HasFreeList() && IsEmptyRegion(front))
            ReleaseRegion(heap, front);
        return;
    }
    NBXHeapRegion* before = region->previous;
    if (before != heap && region->freeBytes > before->freeBytes)
        SwapWithPrevious(heap, region);
}

// Allocates a new block for size bytes, copies count bytes over and frees the
// old one; null (old block untouched) when no block is to be had.
[[nodiscard]] void* MoveLocked(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block,
                               std::size_t size, std::size_t count, u32 flags) {
    bool fresh;
    Block* moved = AllocateLocked(heap, PayloadFor(size), flags, fresh);
    if (!moved)
        return nullptr;
    nbxMoveMemory(moved->Payload(), block->Payload(), count);
    if ((flags & NBX_HEAP_ZERO_FILL) && !fresh) {
        nbxFillMemory(moved->Payload() + count, 0, moved->Size() - count);
    }
    FreeLocked(heap, region, block);
    return moved->Payload();
}

[[nodiscard]] void* ReallocateLocked(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block,
                                     std::size_t size, u32 flags) {
    std::size_t n = PayloadFor(size);
    std::size_t current = block->Size();
    bool zero = (flags & NBX_HEAP_ZERO_FILL) != 0;
    if (n > current) {
        Block* next = block->IsLast() ? nullptr : block->Following();
        if (next && next->IsFree() && current + next->Size() + kBlockHeaderSize >= n) {
            std::size_t growth = n - current;
            if (growth < next->Size() / 2) {
                MoveFreeBlock(heap, region, next, reinterpret_cast<unsigned char*>(next) + growth,
                              next->Size() - growth, block);
                block->SetSize(n);
                region->freeBytes -= growth;
            } else {
                std::size_t absorbed = next->Size();
                RemoveFree(heap, region, next);
                if (next->IsLast()) {
                    block->word |= kLastBlock;
                } else {
                    next->Following()->previous = block;
                }
                block->SetSize(current + kBlockHeaderSize + absorbed);
                region->freeBytes -= absorbed;
            }
            RefreshOrder(heap, region);
            if (zero)
                nbxFillMemory(block->Payload() + current, 0, block->Size() - current);
            return block->Payload();
        }
        return MoveLocked(heap, region, block, size, current, flags);
    }
    if (n == current)
        return block->Payload();

    if (block->IsLast()) {
        // Small blocks at a region's end move so that the region can empty.
        if (n <= 256 || n <= heap->growSize / 16) {
            if (void* moved = MoveLocked(heap, region, block, size, size, flags))
                return moved;
            // No room for the move: a smaller size fits where the block is.
        }
        if (zero)
            nbxFillMemory(block->Payload() + size, 0, current - size);
        return block->Payload();
    }
    Block* next = block->Following();
    if (next->IsFree()) {
        std::size_t given = current - n;
        Block* grown =
            MoveFreeBlock(heap, region, next, block->Payload() + n, next->Size() + given, block);
        block->SetSize(n);
        region->freeBytes += given;
        if (grown->Size() > region->largestFree)
            region->largestFree = grown->Size();
        RefreshOrder(heap, region);
    }
    if (zero)
        nbxFillMemory(block->Payload() + size, 0, block->Size() - size);
    return block->Payload();
}

}  // namespace
}  // namespace heap_blocks

namespace nbx::heap {

u32 GlobalFlags() {
    return heap_blocks::g_globalFlags.load(std::memory_order_relaxed);
}
NBXNoMemoryHook CurrentNoMemoryHook() {
    return heap_blocks::g_noMemoryHook.load(std::memory_order_acquire);
}

void ForgetGlobalHeap(NBXHeapRegion* heap) {
    NBXHeapRegion* expected = heap;
    heap_blocks::g_globalHeap.compare_exchange_strong(expected, nullptr);
    expected = heap;
    heap_blocks::g_imageHeap.compare_exchange_strong(expected, nullptr);
}

NBXHeapRegion* ExistingGlobalHeap() {
    return heap_blocks::g_globalHeap.load(std::memory_order_acquire);
}

}  // namespace nbx::heap

namespace heap_blocks {
namespace {

// The common case in a few instructions: the first region's head holds the
// request with its reserve to spare, so the walk would take the head at
// once (the head counts in the free bytes and the bound, so both hold the
// request too). Anything else goes the long way.
[[gnu::always_inline]] inline Block* TakeFromFirstHead(NBXHeapRegion* heap, std::size_t n) {
    if (!heap->parent && n >= heap->growSize / 2)
        return nullptr;
    Block* head = heap->freeHead;
    const std::uint64_t word = head->word;
    const std::size_t size = static_cast<std::size_t>(word & kSizeMask);
    if (size < n + kSplitSlack)
        return nullptr;
    const std::size_t keep = size - n - kBlockHeaderSize;
    const std::uint64_t last = word & kLastBlock;
    auto* taken = reinterpret_cast<Block*>(head->Payload() + keep);
    taken->word = n | kEverHandedOut | last;
    taken->previous = head;
    head->word = (word & ~(kSizeMask | kLastBlock)) | keep;
    if (!last)
        reinterpret_cast<Block*>(taken->Payload() + n)->previous = taken;
    heap->freeBytes -= n + kBlockHeaderSize;
    return taken;
}

[[gnu::always_inline]] inline void* Allocate(NBXHeapRegion* heap, std::size_t size, u32 flags) {
    if (size > kMaxRequest)
        return nullptr;
    const std::size_t n = PayloadFor(size);
    bool fresh = false;
    Block* block;
    {
        HeapGuard guard(heap, flags);
        block = TakeFromFirstHead(heap, n);
        if (!block)
            block = AllocateLocked(heap, n, flags, fresh);
    }
    if (!block)
        return nullptr;
    // The block is the caller's now: no need to hold the lock while filling.
    if ((flags & NBX_HEAP_ZERO_FILL) && !fresh)
        nbxFillMemory(block->Payload(), 0, block->Size());
    return block->Payload();
}

}  // namespace
}  // namespace heap_blocks

namespace heap_blocks {
namespace {

// The common case of a free in a few instructions: the block directly
// follows the first region's head and nothing free follows it, so it merges
// into the head, which is neither on the list's index nor in the chain's.
// The checks are the ones the region lookup makes for such a block; when
// any fails, or the case is another, false sends the free the long way.
[[gnu::always_inline]] inline bool FreeIntoFirstHead(NBXHeapRegion* heap, Block* block) {
    Block* head = heap->freeHead;
    if (block->previous != head)
        return false;
    const std::uint64_t headWord = head->word;
    const std::size_t headSize = static_cast<std::size_t>(headWord & kSizeMask);
    if (head->Payload() + headSize != reinterpret_cast<unsigned char*>(block))
        return false;
    const std::uint64_t word = block->word;
    const std::size_t size = static_cast<std::size_t>(word & kSizeMask);
    unsigned char* end = heap->End();
    auto* address = reinterpret_cast<unsigned char*>(block);
    if (size > static_cast<std::size_t>(end - address) - kBlockHeaderSize)
        return false;
    Block* following = reinterpret_cast<Block*>(block->Payload() + size);
    if (word & kLastBlock) {
        if (reinterpret_cast<unsigned char*>(following) != end)
            return false;
    } else if (following->previous != block || (following->word & kFreeBlock)) {
        return false;
    }
    block->word = word | kFreeBlock;
    if (!(word & kLastBlock))
        following->previous = head;
    const std::size_t merged = headSize + kBlockHeaderSize + size;
    head->word = (headWord & ~kSizeMask) | (word & kLastBlock) | merged;
    heap->freeBytes += kBlockHeaderSize + size;
    if (merged > heap->largestFree)
        heap->largestFree = merged;
    return true;
}

[[gnu::noinline]] void FreeChecked(NBXHeapRegion* heap, Block* block) {
    if (NBXHeapRegion* region = FindRegion(heap, block))
        FreeLocked(heap, region, block);
}

}  // namespace
}  // namespace heap_blocks

void* nbx::heap::AllocateWithFlags(NBXHeapRegion* heap, std::size_t size, u32 flags) {
    using namespace heap_blocks;
    return Allocate(heap, size, flags);
}

extern "C" {

void* nbxHeapAllocate(NBXHeap heap, std::size_t size, u32 flags) {
    using namespace heap_blocks;
    if (!heap && !(heap = nbxGetGlobalHeap()))
        return nullptr;
    return Allocate(heap, size, CombinedFlags(heap, flags));
}

void nbxHeapFree(NBXHeap heap, void* payload, u32 flags) {
    using namespace heap_blocks;
    if (!payload || !IsAligned(payload))
        return;
    Block* block = Block::FromPayload(payload);
    const std::uint64_t word = block->word;
    if (!IsHeldHeader(word))
        return;
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    flags = CombinedFlags(heap, flags);
    HeapGuard guard(heap, flags);
    // Both neighbours' headers are read next: the checks need them, and so
    // does the merging. The link to the previous block changes whenever
    // that block splits, so it is read only under the lock.
    PrefetchLine(AddressOf(block->previous));
    PrefetchLine(AddressOf(block->Payload()) + (word & kSizeMask));
    if (!FreeIntoFirstHead(heap, block))
        FreeChecked(heap, block);
}

void* nbxHeapReallocate(NBXHeap heap, void* payload, std::size_t size, u32 flags) {
    using namespace heap_blocks;
    if (!payload)
        return nbxHeapAllocate(heap, size, flags);
    if (!IsAligned(payload))
        return nullptr;
    Block* block = Block::FromPayload(payload);
    if (!IsHeldHeader(block->word))
        return nullptr;
    if (!heap && !(heap = ExistingGlobalHeap()))
        return nullptr;
    if (size > kMaxRequest)
        return nullptr;
    flags = CombinedFlags(heap, flags);
    HeapGuard guard(heap, flags);
    NBXHeapRegion* region = FindRegion(heap, block);
    if (!region)
        return nullptr;
    return ReallocateLocked(heap, region, block, size, flags);
}

std::ptrdiff_t nbxHeapGetLength(NBXHeap, const void* payload) {
    using namespace heap_blocks;
    if (!payload || !IsAligned(payload))
        return -1;
    const Block* block = Block::FromPayload(payload);
    if (!IsHeldHeader(block->word))
        return -1;
    return static_cast<std::ptrdiff_t>(block->Size());
}

void nbxHeapLock(NBXHeap heap) {
    if (!heap && !(heap = nbxGetGlobalHeap()))
        return;
    if (!(heap->flags & NBX_HEAP_NO_LOCK))
        heap->lock.Enter();
}

void nbxHeapUnlock(NBXHeap heap) {
    using namespace heap_blocks;
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    if (!(heap->flags & NBX_HEAP_NO_LOCK))
        heap->lock.Leave();
}

u32 nbxHeapGetGlobalFlag() {
    using namespace heap_blocks;
    return g_globalFlags.load(std::memory_order_relaxed);
}

u32 nbxHeapSetGlobalFlag(u32 flags) {
    using namespace heap_blocks;
    g_globalFlags.store(flags, std::memory_order_relaxed);
    return flags;
}

NBXNoMemoryHook nbxHeapHookNoMemory(NBXNoMemoryHook hook) {
    using namespace heap_blocks;
    g_noMemoryHook.store(hook, std::memory_order_release);
    return hook;
}

NBXHeap nbxGetGlobalHeap() {
    using namespace heap_blocks;
    return GetOrCreate(g_globalHeap, 0);
}

void nbxFreeGlobalHeap() {
    using namespace heap_blocks;
    if (NBXHeapRegion* heap = g_globalHeap.load(std::memory_order_acquire)) {
        nbxHeapDump(heap, 100);
        nbxHeapDestroy(heap);
    }
}

NBXHeap vksGetImageGlobalHeap() {
    using namespace heap_blocks;
    return GetOrCreate(g_imageHeap, NBX_HEAP_ZERO_FILL);
}

}  // extern "C"
