// Diagnostics of the general heap: the list of blocks still held (leak dump)
// and the region chain check. Both read the heap through the safe memory
// reader so that a damaged heap ends the walk instead of the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/heap/heap.h"
#include "base/heap/heap_internal.h"
#include "base/heap/heap_platform.h"
#include "base/platform/platform.h"

namespace heap_dump {
using namespace nbx::heap;

namespace {

template <class T>
bool Peek(const void* address, T& value) {
    return nbx::platform::ReadMemory(address, &value, sizeof value);
}

// The walks read what they can in one go: under wine each read is a call
// to the server. Reading a span succeeds exactly when reading each of its
// parts does (a span shorter than a page lies on at most two pages, which
// its first and last bytes are on), so the results are those of the
// reads part by part.

// A region's links, its first two words.
static_assert(std::is_standard_layout_v<NBXHeapRegion>);
static_assert(offsetof(NBXHeapRegion, next) == 0 &&
              offsetof(NBXHeapRegion, previous) == sizeof(NBXHeapRegion*));
bool PeekLinks(const NBXHeapRegion* region, NBXHeapRegion*& next, NBXHeapRegion*& previous) {
    NBXHeapRegion* links[2];
    if (!nbx::platform::ReadMemory(region, links, sizeof links))
        return false;
    next = links[0];
    previous = links[1];
    return true;
}

// The bytes of a held block a dump line shows.
constexpr std::size_t kLineBytes = 16;

// A window on a region's bytes, read in one go, from which the dump takes
// the block headers and line bytes it holds. What it does not hold is read
// into a new window; a window that cannot be read is left to the caller,
// which reads the bytes on their own as before. Bytes taken from a window
// are the bytes a read of their own would give, so the dump is the same.
class RegionWindow {
public:
    explicit RegionWindow(const unsigned char* end) : end_(reinterpret_cast<std::uintptr_t>(end)) {}

    // Copies n bytes at `at` (below the region's end); false when no
    // window could hold them.
    bool Copy(const unsigned char* at, void* out, std::size_t n) {
        const auto from = reinterpret_cast<std::uintptr_t>(at);
        if (from < start_ || from - start_ > length_ || length_ - (from - start_) < n) {
            length_ = 0;
            const std::size_t rest = end_ > from ? end_ - from : 0;
            const std::size_t length = rest < sizeof bytes_ ? rest : sizeof bytes_;
            if (length < n || !nbx::platform::ReadMemory(at, bytes_, length))
                return false;
            start_ = from;
            length_ = length;
        }
        std::memcpy(out, bytes_ + (from - start_), n);
        return true;
    }

private:
    std::uintptr_t end_;
    std::uintptr_t start_ = 0;
    std::size_t length_ = 0;
    unsigned char bytes_[2048];
};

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
// known: the line's bytes when they were read already (else null).
void WriteBlockLine(const unsigned char* payload, std::size_t size, const unsigned char* known) {
    char line[160];
    int length =
        std::snprintf(line, sizeof line, "block %08llXH (%llu bytes) :",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(payload)),
                      static_cast<unsigned long long>(size));
    unsigned char bytes[kLineBytes];
    std::size_t readable = sizeof bytes;
    if (known) {
        std::memcpy(bytes, known, sizeof bytes);
    } else if (!nbx::platform::ReadMemory(payload, bytes, sizeof bytes)) {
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
        if (!PeekLinks(region, next, previous) || !Peek(&region->regionSize, regionSize)) {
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
        RegionWindow window(end);
        for (;;) {
            std::uint64_t word;
            if (!window.Copy(header, &word, sizeof word) && !Peek(header, word))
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
                unsigned char line[kLineBytes];
                const bool known = window.Copy(payload, line, sizeof line);
                WriteBlockLine(payload, size, known ? line : nullptr);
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
        if (!PeekLinks(region, next, previous))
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
}  // namespace heap_dump

extern "C" void nbxHeapDump(NBXHeap heap, u32 limit) {
    using namespace heap_dump;
    if (!heap && !(heap = ExistingGlobalHeap()))
        return;
    if (limit == 0)
        return;
    DumpGuard guard(heap);
    DumpLocked(heap, limit);
}

extern "C" int nbxVerifyHeapChain(NBXHeap heap) {
    using namespace heap_dump;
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
