// Arbitrary blocks for the lossless kernels: block width, plane count,
// symbols, arrangement offsets (any value), operation code and row count
// from the input. The kernels stay inside the block, the left column and the
// previous rows, and the wide and byte forms agree.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/system/processor.h"
#include "raster/kernels/lossless_kernels.h"
#include "testing/fuzz_check.h"

namespace {

using nbx_test::Check;

// Hands out the input bytes in order as big-endian numbers. Nothing reports the end of the input:
// later reads yield zeros, so even an empty input describes a complete case.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    u32 Next(u32 bytes) {
        u32 value = 0;
        // Zero bytes are still shifted in once the data runs out: with only 0x12 left, Next(2)
        // gives 0x1200.
        for (u32 i = 0; i < bytes; ++i)
            value = (value << 8) | (position_ < size_ ? data_[position_++] : 0);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

struct Buffers {
    std::vector<u8> block, left, previous;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const u32 w = in.Next(1) % 33;
    const u32 planes = in.Next(1) % 5;
    const u32 code = in.Next(1);
    const u32 rows = in.Next(2);
    // Either the full square for the width or a free size of 0 to 1099 that need not match w at
    // all.
    const u32 planeSize = (in.Next(1) & 1) ? w * w : in.Next(2) % 1100;
    const std::size_t blockBytes = std::size_t{planeSize} * planes;
    // The symbol count may exceed the block by up to eight, so a count larger than the block is
    // tried too.
    const u32 n = static_cast<u32>(std::min<std::size_t>(in.Next(2), blockBytes + 8));
    std::vector<u8> symbols(n);
    std::vector<u32> offsets(n);
    for (u32 i = 0; i < n; ++i) {
        symbols[i] = static_cast<u8>(in.Next(1));
        // The first byte's top bit picks a raw 32-bit offset. Otherwise the remainder runs from 0
        // to blockBytes inclusive; the + 1 admits the position just past the end and keeps the
        // divisor from being zero for an empty block.
        offsets[i] = (in.Next(1) & 0x80) ? in.Next(4) : in.Next(2) % (blockBytes + 1);
    }
    Buffers start{std::vector<u8>(blockBytes), std::vector<u8>(std::size_t{w} * planes),
                  std::vector<u8>(std::size_t{w} * planes)};
    for (auto* bytes : {&start.block, &start.left, &start.previous})
        for (u8& v : *bytes)
            v = static_cast<u8>(in.Next(1));

    const u32 saved = vksGetEnabledProcessorType();
    // The kernel works in place, so each form gets its own copy of the same starting bytes.
    Buffers results[2] = {start, start};
    for (int form = 0; form < 2; ++form) {
        Buffers& b = results[form];
        TavikLosslessContext context{
            w,
            planeSize,
            n,
            planes,
            b.left.data(),
            b.block.data(),
            symbols.data(),
            {offsets.data(), offsets.data(), offsets.data(), offsets.data()}};
        // Enabling the saved set first keeps the second pass from inheriting what the first
        // switched off: form 0 runs without the vector extensions, form 1 with whatever was
        // enabled on entry.
        vksEnableProcessorType(saved);
        if (form == 0)
            vksDisableProcessorType(NBX_CPU_MMX | NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
        tavikRestoreLosslessBlock(&context, code, rows, b.previous.data());
    }
    vksEnableProcessorType(saved);
    Check(results[0].block == results[1].block);
    Check(results[0].left == results[1].left);
    Check(results[0].previous == results[1].previous);
    return 0;
}
