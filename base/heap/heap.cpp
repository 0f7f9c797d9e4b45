// The general heap: allocation from the regions' free lists, freeing with
// merging and region reordering, reallocation, and the process-wide state
// (global heap, image heap, global flags, out-of-memory hook).
#include "base/heap/heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/heap/heap_internal.h"
#include "base/system/memory.h"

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
        : lock_(flags & NBX_HEAP_NO_LOCK ? nullptr : &heap->Lock()) {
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
    nbx::platform::CriticalSection* lock_;
};

inline bool IsAligned(const void* p) {
    return (reinterpret_cast<std::uintptr_t>(p) & (kUnit - 1)) == 0;
}

// ---- region chain ----

void UnlinkRegion(NBXHeapRegion* heap, NBXHeapRegion* region) {
    region->previous->next = region->next;
    if (region->next) {
        region->next->previous = region->previous;
    } else {
        heap->last = region->previous == heap ? nullptr : region->previous;
    }
    region->next = nullptr;
    region->previous = nullptr;
}

void InsertAfterFirst(NBXHeapRegion* heap, NBXHeapRegion* region) {
    region->previous = heap;
    region->next = heap->next;
    if (heap->next) {
        heap->next->previous = region;
    } else {
        heap->last = region;
    }
    heap->next = region;
}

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

// Rebuilds a free block at a new address (it grew downwards or gave up its
// lower end), keeping its list position and flags. The fields are read before
// anything is written because the old and new headers may overlap.
Block* MoveFreeBlock(Block* block, unsigned char* newHeader, std::size_t newSize, Block* previous) {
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
    return moved;
}

// Hands out n bytes of a free block that fits: from its upper end when it is
// the region's first block or large enough to split, else the whole block.
[[gnu::always_inline]] inline Block* TakeBlock(NBXHeapRegion* region, Block* block, std::size_t n) {
    std::size_t size = block->Size();
    if (block->IsFirst() || size >= n + kSplitSlack) {
        std::size_t keep = size - n - kBlockHeaderSize;
        auto* taken = reinterpret_cast<Block*>(block->Payload() + keep);
        taken->word = n | kEverHandedOut | (block->word & kLastBlock);
        taken->previous = block;
        block->word = (block->word & ~(kSizeMask | kLastBlock)) | keep;
        if (!taken->IsLast())
            taken->Following()->previous = taken;
        region->freeBytes -= n + kBlockHeaderSize;
        return taken;
    }
    UnlinkFree(block);
    block->word &= ~kFreeBlock;
    region->freeBytes -= size;
    return block;
}

// Walks the region's free list while the free bytes not yet looked at could
// still hold a fitting block. On failure the largest-free bound falls to what
// the walk proved: nothing examined is larger than the biggest block seen,
// and nothing unexamined is larger than the bytes left.
[[gnu::always_inline]] inline Block* SearchRegion(NBXHeapRegion* region, std::size_t n) {
    Block* head = region->freeHead;
    std::size_t unexamined = region->freeBytes;
    std::size_t biggest = 0;
    for (Block* block = head; block && unexamined >= n + kBlockHeaderSize;
         block = block->NextFree()) {
        std::size_t size = block->Size();
        std::size_t needed = block == head ? n + kSplitSlack : n + kBlockHeaderSize;
        if (size >= needed)
            return TakeBlock(region, block, n);
        biggest = std::max(biggest, size);
        unexamined -= std::min(size, unexamined);
    }
    region->largestFree = std::min(region->largestFree, std::max(biggest, unexamined));
    return nullptr;
}

