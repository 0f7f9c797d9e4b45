// Layout of the general heap's regions and blocks and of the stack heap's
// chunks, shared by the heap's own source files and its tests' inspection
// helpers; nothing else includes this.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "base/heap/heap.h"
#include "base/heap/heap_lock.h"

namespace nbx::heap {

// x86-64: every payload is 16-aligned and a multiple of 16 bytes, so the
// block header is two 8-byte words.
inline constexpr std::size_t kBlockHeaderSize = 16;
inline constexpr std::size_t kUnit = 16;
inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::size_t kDefaultSize = 64 * 1024;
// Payload the region's first block keeps when it gives up its upper part: the
// free-list links plus one unit, so the list head is never used up.
inline constexpr std::size_t kFirstBlockReserve = 32;
// A free block is split (rather than handed out whole) when it keeps at
// least this much beyond the request.
inline constexpr std::size_t kSplitSlack = kBlockHeaderSize + kFirstBlockReserve;
// Largest request any heap accepts. Far above what an address space can give,
// and far below the point where size arithmetic (headers, page rounding)
// could wrap; the header's size field records up to 2^56 - 1.
inline constexpr std::size_t kMaxRequest = std::size_t{1} << 47;

// First header word: payload size in bytes in the low bits, flags on top.
inline constexpr std::uint64_t kSizeMask = (std::uint64_t{1} << 56) - 1;
inline constexpr std::uint64_t kEverHandedOut = std::uint64_t{1} << 60;
inline constexpr std::uint64_t kFirstBlock = std::uint64_t{1} << 61;
inline constexpr std::uint64_t kLastBlock = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kFreeBlock = std::uint64_t{1} << 63;

inline constexpr std::size_t RoundUp(std::size_t value, std::size_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

// Request size to payload size: a multiple of 16, at least 16. Callers check
// the request against kMaxRequest first.
inline constexpr std::size_t PayloadFor(std::size_t size) {
    return size == 0 ? kUnit : RoundUp(size, kUnit);
}

struct Block {
    std::uint64_t word;
    void* previous;  // header of the physically preceding block; the region in a first block

    std::size_t Size() const { return static_cast<std::size_t>(word & kSizeMask); }
    void SetSize(std::size_t size) { word = (word & ~kSizeMask) | size; }
    bool IsFree() const { return (word & kFreeBlock) != 0; }
    bool IsFirst() const { return (word & kFirstBlock) != 0; }
    bool IsLast() const { return (word & kLastBlock) != 0; }
    unsigned char* Payload() { return reinterpret_cast<unsigned char*>(this) + kBlockHeaderSize; }
    Block* Following() { return reinterpret_cast<Block*>(Payload() + Size()); }
    Block* Preceding() const { return static_cast<Block*>(previous); }
    // Free-list links, kept in a free block's payload.
    Block*& PreviousFree() { return reinterpret_cast<Block**>(Payload())[0]; }
    Block*& NextFree() { return reinterpret_cast<Block**>(Payload())[1]; }

    static Block* FromPayload(const void* payload) {
        return reinterpret_cast<Block*>(
            const_cast<unsigned char*>(static_cast<const unsigned char*>(payload)) -
            kBlockHeaderSize);
    }
};
static_assert(sizeof(Block) == kBlockHeaderSize);

// Starts loading the cache line of an address that is about to be read or
// written, so that the misses of a call overlap. Any address will do: a
// prefetch never faults, so it may come from a header not checked yet.
inline void PrefetchLine(std::uintptr_t address) {
    __builtin_prefetch(reinterpret_cast<const void*>(address), 1);
}
inline std::uintptr_t AddressOf(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// A header that marks a block the caller may free: handed out, held, not a
// region's first block.
inline bool IsHeldHeader(std::uint64_t word) {
    return (word & (kEverHandedOut | kFirstBlock | kFreeBlock)) == kEverHandedOut;
}

}  // namespace nbx::heap

namespace nbx::heap {
struct HeapIndexes;
template <bool Sums>
class SlotTree;
// Payload sizes of a free list in 16-byte units, with sums.
using FreeIndex = SlotTree<true>;
}  // namespace nbx::heap

// Every region of a general heap starts with this header; the heap's first
// region carries the heap-wide fields (last region, flags, reference count,
// lock, indexes) as well. The handle of a heap is the address of its first
// region.
struct NBXHeapRegion {
    NBXHeapRegion* next;
    NBXHeapRegion* previous;
    nbx::heap::Block* freeHead;  // the first block; null in a large-block region
    std::size_t freeBytes;       // payloads of the free blocks
    std::size_t largestFree;     // never below the largest free payload
    std::size_t regionSize;      // bytes, header included
    std::size_t growSize;
    NBXHeapRegion* last;  // first region only: the chain's tail, null while alone
    u32 flags;
    std::atomic<i32> referenceCount;
    NBXHeapRegion* parent;
    void* parentBlock;     // the block obtained from the parent heap
    NBXHeapRegion* owner;  // the heap's first region, so a block of another heap is refused
    // Every region: the index of its free list (null: the list is walked),
    // the blocks on the list after its head, its place in the heap's index
    // of the chain order (kNoSlot when it has none) and the value the order
    // index holds for it there.
    nbx::heap::FreeIndex* freeIndex;
    u32 listLength;
    u32 orderSlot;
    u32 orderValue;
    // First region only. indexes: the heap's search and lookup indexes,
    // made on first need (null: none yet, or no memory for them).
    // addressIndexLost: the address index missed a region once, so lookups
    // walk the chain. carvedIndexLost: a region carved for a child heap went
    // unrecorded, so frees check their blocks the slow way.
    nbx::heap::HeapIndexes* indexes;
    bool addressIndexLost;
    bool carvedIndexLost;
    nbx::heap::HeapLock lock;  // used only when the heap was made without flag 2
    // Keeps the header at the size it has always had, so that every block
    // keeps its offset in its region.
    unsigned char spare[40];

    nbx::heap::Block* FirstBlock() {
        return reinterpret_cast<nbx::heap::Block*>(reinterpret_cast<unsigned char*>(this) +
                                                   sizeof(NBXHeapRegion));
    }
    unsigned char* End() { return reinterpret_cast<unsigned char*>(this) + regionSize; }
    bool HasFreeList() const { return freeHead != nullptr; }
};
static_assert(sizeof(NBXHeapRegion) == 192);

// A stack heap's chunk: header, then the data area.
struct NBXStackHeapChunk {
    NBXStackHeapChunk* next;
    NBXStackHeapChunk* current;  // first chunk only: where allocations come from
    std::size_t growSize;
    unsigned char* dataStart;
    std::size_t capacity;
    std::size_t used;
};
static_assert(sizeof(NBXStackHeapChunk) % nbx::heap::kUnit == 0);

namespace nbx::heap {

inline constexpr std::size_t kRegionHeaderSize = sizeof(NBXHeapRegion);
inline constexpr std::size_t kChunkHeaderSize = sizeof(NBXStackHeapChunk);

// Region bytes beyond the request: a region made for one large block, and a
// further region of the free-list kind (which must fit the request with room
// to split).
inline constexpr std::size_t kLargeRegionOverhead =
    kRegionHeaderSize + kBlockHeaderSize + kFirstBlockReserve + kBlockHeaderSize;
inline constexpr std::size_t kNewRegionOverhead =
    kRegionHeaderSize + kBlockHeaderSize + kSplitSlack + 2 * kUnit;

// Internal call flag: a failure to get a region is final at once, without
// hook or box (the child heap that asked decides about retries itself).
// Callers' flags are cut to their low 8 bits, so they cannot carry it.
inline constexpr u32 kQuietFailure = 0x100;

// Region creation and release (heap_region.cpp). flags are the region's own;
// callFlags the combined flags of the call that needs it (retry policy).
// freshPages (when given) learns whether the region's pages came new from
// the system, which makes them zero.
[[nodiscard]] NBXHeapRegion* CreateRegion(std::size_t size, std::size_t growSize, u32 flags,
                                          NBXHeapRegion* parent, u32 callFlags,
                                          bool* freshPages = nullptr);

// System pages of regions (heap_system_memory.cpp): taken from the cache of
// released regions when it has some of the size (fresh false: not zeroed),
// else new from the system (fresh true); and given back to the cache.
[[nodiscard]] void* TakeRegionPages(std::size_t bytes, bool& fresh);
void GiveRegionPages(void* pages, std::size_t bytes);
void ReleaseRegionMemory(NBXHeapRegion* region);
void DropReference(NBXHeapRegion* heap);

// The address indexes (heap_index.cpp). A heap's further regions sorted by
// address, kept in step with the chain's membership by whoever links in or
// releases a region, and the regions child heaps carved out of this heap.
void IndexAddRegion(NBXHeapRegion* heap, NBXHeapRegion* region);
void IndexRemoveRegion(NBXHeapRegion* heap, NBXHeapRegion* region);
// The region of the heap whose block area strictly holds address (past the
// first block's header), or null.
NBXHeapRegion* RegionHolding(NBXHeapRegion* heap, const unsigned char* address);
// Under the parent's lock.
void IndexAddCarved(NBXHeapRegion* parent, NBXHeapRegion* region);
void IndexRemoveCarved(NBXHeapRegion* parent, NBXHeapRegion* region);
// True when address lies in a region carved out of heap for a child heap
// (such a block belongs to the child, not to heap). region is the region of
// heap that holds block.
bool InCarvedRegion(NBXHeapRegion* heap, NBXHeapRegion* region, Block* block);

// The heap's indexes, made on first use; null when there is no memory for
// them. Released with the heap.
HeapIndexes* IndexesOf(NBXHeapRegion* heap);
void ReleaseIndexes(NBXHeapRegion* heap);

// Process-wide state (heap.cpp).
u32 GlobalFlags();
// nbxHeapAllocate with the combined flags given as they are.
[[nodiscard]] void* AllocateWithFlags(NBXHeapRegion* heap, std::size_t size, u32 flags);
NBXNoMemoryHook CurrentNoMemoryHook();
void ForgetGlobalHeap(NBXHeapRegion* heap);  // the global or image heap pointer, if it is this
NBXHeapRegion* ExistingGlobalHeap();         // null when none was made

// Bytes of operating-system memory the general heaps hold in regions.
std::size_t OsRegionBytes();

}  // namespace nbx::heap
