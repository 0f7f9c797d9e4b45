// SHeapMemory: allocation, freeing and merging. Every header and link that
// an operation follows is checked first (heap_memory.h), and each step that
// changes the area either happens whole or not at all.
#include "runtime/memory/heap_memory.h"

#include <algorithm>
#include <cstring>

namespace SSystem {

namespace {

constexpr u32 kNone = SHeapMemory::kNoOffset;
constexpr u32 kLinkPrevious = 0;
constexpr u32 kLinkNext = 1;
// A split leaves the rest free only when it is at least this big.
constexpr u32 kMinSplitRest = 40;
// Growing in place frees the tail when more than this is left over.
constexpr u64 kMinGrowRest = 32;

}  // namespace

// Rounds up in 64 bits, so a request near the 32-bit limit does not wrap to a small size. 0 means
// the request is too large.
u32 SHeapMemory::GetHeapSize(u32 requested) {
    const u64 size = std::max<u64>((u64{requested} + 7) & ~u64{7}, kMinHeapSize);
    return size > kMaxHeapSize ? 0 : static_cast<u32>(size);
}

// Makes the whole area one free block, both first and last. With 1024 bytes its header counts 127
// units of 8, the header itself left out. The zeroed bytes after it are its two list links, and
// zero means no neighbour.
bool SHeapMemory::Initialize(void* area, u32 heapSize) {
    if (!area || heapSize % 8 != 0 || heapSize < kMinHeapSize || heapSize > kMaxHeapSize)
        return false;
    base = static_cast<u8*>(area);
    areaSize = heapSize;
    SetWord0(0, ((heapSize - 8) / 8) | kMarker | kFirst | kLast | kFree);
    SetWord1(0, 0);
    std::memset(base + 8, 0, 8);
    freeHead = base + 8;
    return true;
}

void SHeapMemory::Detach() {
    base = nullptr;
    areaSize = 0;
    freeHead = nullptr;
}

u32 SHeapMemory::GetFreeListOffset() const {
    return freeHead ? static_cast<u32>(freeHead - base) : kNoOffset;
}

// ---- headers and links ----

u32 SHeapMemory::Word0(u32 h) const {
    u32 value;
    std::memcpy(&value, base + h, 4);
    return value;
}

// The unit count of the block just before this one, which is what lets PreviousBlock step
// backwards. Whoever resizes a block must also update this word in the block after it.
u32 SHeapMemory::Word1(u32 h) const {
    u32 value;
    std::memcpy(&value, base + h + 4, 4);
    return value;
}

void SHeapMemory::SetWord0(u32 h, u32 value) {
    std::memcpy(base + h, &value, 4);
}

void SHeapMemory::SetWord1(u32 h, u32 value) {
    std::memcpy(base + h + 4, &value, 4);
}

// The bounds are checked before the header is read, and the end is computed in 64 bits so that a
// damaged count cannot wrap.
bool SHeapMemory::IsBlock(u32 h) const {
    if (!base || h % 8 != 0 || u64{h} + 8 > areaSize)
        return false;
    const u32 w0 = Word0(h);
    const u32 units = w0 & kUnitsMask;
    if (!(w0 & kMarker) || units == 0)
        return false;
    const u64 end = u64{h} + 8 + u64{units} * 8;
    // A last block ends the area; any other leaves room for the next header.
    return (w0 & kLast) ? end == areaSize : end + 8 <= areaSize;
}

// Expects h to have passed IsBlock. Both headers must agree on this block's size; kNone means
// either the last block or a damaged neighbour.
u32 SHeapMemory::NextBlock(u32 h) const {
    const u32 w0 = Word0(h);
    if (w0 & kLast)
        return kNone;
    const u32 units = w0 & kUnitsMask;
    const u32 n = h + 8 + units * 8;
    if (!IsBlock(n) || Word1(n) != units || (Word0(n) & kFirst))
        return kNone;
    return n;
}

// Steps back over the recorded units and one header: from 48 with 5 units it reaches 48 - 8 - 40 =
// 0. A count that would lead below the area is refused before the subtraction.
u32 SHeapMemory::PreviousBlock(u32 h) const {
    if (Word0(h) & kFirst)
        return kNone;
    const u32 units = Word1(h);
    if (units == 0 || units > kUnitsMask || u64{units} * 8 + 8 > h)
        return kNone;
    const u32 p = h - 8 - units * 8;
    if (!IsBlock(p) || (Word0(p) & kUnitsMask) != units || (Word0(p) & kLast))
        return kNone;
    return p;
}

// The gate for offsets handed in by callers. The block must be in use, carry the first flag
// exactly when it is at 0, and agree with the neighbours on both sides. A block already marked
// free fails here, so freeing it again does nothing.
bool SHeapMemory::IsUsedBlock(u32 h) const {
    if (!IsBlock(h))
        return false;
    const u32 w0 = Word0(h);
    if ((w0 & kFree) || ((w0 & kFirst) != 0) != (h == 0))
        return false;
    if (!(w0 & kLast) && NextBlock(h) == kNone)
        return false;
    return (w0 & kFirst) || PreviousBlock(h) != kNone;
}

// Links are signed distances between headers, so they do not depend on where the area lies. From
// block 80 a distance of -80 leads to block 0. kNone is a proper end of the list, kBadLink a link
// that must not be followed.
u32 SHeapMemory::LinkedBlock(u32 h, int which) const {
    i32 distance;
    std::memcpy(&distance, base + h + 8 + 4 * which, 4);
    if (distance == 0)
        return kNone;
    const i64 link = i64{h} + 8 + distance;
    if (link < 8 || link % 8 != 0 || link > i64{areaSize})
        return kBadLink;
    const u32 target = static_cast<u32>(link - 8);
    return IsFreeBlock(target) && target != h ? target : kBadLink;
}

void SHeapMemory::SetLink(u32 h, int which, u32 target) {
    const i32 distance = target == kNone ? 0 : static_cast<i32>(i64{target} - i64{h});
    std::memcpy(base + h + 8 + 4 * which, &distance, 4);
}

u32 SHeapMemory::HeadBlock() const {
    return freeHead ? static_cast<u32>(freeHead - base) - 8 : kNone;
}

// Both neighbours must point back at h, and a block without a previous one must be the head.
// Unlink writes to those neighbours unchecked, so its callers need this to hold first.
bool SHeapMemory::IsLinked(u32 h) const {
    if (!IsFreeBlock(h))
        return false;
    const u32 previous = LinkedBlock(h, kLinkPrevious);
    const u32 next = LinkedBlock(h, kLinkNext);
    if (previous == kBadLink || next == kBadLink)
        return false;
    if (previous == kNone ? HeadBlock() != h : LinkedBlock(previous, kLinkNext) != h)
        return false;
    return next == kNone || LinkedBlock(next, kLinkPrevious) == h;
}

void SHeapMemory::Unlink(u32 h) {
    const u32 previous = LinkedBlock(h, kLinkPrevious);
    const u32 next = LinkedBlock(h, kLinkNext);
    if (previous == kNone)
        freeHead = next == kNone ? nullptr : base + next + 8;
    else
        SetLink(previous, kLinkNext, next);
    if (next != kNone)
        SetLink(next, kLinkPrevious, previous);
}

void SHeapMemory::PushFront(u32 h) {
    u32 head = HeadBlock();
    // A head overwritten from outside cannot be linked to; the rest of the
    // list is given up rather than followed.
    if (head != kNone && !IsFreeBlock(head))
        head = kNone;
    SetLink(h, kLinkPrevious, kNone);
    SetLink(h, kLinkNext, head);
    if (head != kNone)
        SetLink(head, kLinkPrevious, h);
    freeHead = base + h + 8;
}

// Takes n, the block directly after m, into m, which keeps its place in the list. The header of n
// becomes payload, hence the extra unit: 5 and 3 units give 9. The following block must learn the
// new size or the two would no longer agree.
void SHeapMemory::Merge(u32 m, u32 n) {
    Unlink(n);
    const u32 m0 = Word0(m);
    const u32 n0 = Word0(n);
    // The 28-bit count holds it: the area is at most kMaxHeapSize bytes.
    const u32 units = (m0 & kUnitsMask) + (n0 & kUnitsMask) + 1;
    SetWord0(m, units | kMarker | kFree | (m0 & kFirst) | (n0 & kLast));
    if (!(n0 & kLast))
        SetWord1(m + 8 + units * 8, units);
}

// Hands out `units` units of free block h, or all of it when the rest would be too small. Taking
// 10 of 127 units leaves rest = 936 bytes: a header and 116 units stay free, and the new header
// goes at h + 936. The last flag moves to the new block, while the first flag stays with h.
u32 SHeapMemory::Split(u32 h, u32 units) {
    const u32 w0 = Word0(h);
    const u32 rest = (w0 & kUnitsMask) * 8 - units * 8;
    if (rest < kMinSplitRest) {
        Unlink(h);
        SetWord0(h, w0 & ~kFree);
        return h + 8;
    }
    // Carved from the end: the free part keeps its place in the list.
    const u32 keptUnits = (rest - 8) / 8;
    SetWord0(h, keptUnits | (w0 & (kMarker | kFree | kFirst)));
    const u32 a = h + rest;
    SetWord0(a, units | kMarker | (w0 & kLast));
    SetWord1(a, keptUnits);
    if (!(w0 & kLast))
        SetWord1(a + 8 + units * 8, units);
    return a + 8;
}

// ---- the operations ----

u32 SHeapMemory::Allocate(u32 size) {
    if (!base)
        return kNoOffset;
    // Even a request for 0 bytes gets one unit, because a block needs 8 payload bytes for its
    // links once it is freed.
    const u64 units = std::max<u64>(1, (u64{size} + 7) / 8);
    if (units > kUnitsMask)
        return kNoOffset;
    // No list can be longer than the number of blocks the area can hold;
    // a longer walk has met a cycle.
    u32 steps = areaSize / 16 + 1;
    for (u32 h = HeadBlock(); h != kNone && steps-- > 0;) {
        // First fit from the head. A block with inconsistent links fails the whole request, since
        // taking it or walking on would rely on them.
        if (!IsLinked(h))
            return kNoOffset;
        if ((Word0(h) & kUnitsMask) >= units)
            return Split(h, static_cast<u32>(units));
        h = LinkedBlock(h, kLinkNext);
    }
    return kNoOffset;
}

void SHeapMemory::Free(u32 offset) {
    if (offset < 8 || !IsUsedBlock(offset - 8))
        return;
    const u32 h = offset - 8;
    // The block must be marked free before merging, because IsLinked accepts free blocks only.
    SetWord0(h, Word0(h) | kFree);
    PushFront(h);
    for (;;) {
        const u32 n = NextBlock(h);
        if (n == kNone || !IsLinked(n))
            break;
        Merge(h, n);
    }
    // Merging backwards keeps the earlier block, so the walk goes on from p. `current` is checked
    // too, because Merge unlinks it.
    for (u32 current = h; !(Word0(current) & kFirst);) {
        const u32 p = PreviousBlock(current);
        if (p == kNone || !IsLinked(p) || !IsLinked(current))
            break;
        Merge(p, current);
        current = p;
    }
}

u32 SHeapMemory::Reallocate(u32 offset, u32 size) {
    if (offset < 8 || !IsUsedBlock(offset - 8))
        return kNoOffset;
    const u32 h = offset - 8;
    const u32 w0 = Word0(h);
    const u64 current = u64{w0 & kUnitsMask} * 8;
    // A smaller size keeps the block as it is; no room is given back.
    if (size <= current)
        return offset;

    const u32 n = NextBlock(h);
    if (n != kNone && IsLinked(n)) {
        const u32 n0 = Word0(n);
        // The payload gained includes the next block's header. With 80 and 200 bytes the total is
        // 288; a request for 100 takes 104 and leaves a free block of 22 units.
        const u64 total = current + u64{n0 & kUnitsMask} * 8 + 8;
        if (total >= size) {
            // Must come before the new headers are written: the one at f can land on n's links.
            Unlink(n);
            const u64 wanted = (u64{size} + 7) & ~u64{7};
            if (wanted + kMinGrowRest < total) {
                SetWord0(h, static_cast<u32>(wanted / 8) | (w0 & (kMarker | kFirst)));
                const u32 f = h + 8 + static_cast<u32>(wanted);
                const u32 restUnits = static_cast<u32>((total - wanted - 8) / 8);
                SetWord0(f, restUnits | kMarker | kFree | (n0 & kLast));
                SetWord1(f, static_cast<u32>(wanted / 8));
                PushFront(f);
                if (!(n0 & kLast))
                    SetWord1(f + 8 + restUnits * 8, restUnits);
            } else {
                const u32 units = static_cast<u32>(total / 8);
                SetWord0(h, units | (w0 & (kMarker | kFirst)) | (n0 & kLast));
                if (!(n0 & kLast))
                    SetWord1(h + 8 + units * 8, units);
            }
            return offset;
        }
    }

    // If this fails the old block is untouched and still belongs to the caller.
    const u32 moved = Allocate(size);
    if (moved == kNoOffset)
        return kNoOffset;
    // memmove: in an area damaged from outside the two may overlap.
    std::memmove(base + moved, base + offset, static_cast<std::size_t>(current));
    // Only after the copy, because freeing writes links over the start of the old payload.
    Free(offset);
    return moved;
}

// True when every block up to the last is free, even if they are not merged into one. A damaged
// header or a detached area gives false.
bool SHeapMemory::IsEmpty() const {
    for (u32 h = 0;;) {
        if (!IsBlock(h))
            return false;
        const u32 w0 = Word0(h);
        if (w0 & kLast)
            return (w0 & kFree) != 0;
        if (!(w0 & kFree))
            return false;
        h += 8 + (w0 & kUnitsMask) * 8;
    }
}

// The usable size, which may exceed what was asked for because of rounding or an unsplit rest. 0
// marks an offset that is not a block in use.
u32 SHeapMemory::GetBlockSize(u32 offset) const {
    if (offset < 8 || !IsUsedBlock(offset - 8))
        return 0;
    return (Word0(offset - 8) & kUnitsMask) * 8;
}

}  // namespace SSystem