// A region of its own for one large block, at the tail of the chain.
Block* AllocateLarge(NBXHeapRegion* heap, std::size_t n, u32 flags) {
    NBXHeapRegion* region =
        CreateRegion(n + kLargeRegionOverhead, heap->growSize,
                     NBX_HEAP_NO_LOCK | (flags & NBX_HEAP_NO_RETRY), nullptr, flags);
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
Block* AllocateLocked(NBXHeapRegion* heap, std::size_t n, u32 flags, bool& freshPages) {
    freshPages = false;
    if (!heap->parent && n >= heap->growSize / 2) {
        Block* block = AllocateLarge(heap, n, flags);
        freshPages = block != nullptr;
        return block;
    }
    for (NBXHeapRegion* region = heap; region && region->HasFreeList(); region = region->next) {
        if (region->largestFree < n)
            continue;
        if (Block* block = SearchRegion(region, n))
            return block;
    }
    std::size_t size = n + kNewRegionOverhead;
    if (!heap->parent)
        size = std::max(size, heap->growSize);
    NBXHeapRegion* region = CreateRegion(
        size, heap->growSize, NBX_HEAP_NO_LOCK | (flags & NBX_HEAP_NO_RETRY), heap->parent, flags);
    if (!region)
        return nullptr;
    region->owner = heap;
    InsertAfterFirst(heap, region);
    IndexAddRegion(heap, region);
    return SearchRegion(region, n);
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
    return region;
}

void ReorderAfterFree(NBXHeapRegion* heap, NBXHeapRegion* region, Block* merged);

[[gnu::always_inline]] inline void FreeLocked(NBXHeapRegion* heap, NBXHeapRegion* region,
                                              Block* block) {
    Block* previous = block->Preceding();
    Block* merged;
    if (previous->IsFree()) {
        // The old header stays inside the merged payload: marked free, so a
        // second free of the same pointer is refused by the header check.
        block->word |= kFreeBlock;
        std::size_t size = block->Size();
        if (block->IsLast()) {
            previous->word |= kLastBlock;
        } else {
            block->Following()->previous = previous;
        }
        previous->SetSize(previous->Size() + kBlockHeaderSize + size);
        region->freeBytes += kBlockHeaderSize + size;
        merged = previous;
    } else {
        Block* head = region->freeHead;
        if (!head)
            return;  // a large-block region's block always follows the free first block
        block->PreviousFree() = head;
        block->NextFree() = head->NextFree();
        if (head->NextFree())
            head->NextFree()->PreviousFree() = block;
        head->NextFree() = block;
        block->word |= kFreeBlock;
        region->freeBytes += block->Size();
        merged = block;
    }
    if (!merged->IsLast()) {
        Block* next = merged->Following();
        if (next->IsFree()) {
            std::size_t absorbed = next->Size();
            UnlinkFree(next);
            if (next->IsLast()) {
                merged->word |= kLastBlock;
            } else {
                next->Following()->previous = merged;
            }
            merged->SetSize(merged->Size() + kBlockHeaderSize + absorbed);
            region->freeBytes += kBlockHeaderSize;
        }
    }
    if (merged->Size() > region->largestFree)
        region->largestFree = merged->Size();
    if (region != heap)
        ReorderAfterFree(heap, region, merged);
}

// A region other than the first one got a block back: release, keep or move it.
[[gnu::noinline]] void ReorderAfterFree(NBXHeapRegion* heap, NBXHeapRegion* region, Block* merged) {
    if (merged->IsFirst() && merged->IsLast()) {
        if (!region->HasFreeList()) {
            UnlinkRegion(heap, region);
            IndexRemoveRegion(heap, region);
            ReleaseRegionMemory(region);
            return;
        }
        NBXHeapRegion* front = heap->next;
        if (front == region)
            return;
        UnlinkRegion(heap, region);
        InsertAfterFirst(heap, region);
        // Keep at most one empty region in reserve.
        if (front->HasFreeList() && IsEmptyRegion(front)) {
            UnlinkRegion(heap, front);
            IndexRemoveRegion(heap, front);
            ReleaseRegionMemory(front);
        }
        return;
    }
    NBXHeapRegion* before = region->previous;
    if (before != heap && region->freeBytes > before->freeBytes)
        SwapWithPrevious(heap, region);
}

// Allocates a new block for size bytes, copies count bytes over and frees the
// old one; null (old block untouched) when no block is to be had.
void* MoveLocked(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block, std::size_t size,
                 std::size_t count, u32 flags) {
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

void* ReallocateLocked(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block, std::size_t size,
                       u32 flags) {
    std::size_t n = PayloadFor(size);
    std::size_t current = block->Size();
    bool zero = (flags & NBX_HEAP_ZERO_FILL) != 0;
    if (n > current) {
        Block* next = block->IsLast() ? nullptr : block->Following();
        if (next && next->IsFree() && current + next->Size() + kBlockHeaderSize >= n) {
            std::size_t growth = n - current;
            if (growth < next->Size() / 2) {
                MoveFreeBlock(next, reinterpret_cast<unsigned char*>(next) + growth,
                              next->Size() - growth, block);
                block->SetSize(n);
                region->freeBytes -= growth;
            } else {
                std::size_t absorbed = next->Size();
                UnlinkFree(next);
                if (next->IsLast()) {
                    block->word |= kLastBlock;
                } else {
                    next->Following()->previous = block;
                }
                block->SetSize(current + kBlockHeaderSize + absorbed);
                region->freeBytes -= absorbed;
            }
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
        Block* grown = MoveFreeBlock(next, block->Payload() + n, next->Size() + given, block);
        block->SetSize(n);
        region->freeBytes += given;
        if (grown->Size() > region->largestFree)
            region->largestFree = grown->Size();
    }
    if (zero)
        nbxFillMemory(block->Payload() + size, 0, block->Size() - size);
    return block->Payload();
}

}  // namespace

namespace nbx::heap {

u32 GlobalFlags() {
    return g_globalFlags.load(std::memory_order_relaxed);
}
NBXNoMemoryHook CurrentNoMemoryHook() {
    return g_noMemoryHook.load(std::memory_order_acquire);
}

void ForgetGlobalHeap(NBXHeapRegion* heap) {
    NBXHeapRegion* expected = heap;
    g_globalHeap.compare_exchange_strong(expected, nullptr);
    expected = heap;
    g_imageHeap.compare_exchange_strong(expected, nullptr);
}

NBXHeapRegion* ExistingGlobalHeap() {
    return g_globalHeap.load(std::memory_order_acquire);
}

}  // namespace nbx::heap

void* nbx::heap::AllocateWithFlags(NBXHeapRegion* heap, std::size_t size, u32 flags) {
    if (size > kMaxRequest)
        return nullptr;
    bool fresh;
    Block* block;
    {
        HeapGuard guard(heap, flags);
        block = AllocateLocked(heap, PayloadFor(size), flags, fresh);
    }
    if (!block)
        return nullptr;
    // The block is the caller's now: no need to hold the lock while filling.
    if ((flags & NBX_HEAP_ZERO_FILL) && !fresh)
        nbxFillMemory(block->Payload(), 0, block->Size());
    return block->Payload();
}

extern "C" {

void* nbxHeapAllocate(NBXHeap heap, std::size_t size, u32 flags) {
    if (!heap && !(heap = nbxGetGlobalHeap()))
        return nullptr;
    return AllocateWithFlags(heap, size, CombinedFlags(heap, flags));
}

void nbxHeapFree(NBXHeap heap, void* payload, u32 flags) {
    if (!payload || !IsAligned(payload))
        return;
    Block* block = Block::FromPayload(payload);
    if (!IsHeldHeader(block->word))
        return;
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    flags = CombinedFlags(heap, flags);
    HeapGuard guard(heap, flags);
    if (NBXHeapRegion* region = FindRegion(heap, block))
        FreeLocked(heap, region, block);
}

void* nbxHeapReallocate(NBXHeap heap, void* payload, std::size_t size, u32 flags) {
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
        heap->Lock().Enter();
}

void nbxHeapUnlock(NBXHeap heap) {
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    if (!(heap->flags & NBX_HEAP_NO_LOCK))
        heap->Lock().Leave();
}

u32 nbxHeapGetGlobalFlag() {
    return g_globalFlags.load(std::memory_order_relaxed);
}

u32 nbxHeapSetGlobalFlag(u32 flags) {
    g_globalFlags.store(flags, std::memory_order_relaxed);
    return flags;
}

NBXNoMemoryHook nbxHeapHookNoMemory(NBXNoMemoryHook hook) {
    g_noMemoryHook.store(hook, std::memory_order_release);
    return hook;
}

NBXHeap nbxGetGlobalHeap() {
    return GetOrCreate(g_globalHeap, 0);
}

void nbxFreeGlobalHeap() {
    if (NBXHeapRegion* heap = g_globalHeap.load(std::memory_order_acquire)) {
        nbxHeapDump(heap, 100);
        nbxHeapDestroy(heap);
    }
}

NBXHeap vksGetImageGlobalHeap() {
    return GetOrCreate(g_imageHeap, NBX_HEAP_ZERO_FILL);
}

}  // extern "C"
