// Arbitrary macroblocks for the lossy kernels: context codes (transform,
// sampling, planes, block count, flags), zigzag entries, quantisation
// matrices, parameters and coefficient bytes from the input, run through
// dequantisation, the transforms and the macroblock stores in each
// processor form. Every kernel stays inside the blocks, the states and the
// macroblock it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/system/processor.h"
#include "raster/kernels/lossy_kernels.h"
#include "testing/fuzz_check.h"

namespace {

namespace K = TAVIK::Kernels;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    u32 Next(u32 bytes) {
        u32 value = 0;
        for (u32 i = 0; i < bytes; ++i)
            value = (value << 8) | (position_ < size_ ? data_[position_++] : 0);
        return value;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

constexpr u32 kSamplings[] = {K::kSamplingFull, K::kSamplingHalf, 0, 0x10101};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const u32 codes = in.Next(2);
    const u32 blocks = in.Next(1) % 21;  // up to 20: past the table's sixteen
    const i8 luma = static_cast<i8>(in.Next(1));
    const i8 chroma = static_cast<i8>(in.Next(1));
    K::LossyContext c{};
    c.transformType =
        (codes & 1) ? K::kTransformLapped : ((codes & 2) ? K::kTransformDCRelative : 0);
    c.samplingCode = kSamplings[(codes >> 2) & 3];
    c.planeCount = (codes >> 4) & 7;
    c.blocksPerMacroBlock = blocks;
    c.decodeFlags = (codes & 0x80) ? K::kDecodeLowFrequencies : 0;
    for (auto& table : c.quantisation)
        for (u8& q : table)
            q = static_cast<u8>(in.Next(1));
    for (u32& z : c.zigzag)
        z = (codes & 0x100) ? in.Next(4) : in.Next(1) % 64;
    std::vector<u8> coefficients(64 * std::size_t{blocks});
    for (u8& b : coefficients)
        b = static_cast<u8>(in.Next(1));

    std::vector<i16> storage(16 * 64);
    std::vector<i16> left(8 * 64);
    std::vector<i16> upper(8 * 64);
    std::vector<u8> packed(16 * 64);
    std::vector<u8> output(1024);
    const u32 saved = vksGetEnabledProcessorType();
    for (const u32 off : {NBX_CPU_MMX | NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3,
                          NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3, 0u}) {
        vksEnableProcessorType(saved);
        vksDisableProcessorType(off);
        // Only the macroblock's blocks are there.
        for (u32 b = 0; b < 16; ++b)
            c.blocks[b] = b < blocks ? storage.data() + 64 * b : nullptr;
        c.leftState = left.data();
        c.packed = packed.data();
        c.output = output.data();
        K::tavikDequantizeMacroBlock(&c, coefficients.data(), luma, chroma);
        if (c.transformType == K::kTransformLapped) {
            const i16* end = K::tavikInverseLOTMacroBlock(&c, upper.data());
            nbx_test::Check(end >= upper.data() && end <= upper.data() + upper.size());
        } else {
            K::tavikInverseDCTMacroBlock(&c);
        }
        if (c.samplingCode == K::kSamplingFull)
            K::tavikStoreMacroBlock444(&c, codes >> 9 & 1, codes >> 10 & 1, codes >> 11 & 2);
        else
            K::tavikStoreMacroBlock420(&c, codes >> 9 & 1, codes >> 10 & 1, codes >> 11 & 2);
        nbx_test::Check(c.output == output.data() || c.output == output.data() + 1024);
    }
    vksEnableProcessorType(saved);
    return 0;
}
