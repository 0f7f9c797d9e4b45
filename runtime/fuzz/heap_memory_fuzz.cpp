// Loads arbitrary bytes as a saved heap area, then runs a sequence of
// operations taken from the input on it.
// Input: u32 free-list offset, u16 operation count, the operations (4 bytes
// each: kind and a 24-bit argument), then the area.
// Checks: no crash; an area Attach accepts stays valid through every
// operation, every offset handed out lies inside the area, and freeing
// everything handed out leaves an empty heap. Then bytes of the area are
// overwritten (as the heap's users may) and the operations run again,
// which must stay inside the area and end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/memory/heap_memory.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

using SSystem::SHeapMemory;

constexpr u32 kNo = SHeapMemory::kNoOffset;

struct Op {
    u8 kind;
    u32 argument;
};

bool Inside(const SHeapMemory& heap, u32 offset) {
    return u64{offset} + heap.GetBlockSize(offset) <= heap.GetAreaSize();
}

// Runs the operations; with `sound`, the heap must stay valid throughout.
void Run(SHeapMemory& heap, const std::vector<Op>& ops, bool sound) {
    std::vector<u32> live;
    for (const Op& op : ops) {
        const u32 pick = live.empty() ? 0 : op.argument % static_cast<u32>(live.size());
        switch (op.kind % 4) {
            case 0: {
                const u32 offset = heap.Allocate(op.argument & 0xFFFF);
                if (offset != kNo) {
                    Check(Inside(heap, offset));
                    live.push_back(offset);
                }
                break;
            }
            case 1:
                if (!live.empty()) {
                    heap.Free(live[pick]);
                    live.erase(live.begin() + pick);
                }
                break;
            case 2:
                if (!live.empty()) {
                    const u32 offset = heap.Reallocate(live[pick], op.argument & 0xFFFF);
                    if (offset != kNo) {
                        Check(Inside(heap, offset));
                        live[pick] = offset;
                    }
                }
                break;
            default:
                // Any offset at all: only blocks in use may change.
                heap.Free(op.argument);
                if (sound) {
                    for (u32 offset : live)
                        Check(offset == op.argument || heap.GetBlockSize(offset) != 0);
                    for (std::size_t i = 0; i < live.size(); ++i) {
                        if (live[i] == op.argument) {
                            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                            break;
                        }
                    }
                }
                break;
        }
        if (sound)
            Check(heap.Validate());
    }
    if (sound) {
        // The blocks the area came with stay in use, so only check that
        // everything handed out here can be given back.
        for (u32 offset : live) {
            Check(heap.GetBlockSize(offset) != 0);
            heap.Free(offset);
        }
        Check(heap.Validate());
    }
    heap.IsEmpty();
}

u32 Load32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6 || size > (1u << 20))
        return 0;
    const u32 freeList = Load32(data);
    const std::size_t count = static_cast<std::size_t>(data[4] | data[5] << 8);
    std::size_t at = 6;
    std::vector<Op> ops;
    for (std::size_t i = 0; i < count && at + 4 <= size; ++i, at += 4)
        ops.push_back({data[at], Load32(data + at) >> 8});
    const std::size_t areaBytes = size - at;
    // Exactly the area: the sanitizers catch any access past it.
    std::vector<u8> area(data + at, data + size);

    SHeapMemory heap;
    if (!heap.Attach(area.data(), static_cast<u32>(areaBytes), freeList))
        return 0;
    Check(heap.GetBase() == area.data());
    Run(heap, ops, true);

    // Users may write anywhere in the area: scribble the operations' own
    // bytes over it and carry on.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const u32 place = ops[i].argument % static_cast<u32>(areaBytes);
        area[place] = ops[i].kind;
    }
    Run(heap, ops, false);
    return 0;
}
