// Diagnostics of the general heap: the list of blocks still held (leak dump)
// and the region chain check. Both read the heap through the safe memory
// reader so that a damaged heap ends the walk instead of the process.
#include <cstdint>
#include <cstdio>

#include "base/heap/heap.h"
#include "base/heap/heap_internal.h"
#include "base/heap/heap_platform.h"
#include "base/platform/platform.h"

using namespace nbx::heap;

namespace {

template <class T>
bool Peek(const void* address, T& value) {
    return nbx::platform::ReadMemory(address, &value, sizeof value);
}

class DumpGuard {
public:
    explicit DumpGuard(NBXHeapRegion* heap)
        : lock_(heap->flags & NBX_HEAP_NO_LOCK ? nullptr : &heap->lock) {
        if (lock_)
            lock_->Enter();
    }
    ~DumpGuard() {
        if (lock_)
            lock_->Leave();
    }
    DumpGuard(const DumpGuard&) = delete;
    DumpGuard& operator=(const DumpGuard&) = delete;

private:
    nbx::heap::HeapLock* lock_;
};

// One line per held block. The full 64-bit address is printed (at least 8
// digits) so that it is never cut to a misleading value.
void WriteBlockLine(const unsigned char* payload, std::size_t size) {
    char line[160];
    int length =
        std::snprintf(line, sizeof line, "block %08llXH (%llu bytes) :",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(payload)),
                      static_cast<unsigned long long>(size));
    unsigned char bytes[16];
    std::size_t readable = sizeof bytes;
    if (!nbx::platform::ReadMemory(payload, bytes, sizeof bytes)) {
        // Some byte cannot be read: the line ends before it.
        readable = 0;
        while (readable < sizeof bytes && Peek(payload + readable, bytes[readable]))
            ++readable;
    }
    for (std::size_t i = 0; i < readable; ++i) {
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                " %02X", bytes[i]);
    }
    std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length), "\n");
    nbx::platform::DebugOutput(line);
}

void DumpLocked(NBXHeapRegion* heap, u32 limit) {
    u32 written = 0;
    NBXHeapRegion* expectedPrevious = nullptr;
    for (NBXHeapRegion* region = heap; region;) {
        NBXHeapRegion* next;
        NBXHeapRegion* previous;
        std::size_t regionSize;
        if (!Peek(&region->next, next) || !Peek(&region->previous, previous) ||
            !Peek(&region->regionSize, regionSize)) {
            return;
        }
        if (previous != expectedPrevious)
            return;  // a broken chain ends the walk
        auto* start = reinterpret_cast<unsigned char*>(region);
        if (regionSize < kRegionHeaderSize + kBlockHeaderSize ||
            regionSize > UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(start)) {
            return;
        }
        unsigned char* end = start + regionSize;
        unsigned char* header = start + kRegionHeaderSize;
        for (;;) {
            std::uint64_t word;
            if (!Peek(header, word))
                return;
            unsigned char* payload = header + kBlockHeaderSize;
            std::size_t size = static_cast<std::size_t>(word & kSizeMask);
            if (size > static_cast<std::size_t>(end - payload))
                return;
            if (!(word & kFreeBlock)) {
                if (written == limit)
                    return;
                if (written == 0) {
                    nbx::platform::DebugOutput("NBX の解放されていないメモリブロックがあります\n");
                }
                WriteBlockLine(payload, size);
                ++written;
            }
            if (word & kLastBlock)
                break;
            header = payload + size;
            if (static_cast<std::size_t>(end - header) < kBlockHeaderSize)
                return;
        }
        expectedPrevious = region;
        region = next;
    }
}

// 0 when each region's successor names it as its predecessor and the walk
// ends at the heap's recorded last region.
[[nodiscard]] int CheckChain(NBXHeapRegion* heap) {
    NBXHeapRegion* last;
    if (!Peek(&heap->last, last))
        return 1;
    NBXHeapRegion* expectedPrevious = nullptr;
    NBXHeapRegion* region = heap;
    for (;;) {
        NBXHeapRegion* previous;
        NBXHeapRegion* next;
        if (!Peek(&region->previous, previous) || !Peek(&region->next, next))
            return 1;
        // A cycle always shows up here: some region would need two predecessors.
        if (previous != expectedPrevious)
            return 1;
        if (!next)
            break;
        expectedPrevious = region;
        region = next;
    }
    return region == (last ? last : heap) && !(region == heap && last) ? 0 : 1;
}

}  // namespace

extern "C" void nbxHeapDump(NBXHeap heap, u32 limit) {
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    if (limit == 0)
        return;
    DumpGuard guard(heap);
    DumpLocked(heap, limit);
}

extern "C" int nbxVerifyHeapChain(NBXHeap heap) {
    if (!heap && !(heap = ExistingGlobalHeap()))
        return 0;
    int result;
    {
        DumpGuard guard(heap);
        result = CheckChain(heap);
    }
    // A test process must survive a damaged chain, so only a watching
    // debugger is stopped.
    if (result != 0)
        BreakIntoDebugger();
    return result;
}
