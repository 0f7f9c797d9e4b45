// SHeapMemory: the complete check of an area before it is trusted.
#include <algorithm>
#include <new>
#include <vector>

#include "runtime/memory/heap_memory.h"

namespace SSystem {

bool SHeapMemory::Attach(void* area, u32 heapSize, u32 freeListOffset) {
    Detach();
    if (!area || heapSize % 8 != 0 || heapSize < kMinHeapSize || heapSize > kMaxHeapSize)
        return false;
    if (freeListOffset != kNoOffset &&
        (freeListOffset < 8 || freeListOffset % 8 != 0 || u64{freeListOffset} + 8 > heapSize))
        return false;
    base = static_cast<u8*>(area);
    areaSize = heapSize;
    freeHead = freeListOffset == kNoOffset ? nullptr : base + freeListOffset;
    if (!Validate()) {
        Detach();
        return false;
    }
    return true;
}

bool SHeapMemory::Validate() const {
    if (!base || areaSize % 8 != 0 || areaSize < kMinHeapSize || areaSize > kMaxHeapSize)
        return false;
    try {
        // The blocks must tile the area, each header agreeing with the one
        // before; the free ones are collected in address order.
        std::vector<u32> freeBlocks;
        u32 previousUnits = 0;
        for (u32 h = 0;;) {
            if (!IsBlock(h))
                return false;
            const u32 w0 = Word0(h);
            if (((w0 & kFirst) != 0) != (h == 0) || Word1(h) != previousUnits)
                return false;
            if (w0 & kFree)
                freeBlocks.push_back(h);
            if (w0 & kLast)
                break;  // IsBlock made sure it ends the area
            previousUnits = w0 & kUnitsMask;
            h += 8 + previousUnits * 8;
        }

        // The list must hold each free block exactly once, with links that
        // agree both ways: then it can have no cycle.
        std::vector<bool> seen(freeBlocks.size(), false);
        u32 previous = kNoOffset;
        u32 h = HeadBlock();
        for (std::size_t count = 0; count < freeBlocks.size(); ++count) {
            const auto found = std::lower_bound(freeBlocks.begin(), freeBlocks.end(), h);
            if (h == kNoOffset || found == freeBlocks.end() || *found != h)
                return false;
            const std::size_t index = static_cast<std::size_t>(found - freeBlocks.begin());
            if (seen[index] || LinkedBlock(h, 0) != previous)
                return false;
            seen[index] = true;
            previous = h;
            h = LinkedBlock(h, 1);
            if (h == kBadLink)
                return false;
        }
        return h == kNoOffset;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace SSystem
