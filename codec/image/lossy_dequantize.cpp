// The macroblock layout and the dequantisation of lossy images.
#include <cstring>

#include "codec/image/lossy_kernels.h"

namespace TAVIK::lossy {

// Maps the i-th coded coefficient to its index in the 64-entry block: coefficient 2 lands at index
// 8.
const u8 kZigZag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Returns the number of blocks in a macroblock, or 0 if the sampling or channel count is
// unsupported. Three channels give 12 blocks with full sampling and 6 with half: four for plane 0
// and one for each colour plane.
u32 MakeBlockPlan(u32 samplingFlags, u32 channels, BlockPlan plan[kMaxBlocks]) {
    const bool half = samplingFlags == TVQImageInfo::kSamplingHalf && channels >= 3;
    if (samplingFlags != TVQImageInfo::kSamplingFull &&
        samplingFlags != TVQImageInfo::kSamplingHalf)
        return 0;
    if (channels != 1 && channels != 3 && channels != 4)
        return 0;
    u32 k = 0;
    u32 entry = 0;  // overlap entries in plane order: two per full plane, one per half plane
    for (u32 plane = 0; plane < channels; ++plane) {
        const bool colour = plane == 1 || plane == 2;
        if (half && colour) {
            // A half-sampled colour plane has a single block, so there is no group to predict
            // from, which -1 records.
            plan[k] = {static_cast<u8>(plane), 0, 0, 1, 1, -1, static_cast<u8>(entry),
                       static_cast<u8>(entry)};
            ++k;
            ++entry;
            continue;
        }
        const i8 first = static_cast<i8>(k);
        for (u32 sub = 0; sub < 4; ++sub) {
            // Bit 0 of sub is the column and bit 1 the row, so sub 2 is the lower left block. The
            // last two fields number the overlap entries, first by row and then by column.
            const u8 column = static_cast<u8>(sub & 1), row = static_cast<u8>(sub >> 1);
            plan[k++] = {static_cast<u8>(plane),
                         column,
                         row,
                         0,
                         static_cast<u8>(colour ? 1 : 0),
                         first,
                         static_cast<u8>(entry + row),
                         static_cast<u8>(entry + column)};
        }
        entry += 2;
    }
    return k;
}

void BuildDequantTable(const u8* params, i8 lumaScale, i8 chromaScale, DequantTable* table) {
    const i8 scales[2] = {lumaScale, chromaScale};
    for (u32 t = 0; t < 2; ++t) {
        // Bit 0 of a scale stands for a factor of 1.5 and the rest for a power of two. Scale 3
        // multiplies by 3 * 2 and shifts by 1, a net 3; scale -3 gives f = 1 and e = -2, so 3 with
        // a shift of 3, a net 3/8.
        const i32 f = scales[t] & 1;
        const i32 e = scales[t] >> 1;  // arithmetic
        for (u32 i = 0; i < 64; ++i) {
            u32 value = (params[64 * t + i] + 1u) * (f ? 3u : 1u);
            // The entries are 16-bit: a shift of 16 or more leaves nothing.
            if (e > 0)
                value = e >= 16 ? 0 : value << e;
            table->values[64 * t + i] = static_cast<i16>(static_cast<u16>(value));
        }
        const i32 shift = e >= 0 ? f : f - e;
        // A 16-bit arithmetic shift by 16 or more only repeats the sign.
        table->shift[t] = static_cast<u32>(shift > 15 ? 15 : shift);
    }
}

void DequantizeMacroblock(const u8* symbols, const BlockPlan* plan, u32 blockCount,
                          const DequantTable& table, bool dcPrediction, i16* blocks) {
    std::memset(blocks, 0, sizeof(i16) * 64 * blockCount);
    for (u32 k = 0; k < blockCount; ++k) {
        i16* block = blocks + 64 * k;
        const i16* values = table.values + 64 * plan[k].table;
        const u32 shift = table.shift[plan[k].table];
        const u8* coefficient = symbols + k;
        u8 dc = coefficient[0];
        // The other blocks of a plane store their first coefficient as a wrapping difference from
        // the group's first block. With 200 there and 10 here, the sum 210 is read as -46.
        if (dcPrediction && plan[k].groupFirst >= 0 && plan[k].groupFirst != static_cast<i8>(k))
            dc = static_cast<u8>(dc + symbols[plan[k].groupFirst]);
        // Coefficients are interleaved: coefficient i of all blocks comes before coefficient i + 1
        // of any, so the step is blockCount.
        for (u32 i = 0; i < 64; ++i, coefficient += blockCount) {
            const i32 c = static_cast<i8>(i == 0 ? dc : *coefficient);
            // Zeros may be skipped because the blocks were cleared above.
            if (c == 0)
                continue;
            // The low 16 bits of the product, shifted as a 16-bit value.
            const i16 product = static_cast<i16>(static_cast<u16>(c * values[i]));
            block[kZigZag[i]] = static_cast<i16>(product >> shift);
        }
    }
}

}  // namespace TAVIK::lossy
