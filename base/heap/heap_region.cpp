// Regions of the general heaps: obtaining them (from the operating system or
// carved out of a parent heap, with the out-of-memory hook or retry box when
// none comes), giving them back, and the heap-level create and destroy.
#include <atomic>
#include <new>

#include "base/heap/heap.h"
#include "base/heap/heap_indexes.h"
#include "base/platform/platform.h"

namespace nbx::heap {

namespace {

// Counts only regions taken without a parent, since the bytes of a carved region already belong to
// its parent.
std::atomic<std::size_t> g_osRegionBytes{0};

constexpr const char* kRetryTitle = "◆ NBX メモリアロケーション ◆";
constexpr const char* kRetryText =
    "メモリ確保に失敗しました。\n他のアプリケーションで使用しているメモリを解放してください。\n"
    "メモリ確保を再実行しますか？";

// The hook or the user decides whether another attempt is made.
bool TryAgain(int attempt, u32 flags) {
    // Tested before the hook, so a quiet request fails without calling it or showing the box.
    if (flags & kQuietFailure)
        return false;
    // An installed hook has the last word: NBX_HEAP_NO_RETRY and the box are not reached.
    if (NBXNoMemoryHook hook = CurrentNoMemoryHook()) {
        int answer = hook(attempt);
        return answer == 0 || answer == 6;
    }
    if ((flags | GlobalFlags()) & NBX_HEAP_NO_RETRY)
        return false;
    return platform::ShowMessageBox(kRetryTitle, kRetryText, platform::MessageButtons::YesNo, true,
                                    platform::MessageResult::No) == platform::MessageResult::Yes;
}

}  // namespace

// The region keeps flags; callFlags only join them in deciding about a retry. Null comes back only
// once TryAgain refuses. The size covers the headers too, so the usable payload is smaller than
// what was asked for.
NBXHeapRegion* CreateRegion(std::size_t size, std::size_t growSize, u32 flags,
                            NBXHeapRegion* parent, u32 callFlags, bool* freshPages) {
    size = size == 0 ? kDefaultSize : RoundUp(size, kPageSize);
    void* memory = nullptr;
    void* parentBlock = nullptr;
    bool fresh = false;
    for (int attempt = 0;; ++attempt) {
        if (parent) {
            // The parent must not ask on its own: this loop asks once per attempt.
            parentBlock = AllocateWithFlags(
                parent, size + kUnit,
                ((parent->flags | GlobalFlags() | NBX_HEAP_ZERO_FILL) & 0xFF) | kQuietFailure);
            memory = parentBlock;  // payloads are 16-aligned already
        } else {
            memory = TakeRegionPages(size, fresh);
        }
        if (memory)
            break;
        if (!TryAgain(attempt, flags | callFlags))
            return nullptr;
    }
    if (!parent)
        g_osRegionBytes.fetch_add(size, std::memory_order_relaxed);
    // True only for pages new from the system. Cached pages and carved memory both report false.
    if (freshPages)
        *freshPages = fresh;

    // The header sits at the very start of the memory, so the region's address is also the one
    // GiveRegionPages takes back.
    auto* region = new (memory) NBXHeapRegion();
    region->growSize = growSize;
    region->flags = flags;
    region->regionSize = size;
    // This is the reference nbxHeapDestroy drops; each region carved from this one adds another.
    region->referenceCount.store(1, std::memory_order_relaxed);
    region->parent = parent;
    region->parentBlock = parentBlock;
    region->owner = region;
    region->orderSlot = kNoSlot;
    region->lock.Reset();
    if (parent) {
        // Keeps the parent's memory in place while this region lives, even if the parent is
        // destroyed first.
        parent->referenceCount.fetch_add(1, std::memory_order_relaxed);
        // Recorded under the parent's lock, which this thread does not hold.
        const u32 parentFlags = (parent->flags | GlobalFlags()) & 0xFF;
        if (!(parentFlags & NBX_HEAP_NO_LOCK))
            parent->lock.Enter();
        IndexAddCarved(parent, region);
        if (!(parentFlags & NBX_HEAP_NO_LOCK))
            parent->lock.Leave();
    }

    // One free block spans the whole region, so it is first and last at once, and freeBytes equals
    // largestFree.
    Block* first = region->FirstBlock();
    std::size_t payload = size - kRegionHeaderSize - kBlockHeaderSize;
    first->word = payload | kEverHandedOut | kFirstBlock | kLastBlock | kFreeBlock;
    first->previous = region;
    first->PreviousFree() = nullptr;
    first->NextFree() = nullptr;
    region->freeHead = first;
    region->freeBytes = payload;
    region->largestFree = payload;
    return region;
}

void ReleaseRegionMemory(NBXHeapRegion* region) {
    if (NBXHeapRegion* parent = region->parent) {
        const u32 parentFlags = (parent->flags | GlobalFlags()) & 0xFF;
        if (!(parentFlags & NBX_HEAP_NO_LOCK))
            parent->lock.Enter();
        IndexRemoveCarved(parent, region);
        if (!(parentFlags & NBX_HEAP_NO_LOCK))
            parent->lock.Leave();
        // parentBlock is read from the region's header, which lies inside the block being freed,
        // so the region must not be touched afterwards.
        nbxHeapFree(parent, region->parentBlock, 0);
        // Comes last because it may drop the parent's final reference and release the parent as
        // well.
        DropReference(parent);
        return;
    }
    // Copied first: once the pages are given back, the header may be overwritten by the cache's
    // links or be gone.
    std::size_t size = region->regionSize;
    GiveRegionPages(region, size);
    g_osRegionBytes.fetch_sub(size, std::memory_order_relaxed);
}

// fetch_sub returns the count before the drop, so 1 means this was the last reference and the
// teardown runs here.
void DropReference(NBXHeapRegion* heap) {
    if (heap->referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    ReleaseIndexes(heap);
    for (NBXHeapRegion* region = heap->next; region;) {
        // Read before the release, because the link lies in the memory being released.
        NBXHeapRegion* next = region->next;
        ReleaseRegionMemory(region);
        region = next;
    }
    ReleaseRegionMemory(heap);
}

// Pages waiting in the cache are not included, as they are subtracted when given back.
std::size_t OsRegionBytes() {
    return g_osRegionBytes.load(std::memory_order_relaxed);
}

}  // namespace nbx::heap

extern "C" NBXHeap nbxHeapCreate(std::size_t initialSize, std::size_t growSize, u32 flags,
                                 NBXHeap parent) {
    using namespace nbx::heap;
    if (initialSize > kMaxRequest || growSize > kMaxRequest)
        return nullptr;
    flags &= 0xFF;
    return CreateRegion(initialSize, growSize ? growSize : kDefaultSize, flags, parent, flags);
}

extern "C" void nbxHeapDestroy(NBXHeap heap) {
    using namespace nbx::heap;
    if (!heap)
        return;
    // Done first, since the next call may release the heap's memory.
    ForgetGlobalHeap(heap);
    DropReference(heap);
}
