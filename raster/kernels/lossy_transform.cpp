// The inverse cosine transform and the lapped post-filter of the lossy
// kernels.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/transform/transform_cosine.h"
#include "codec/transform/transform_idct.h"
#include "raster/kernels/kernel_paths.h"
#include "raster/kernels/lossy_kernels.h"

namespace TAVIK::Kernels {

namespace {

i16 Wrap16(i64 v) {
    return static_cast<i16>(static_cast<u16>(static_cast<u64>(v)));
}

// The x87 path: the codec's float cosine transform on the columns, then on
// the columns of the result, scaled and rounded to the nearest integer.
void InverseDCTFloat(i16* block, float scale) {
    float in[64];
    float columns[64];
    float out[64];
    float work[8];
    for (int i = 0; i < 64; ++i)
        in[i] = block[i];
    for (int c = 0; c < 8; ++c)
        tavikCosineTransform(columns + 8 * c, in + c, 8, work, 3);
    for (int j = 0; j < 8; ++j)
        tavikCosineTransform(out + 8 * j, columns + j, 8, work, 3);
    for (int i = 0; i < 64; ++i)
        block[i] = Saturate16(static_cast<i64>(std::nearbyint(out[i] * scale)));
}

// The rotation constants of the lapped filter, 1.15 fixed point: the sine
// of the first output and the one subtracted in the second differ by one
// in the fast path.
struct Rotation {
    i64 cosine;
    i64 sineFirst;
    i64 sineSecond;
};

struct RotationSet {
    Rotation r1, r2, r3;
};

constexpr RotationSet kFastRotations{
    {7931, 31795, 31794}, {15103, 29081, 29080}, {22237, 24069, 24068}};
constexpr RotationSet kScalarRotations{
    {7931, 31794, 31794}, {15103, 29080, 29080}, {22236, 24068, 24068}};

// Values 1, 3, 5, 7 of a row or column (stride apart), rotated pairwise by
// R1, R2, R3. Shifts per output: t, v7, u, v5, v1, v3; pre-scale of v3
// and v1. The fast path keeps its temporaries and results in 16 bits.
struct OddShifts {
    int t, seventh, u, fifth, first, third;
    i64 preScale;
};

void RotateOdd(i16* v, int stride, const RotationSet& r, const OddShifts& s, bool fast) {
    auto keep = [fast](i64 x) { return fast ? Saturate16(x) : x; };
    auto store = [fast](i64 x) { return fast ? Saturate16(x) : Wrap16(x); };
    i16& v1 = v[1 * stride];
    i16& v3 = v[3 * stride];
    i16& v5 = v[5 * stride];
    i16& v7 = v[7 * stride];
    const i64 a = v5;
    const i64 b = v7;
    const i64 t = keep((a * r.r1.cosine + b * r.r1.sineFirst) >> s.t);
    v7 = store((b * r.r1.cosine - a * r.r1.sineSecond) >> s.seventh);
    const i64 c = i64{v3} * s.preScale;
    const i64 u = keep((c * r.r2.cosine + t * r.r2.sineFirst) >> s.u);
    v5 = store((t * r.r2.cosine - c * r.r2.sineSecond) >> s.fifth);
    const i64 e = i64{v1} * s.preScale;
    v1 = store((e * r.r3.cosine + u * r.r3.sineFirst) >> s.first);
    v3 = store((u * r.r3.cosine - e * r.r3.sineSecond) >> s.third);
}

constexpr OddShifts kRowShifts{11, 13, 15, 17, 17, 17, 16};
constexpr OddShifts kColumnShifts{15, 15, 15, 15, 15, 15, 1};

// Sum and difference of the pair go into the state; the pair becomes the
// state's old value plus and minus the difference.
void VerticalButterfly(i16* block, i16* upper, bool fast) {
    auto keep = [fast](i64 x) { return fast ? Saturate16(x) : Wrap16(x); };
    for (int i = 0; i < 4; ++i) {
        for (int x = 0; x < 8; ++x) {
            i16& even = block[(2 * i) * 8 + x];
            i16& odd = block[(2 * i + 1) * 8 + x];
            const i64 e = Wrap16(i64{even} * 4);
            const i64 s = keep(e + odd);
            const i64 d = keep(e - odd);
            const i64 n = upper[(2 * i) * 8 + x];
            upper[(2 * i) * 8 + x] = static_cast<i16>(s);
            upper[(2 * i + 1) * 8 + x] = static_cast<i16>(d);
            even = keep(n + d);
            odd = keep(n - d);
        }
    }
}

void HorizontalButterfly(i16* block, i16* left, bool fast) {
    auto keep = [fast](i64 x) { return fast ? Saturate16(x) : Wrap16(x); };
    for (int r = 0; r < 8; ++r) {
        i16* row = block + 8 * r;
        i16* state = left + 8 * r;
        for (int j = 0; j < 4; ++j) {
            const i64 s = keep(i64{row[2 * j]} + row[2 * j + 1]);
            const i64 d = keep(i64{row[2 * j]} - row[2 * j + 1]);
            const i64 n = state[2 * j];
            state[2 * j] = static_cast<i16>(s);
            state[2 * j + 1] = static_cast<i16>(d);
            row[2 * j] = keep(keep(n + d) >> 1);
            row[2 * j + 1] = keep(keep(n - d) >> 1);
        }
    }
}

}  // namespace

void tavikInverseDCT8x8(i16* block) {
    if (HasFastPath())
        ::tavikInverseDCT8x8(block);
    else
        InverseDCTFloat(block, 0.25f);
}

void tavikInverseDCT8x8Reduced(i16* block) {
    // Only the top-left 4 x 4 take part: the rest count as zero, which the
    // full transform gives the same samples for.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            if (r >= 4 || c >= 4)
                block[r * 8 + c] = 0;
    tavikInverseDCT8x8(block);
}

void tavikInverseDCTMacroBlock(LossyContext* context) {
    const u32 blocks = std::min(context->blocksPerMacroBlock, kMostBlocks);
    const bool reduced = (context->decodeFlags & kDecodeLowFrequencies) != 0;
    for (u32 b = 0; b < blocks; ++b) {
        if (reduced)
            tavikInverseDCT8x8Reduced(context->blocks[b]);
        else
            tavikInverseDCT8x8(context->blocks[b]);
    }
}

void tavikInverseLOT8x8(i16* block, i16* leftSlot, i16* upperSlot) {
    const bool fast = HasFastPath();
    const RotationSet& rotations = fast ? kFastRotations : kScalarRotations;
    for (int x = 0; x < 8; ++x)
        RotateOdd(block + x, 8, rotations, kRowShifts, fast);
    VerticalButterfly(block, upperSlot, fast);
    for (int r = 0; r < 8; ++r)
        RotateOdd(block + 8 * r, 1, rotations, kColumnShifts, fast);
    HorizontalButterfly(block, leftSlot, fast && HasSse());
    if (fast)
        tavikInverseDCT8x8Shifted(block, 16, 17);
    else
        InverseDCTFloat(block, 0.03125f);
}

i16* tavikInverseLOTMacroBlock(LossyContext* context, i16* upperState) {
    constexpr std::size_t kSlot = 64;
    i16* left = context->leftState;
    i16* upper = upperState;
    // Blocks past the macroblock's count are not there to filter.
    const u32 count = std::min(context->blocksPerMacroBlock, kMostBlocks);
    auto lapped = [&](u32 b, i16* leftSlot, i16* upperSlot) {
        if (b < count)
            tavikInverseLOT8x8(context->blocks[b], leftSlot, upperSlot);
    };
    // A plane of two rows of two blocks from block `first`, then both state
    // pointers past its two slots.
    auto square = [&](u32 first) {
        for (u32 i = 0; i < 4; ++i)
            lapped(first + i, left + (i / 2) * kSlot, upper + (i % 2) * kSlot);
        left += 2 * kSlot;
        upper += 2 * kSlot;
    };
    square(0);
    u32 next = 4;
    if (context->planeCount >= 3) {
        if (context->samplingCode == kSamplingFull) {
            square(4);
            square(8);
            next = 12;
        } else if (context->samplingCode == kSamplingHalf) {
            for (u32 b = 4; b < 6; ++b) {
                lapped(b, left, upper);
                left += kSlot;
                upper += kSlot;
            }
            next = 6;
        }
    }
    if (context->planeCount == 4 && next + 4 <= kMostBlocks)
        square(next);
    return upper;
}

}  // namespace TAVIK::Kernels
