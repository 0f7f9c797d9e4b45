// Dequantisation and reordering of one macroblock's coefficients.
#include <algorithm>
#include <cstring>

#include "raster/kernels/kernel_paths.h"
#include "raster/kernels/lossy_kernels.h"

namespace TAVIK::Kernels {

namespace {

// Shifts past the width of the values give 0 or saturate.
i64 ShiftLeft(i64 v, i32 s) {
    return v << std::min(s, 24);
}

i64 ShiftRight(i64 v, i32 s) {
    return v >> std::min(s, 40);
}

// One class's table and the shift its products take. Fast form: (q + 1) <<
// max(s, 0), times 3 when odd, shifted by odd (s >= 0) or -s + odd.
// Scalar form: (q + 1) << (s + 3) (or >> -(s + 3)), plus half of itself when
// odd, shifted by 3. Entries saturate to 16 bits.
i32 BuildTable(const u8 q[64], i8 parameter, bool fast, i16 table[64]) {
    const i32 s = parameter >> 1;
    const bool odd = (parameter & 1) != 0;
    for (int i = 0; i < 64; ++i) {
        const i64 base = q[i] + 1;
        i64 entry;
        if (fast) {
            entry = ShiftLeft(base, std::max(s, 0)) * (odd ? 3 : 1);
        } else {
            entry = s + 3 >= 0 ? ShiftLeft(base, s + 3) : ShiftRight(base, -(s + 3));
            if (odd)
                entry += entry >> 1;
        }
        table[i] = Saturate16(entry);
    }
    if (!fast)
        return 3;
    return s >= 0 ? (odd ? 1 : 0) : -s + (odd ? 1 : 0);
}

// The DC bytes of a group of four blocks relative to the group's first.
void AddGroupDC(u8* dc, u32 first) {
    for (u32 b = first + 1; b < first + 4; ++b)
        dc[b] = static_cast<u8>(dc[b] + dc[first]);
}

bool IsChromaBlock(const LossyContext& c, u32 b) {
    return b >= 4 && b < (c.samplingCode == kSamplingFull ? 12u : 6u);
}

}  // namespace

void tavikDequantizeMacroBlock(LossyContext* context, const u8* coefficients, i8 lumaParameter,
                               i8 chromaParameter) {
    LossyContext& c = *context;
    const u32 blocks = std::min(c.blocksPerMacroBlock, kMostBlocks);
    const bool fast = blocks == 6 && HasFastPath();
    i32 shift[2];
    shift[0] = BuildTable(c.quantisation[0], lumaParameter, fast, c.dequantisation[0]);
    shift[1] = BuildTable(c.quantisation[1], chromaParameter, fast, c.dequantisation[1]);

    // The DC bytes, with the relative ones made absolute (the caller's bytes
    // stay as they are).
    if (blocks == 0)
        return;
    u8 dc[kMostBlocks] = {};
    std::memcpy(dc, coefficients, blocks);
    if (c.transformType == kTransformDCRelative && blocks >= 4) {
        AddGroupDC(dc, 0);
        if (!fast) {
            // Further planes of four blocks each, as far as the block count goes.
            const u32 first = c.samplingCode == kSamplingFull ? 4 : 6;
            const u32 groups =
                c.samplingCode == kSamplingFull ? c.planeCount - 1 : (c.planeCount > 3 ? 1 : 0);
            for (u32 g = 0; g < groups && first + 4 * g + 4 <= blocks; ++g)
                AddGroupDC(dc, first + 4 * g);
        }
    }

    for (u32 b = 0; b < blocks; ++b) {
        const u32 d = IsChromaBlock(c, b) ? 1 : 0;
        i16* out = c.blocks[b];
        std::memset(out, 0, 64 * sizeof(i16));
        for (u32 k = 0; k < 64; ++k) {
            const u8 byte = k == 0 ? dc[b] : coefficients[k * blocks + b];
            const i64 value = static_cast<i8>(byte);
            out[c.zigzag[k] & 63] =
                Saturate16(ShiftRight(value * c.dequantisation[d][k], shift[d]));
        }
    }
}

}  // namespace TAVIK::Kernels
