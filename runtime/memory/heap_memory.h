// SHeapMemory: a first-fit allocator inside one memory area that its owner
// provides. Blocks are named by their offset from the start of the area, so
// the area can be saved, loaded or moved as a whole.
//
// Blocks lie back to back from the start to the end of the area, each an
// 8-byte header and its data (a multiple of 8 bytes):
//   word 0  bits 0-27 data size in 8-byte units; kMarker on every header;
//           kFirst / kLast on the first / last block; kFree on a free block
//   word 1  data size, in units, of the block before (0 for the first)
// A free block's first 8 data bytes link it into the free list (most
// recently freed first): signed 32-bit distances in bytes from this link to
// the previous and to the next free block's link, 0 for none.
//
// The area's bytes may come from outside (a saved heap) or be written by the
// owner's users: Attach checks a loaded area completely before it is used,
// and every operation checks each header and link it follows against the
// area, so that damaged bytes give a failed call, never an access outside
// the area or an endless walk.
//
// Not synchronised: the owner serialises every call.
#pragma once

#include "base/types.h"

namespace SSystem {

class SHeapMemory {
public:
    // What Allocate and Reallocate return when they fail.
    static constexpr u32 kNoOffset = 0xFFFFFFFFu;
    // Bits of a header's word 0.
    static constexpr u32 kUnitsMask = 0x0FFFFFFFu;
    static constexpr u32 kMarker = 0x10000000u;
    static constexpr u32 kFirst = 0x20000000u;
    static constexpr u32 kLast = 0x40000000u;
    static constexpr u32 kFree = 0x80000000u;
    // Heap sizes: a multiple of 8 between these. The upper bound keeps a
    // block covering the whole area within the 28-bit unit count.
    static constexpr u32 kMinHeapSize = 32;
    static constexpr u32 kMaxHeapSize = 0x80000000u;

    SHeapMemory() = default;
    SHeapMemory(const SHeapMemory&) = delete;
    SHeapMemory& operator=(const SHeapMemory&) = delete;

    // The heap size for a request: rounded up to 8 bytes, at least 32;
    // 0 when above kMaxHeapSize.
    static u32 GetHeapSize(u32 requested);
    // The bytes the owner allocates for a heap of that size: rounded up to
    // a multiple of 16.
    static u32 GetAreaCapacity(u32 heapSize) { return (heapSize + 15) & ~u32{15}; }

    // Sets up a fresh heap of heapSize bytes (see GetHeapSize) over the
    // area: one free block covering all of it. False (nothing written) for
    // a null area or a size GetHeapSize would not give.
    [[nodiscard]] bool Initialize(void* area, u32 heapSize);
    // Takes over an area that already holds a heap, with the free list
    // starting at the link at freeListOffset (kNoOffset: no free block).
    // The whole area is checked first: the blocks tile it, the headers and
    // back links agree, the free list stays inside it, links both ways,
    // holds every free block once and has no cycle. False (the heap then
    // has no area) when anything is wrong.
    [[nodiscard]] bool Attach(void* area, u32 heapSize, u32 freeListOffset);
    // Forgets the area (the owner frees it).
    void Detach();
    // The complete check that Attach makes, on the current area.
    [[nodiscard]] bool Validate() const;

    // The offset of the data of a block of at least `size` bytes, or
    // kNoOffset.
    [[nodiscard]] u32 Allocate(u32 size);
    // Grows the block at `offset` to at least `size` bytes, in place when
    // it can (blocks never shrink), else by moving it; the data's offset,
    // or kNoOffset (the old block then stays as it was).
    [[nodiscard]] u32 Reallocate(u32 offset, u32 size);
    // Frees the block whose data is at `offset` and merges it with free
    // neighbours. Nothing happens when the offset is not the data of a
    // block in use.
    void Free(u32 offset);
    // True when no block is in use.
    bool IsEmpty() const;
    // The data size of the block in use at `offset`, else 0.
    u32 GetBlockSize(u32 offset) const;

    u8* GetBase() const { return base; }
    u32 GetAreaSize() const { return areaSize; }
    // Offset of the free list's first link from the base, or kNoOffset.
    u32 GetFreeListOffset() const;

private:
    // Header offsets (h) name blocks; a block's link sits at h + 8.
    u32 Word0(u32 h) const;
    u32 Word1(u32 h) const;
    void SetWord0(u32 h, u32 value);
    void SetWord1(u32 h, u32 value);
    // True when h can hold a header whose block fits in the area.
    bool IsBlock(u32 h) const;
    bool IsFreeBlock(u32 h) const { return IsBlock(h) && (Word0(h) & kFree); }
    // The header after / before h, or kNoOffset when there is none or
    // the neighbour does not agree with h.
    u32 NextBlock(u32 h) const;
    u32 PreviousBlock(u32 h) const;
    // A block in use whose neighbours agree with it.
    bool IsUsedBlock(u32 h) const;
    // The free block a link of h names (which 0: previous, 1: next):
    // kNoOffset for none, kBadLink when it leads nowhere sound.
    static constexpr u32 kBadLink = 0xFFFFFFFEu;
    u32 LinkedBlock(u32 h, int which) const;
    void SetLink(u32 h, int which, u32 target);
    u32 HeadBlock() const;
    // True when h is a free block properly linked into the list.
    bool IsLinked(u32 h) const;
    void Unlink(u32 h);
    void PushFront(u32 h);
    // Merges free block m with its free successor n.
    void Merge(u32 m, u32 n);
    // Hands out `units` units of free block h; the data offset.
    u32 Split(u32 h, u32 units);

    u8* base = nullptr;      // first byte of the area, owned by the owner
    u32 areaSize = 0;        // bytes
    u8* freeHead = nullptr;  // link of the most recently freed block
};

}  // namespace SSystem
