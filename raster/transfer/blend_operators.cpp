// Blend operators: each work pixel combined with its target pixel by a fixed
// rule, with the depth test when a depth row is given. 32-bit targets in
// plain and MMX forms, 8-bit grey targets for the first six operators.
#include <algorithm>

#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

namespace blend_operators {
using namespace e3d_transfer;

namespace {

// Combines a row of 32-bit work pixels with a target row in place. Small rules define the result
// for one pixel; the row loops apply them, test the device's single depth value against the
// optional depth row, and finish what the packed loops leave over. The exported operators all take
// the same arguments and mostly just pair a rule with a loop. The move, multiple-by-alpha and
// destination-alpha operators also store the depth of pixels that pass; the others only test it.
constexpr u32 DivideEntry(int s) {
    return s == 255 ? 16384u : 16384u / static_cast<u32>(255 - s);
}

// Only the three colour bytes are passed to the rule, so the target keeps its alpha. The same
// holds for the subtract, multiply, divide and screen rules.
u32 AddRule(u32 p, u32 d) {
    return MapBytes(d, 0, 3,
                    [&](u32 b, int k) { return Saturate(static_cast<i32>(b + ByteOf(p, k))); });
}
// The difference is taken signed so that it can go below zero before it is saturated: 50 - 80 ends
// as 0 and does not wrap.
u32 SubRule(u32 p, u32 d) {
    return MapBytes(d, 0, 3, [&](u32 b, int k) {
        return Saturate(static_cast<i32>(b) - static_cast<i32>(ByteOf(p, k)));
    });
}
// Adding 1 to the work byte makes 255 an exact identity: 256 * b >> 8 is b. With 127 a target of
// 200 becomes 128 * 200 >> 8 = 100.
u32 MulRule(u32 p, u32 d) {
    return MapBytes(d, 0, 3, [&](u32 b, int k) { return ((ByteOf(p, k) + 1) * b) >> 8; });
}
// Divides by the inverse of the work byte through the table, whose entries are scaled by 64. Work
// 128 has entry 129, so a target of 100 gives 12900 >> 6 = 201; larger quotients stop at 255.
u32 DivRule(u32 p, u32 d) {
    return MapBytes(d, 0, 3, [&](u32 b, int k) {
        return std::min<u32>(255, (b * e3dDivideTable[ByteOf(p, k)]) >> 6);
    });
}
// Runs over four bytes, so alpha takes part as well, as in the minimum rule and the packed forms.
u32 MaxRule(u32 p, u32 d) {
    return MapBytes(d, 0, 4, [&](u32 b, int k) { return std::max(b, ByteOf(p, k)); });
}
u32 MinRule(u32 p, u32 d) {
    return MapBytes(d, 0, 4, [&](u32 b, int k) { return std::min(b, ByteOf(p, k)); });
}
// Multiplies the inverted values and inverts the product. Work 0 leaves the target and work 255
// gives 255; work 128 on target 100 gives 255 - (128 * 155 >> 8) = 178.
u32 ScreenRule(u32 p, u32 d) {
    return MapBytes(d, 0, 3,
                    [&](u32 b, int k) { return 255 - (((256 - ByteOf(p, k)) * (255 - b)) >> 8); });
}
// The work alpha says how much of the target is kept, and the work colour is added unscaled. With
// alpha 127, work 30 and target 200 the result is 100 + 30 = 130. Target alpha is scaled by the
// same factor but gets nothing added.
u32 MultipleByAlphaRule(u32 p, u32 d) {
    const u32 a = ByteOf(p, 3) + 1;
    u32 out = MapBytes(d, 0, 3, [&](u32 b, int k) {
        return Saturate(static_cast<i32>(((b * a) >> 8) + ByteOf(p, k)));
    });
    return WithByte(out, 3, (ByteOf(d, 3) * a) >> 8);
}
// The target's alpha scales both work colour and work alpha before the blend, and is itself kept.
// Target alpha 0 leaves the pixel as it was. With target alpha 127, work alpha 255, work 200 and
// target 100, s is 100, a is 127 and the result is 100 + (12900 >> 8) = 150.
u32 DstAlphaMaskRule(u32 p, u32 d) {
    const u32 k = ByteOf(d, 3) + 1;
    const u32 a = (ByteOf(p, 3) * k) >> 8;
    return MapBytes(d, 0, 3, [&](u32 b, int c) {
        const u32 s = (ByteOf(p, c) * k) >> 8;
        return Saturate(static_cast<i32>(s + ((b * (256 - a)) >> 8)));
    });
}

// Runs a 32-bit rule over the row: where a depth row is given only pixels
// with D <= z are combined, and `writesDepth` rules then set z = D.
template <class Rule>
void Combine32(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow, Rule rule,
               bool writesDepth) {
    // One depth value holds for the whole row; only the stored depths differ from pixel to pixel.
    const u32 depth = DepthBits(dev);
    for (u32 i = 0; i < count; ++i) {
        if (depthRow != nullptr) {
            // The comparison is unsigned, and equal depths pass.
            if (depth > Load32(depthRow + 4 * i))
                continue;
            if (writesDepth)
                Store32(depthRow + 4 * i, depth);
        }
        Store32(target + 4 * i, rule(Load32(work + 4 * i), Load32(target + 4 * i)));
    }
}

// The MMX add and subtract: four pixels per step by byte-wise saturating
// arithmetic on the work pixels' colour bytes. With a depth row each group
// of four clears the work pixels that fail z + 1 > D (signed 32-bit), and
// the pixels after the last group test D <= z directly.
template <class Rule>
void CombineGroups(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow,
                   Rule rule, bool subtract) {
    const u32 depth = DepthBits(dev);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i reference = _mm_set1_epi32(static_cast<int>(depth));
    const __m128i one = _mm_set1_epi32(1);
    const u32 grouped = count & ~3u;
    for (u32 i = 0; i < grouped; i += 4) {
        // Clearing the alpha byte makes the packed add or subtract leave the target's alpha alone,
        // as AddRule and SubRule do.
        __m128i p = _mm_and_si128(Load4(work + 4 * i), colour);
        if (depthRow != nullptr) {
            const __m128i z = _mm_add_epi32(Load4(depthRow + 4 * i), one);
            // A failing pixel becomes 0, and adding or subtracting 0 leaves its target unchanged,
            // so the group can be stored whole.
            p = _mm_and_si128(p, _mm_cmpgt_epi32(z, reference));
        }
        const __m128i d = Load4(target + 4 * i);
        Store4(target + 4 * i, subtract ? _mm_subs_epu8(d, p) : _mm_adds_epu8(d, p));
    }
    // The last 0 to 3 pixels use the scalar rule, so `rule` and `subtract` must describe the same
    // operation. A null depth row is passed on as null, without an offset.
    Combine32(dev, count - grouped, work + 4 * grouped, target + 4 * grouped,
              depthRow == nullptr ? nullptr : depthRow + 4 * grouped, rule, false);
}

// Byte maximum or minimum over all four bytes, four pixels per step; one
// by one with a depth row.
void ExtremePacked(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow,
                   bool maximum) {
    // The scalar loop skips pixels that fail the test, which the packed loop below has no mask
    // for.
    if (depthRow != nullptr) {
        Combine32(dev, count, work, target, depthRow, maximum ? MaxRule : MinRule, false);
        return;
    }
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = Load4(work + 4 * i), d = Load4(target + 4 * i);
        Store4(target + 4 * i, maximum ? _mm_max_epu8(d, p) : _mm_min_epu8(d, p));
    }
    Combine32(dev, count - i, work + 4 * i, target + 4 * i, nullptr, maximum ? MaxRule : MinRule,
              false);
}

// 8-bit grey targets combine with the work pixel's first byte.
template <class Rule>
void Combine8(E3DImageDevice* dev, u32 count, const u8* work, u8* target, u8* depthRow, Rule rule) {
    // Work and depth rows advance 4 bytes per pixel, the target 1. Depth is tested but not stored,
    // and a rule must return 0 to 255 because the result is cut to a byte.
    const u32 depth = DepthBits(dev);
    for (u32 i = 0; i < count; ++i) {
        if (depthRow != nullptr && depth > Load32(depthRow + 4 * i))
            continue;
        target[i] = static_cast<u8>(rule(ByteOf(Load32(work + 4 * i), 0), u32{target[i]}));
    }
}

}  // namespace
}  // namespace blend_operators

extern "C" {

// Entry s is 16384 / (255 - s), rounded down. Entry 0 is 64, which after the shift by 6 leaves a
// target unchanged; entry 255 takes the value of 254 to avoid dividing by zero. No entry exceeds
// 16384, so each fits the signed 16-bit factors of e3dOpDivMMX. The macros spell out 4 blocks of
// 64 entries.
const u32 e3dDivideTable[256] = {
#define E3D_V(s) blend_operators::DivideEntry(s)
#define E3D_V8(s)                                                                                 \
    E3D_V(s), E3D_V(s + 1), E3D_V(s + 2), E3D_V(s + 3), E3D_V(s + 4), E3D_V(s + 5), E3D_V(s + 6), \
        E3D_V(s + 7)
#define E3D_V64(s)                                                                            \
    E3D_V8(s), E3D_V8(s + 8), E3D_V8(s + 16), E3D_V8(s + 24), E3D_V8(s + 32), E3D_V8(s + 40), \
        E3D_V8(s + 48), E3D_V8(s + 56)
    E3D_V64(0), E3D_V64(64), E3D_V64(128), E3D_V64(192)
#undef E3D_V64
#undef E3D_V8
#undef E3D_V
};

void e3dOpAdd(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, AddRule, false);
}
void e3dOpAddMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    CombineGroups(d, n, w, t, z, AddRule, false);
}
void e3dOpSub(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, SubRule, false);
}
void e3dOpSubMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    CombineGroups(d, n, w, t, z, SubRule, true);
}
void e3dOpMul(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, MulRule, false);
}
void e3dOpMulMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // The work alpha lane is set to 255, so the alpha lane multiply leaves
    // dA; failing pixels multiply by white, which leaves them.
    const u32 depth = DepthBits(d);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // The packed comparison is signed. Flipping the top bit on both sides makes it order values as
    // the unsigned test for the remaining pixels does.
    const __m128i flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i reference = _mm_xor_si128(_mm_set1_epi32(static_cast<int>(depth)), flip);
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    u32 i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i p = _mm_or_si128(Load4(w + 4 * i), opaque);
        if (z != nullptr)
            p = _mm_or_si128(p, _mm_cmpgt_epi32(reference, _mm_xor_si128(Load4(z + 4 * i), flip)));
        // With 1 added a factor is at most 256, and 255 * 256 = 65280 still fits an unsigned
        // 16-bit lane. The shift afterwards must therefore be the logical one.
        const __m128i plo = _mm_add_epi16(_mm_unpacklo_epi8(p, zero), one);
        const __m128i phi = _mm_add_epi16(_mm_unpackhi_epi8(p, zero), one);
        Store4(t + 4 * i, OnWords(Load4(t + 4 * i), [&](__m128i& lo, __m128i& hi) {
                   lo = _mm_srli_epi16(_mm_mullo_epi16(lo, plo), 8);
                   hi = _mm_srli_epi16(_mm_mullo_epi16(hi, phi), 8);
               }));
    }
    for (; i < n; ++i) {
        const bool pass = z == nullptr || depth <= Load32(z + 4 * i);
        // White has the factor 256 in each lane, so a failing pixel is stored back unchanged, as
        // in the groups.
        const u32 p = pass ? Load32(w + 4 * i) : 0xFFFFFFFFu;
        Store32(t + 4 * i, MulRule(p, Load32(t + 4 * i)));
    }
}
void e3dOpDiv(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, DivRule, false);
}
void e3dOpDivMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Pixel by pixel: the four target lanes times (V[pB], V[pG], V[pR], 64)
    // in 32 bits, shifted by 6 and saturated to bytes.
    const u32 depth = DepthBits(d);
    const __m128i zero = _mm_setzero_si128();
    for (u32 i = 0; i < n; ++i) {
        if (z != nullptr && depth > Load32(z + 4 * i))
            continue;
        const u32 p = Load32(w + 4 * i);
        // The factor 64 in the alpha lane cancels the shift by 6, so target alpha comes through
        // unchanged.
        const __m128i v = _mm_setr_epi32(static_cast<int>(e3dDivideTable[ByteOf(p, 0)]),
                                         static_cast<int>(e3dDivideTable[ByteOf(p, 1)]),
                                         static_cast<int>(e3dDivideTable[ByteOf(p, 2)]), 64);
        const __m128i target = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(Load32(t + 4 * i))), zero), zero);
        // Each 32-bit lane has a zero upper half in the target, so the multiply-add yields one
        // plain product per lane.
        const __m128i q = _mm_srli_epi32(_mm_madd_epi16(target, v), 6);
        // Two saturating steps bring the result down to a byte: 255 * 16384 >> 6 = 65280 becomes
        // 32767 here and 255 in the unsigned pack that follows.
        const __m128i words = _mm_packs_epi32(q, zero);
        Store32(t + 4 * i, static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(words, zero))));
    }
}
void e3dOpMax(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, MaxRule, false);
}
void e3dOpMin(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, MinRule, false);
}
void e3dOpMaxSSE(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Passes the choice of maximum; the minimum form passes false to the same loop.
    ExtremePacked(d, n, w, t, z, true);
}
void e3dOpMinSSE(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    ExtremePacked(d, n, w, t, z, false);
}
void e3dOpScreen(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, ScreenRule, false);
}
void e3dOpMove(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // The table gives, for each target byte, the part that remains under the work pixel. It is
    // fetched once, since it belongs to the device and not to the pixel.
    const u8* keep = KeepTable(d);
    Combine32(
        d, n, w, t, z,
        [&](u32 p, u32 q) {
            return MapBytes(q, 0, 4, [&](u32 b, int k) {
                return Saturate(static_cast<i32>(keep[b] + ByteOf(p, k)));
            });
        },
        true);
}
void e3dOpMoveMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Computes the kept part by multiplication where e3dOpMove looks it up. With a factor of 128 a
    // target byte of 100 keeps 50; 256 keeps it whole.
    const u32 tr = Transparency(d);
    const auto rule = [&](u32 p, u32 q) {
        return MapBytes(q, 0, 4, [&](u32 b, int k) {
            return Saturate(static_cast<i32>(((b * tr) >> 8) + ByteOf(p, k)));
        });
    };
    u32 i = 0;
    if (z == nullptr) {
        // ((db x T) >> 8) + pb on all four lanes, saturated.
        const __m128i keep = _mm_set1_epi16(static_cast<short>(tr));
        for (; i + 4 <= n; i += 4) {
            const __m128i kept = OnWords(Load4(t + 4 * i), [&](__m128i& lo, __m128i& hi) {
                lo = _mm_srli_epi16(_mm_mullo_epi16(lo, keep), 8);
                hi = _mm_srli_epi16(_mm_mullo_epi16(hi, keep), 8);
            });
            Store4(t + 4 * i, _mm_adds_epu8(kept, Load4(w + 4 * i)));
        }
    }
    // Without a depth row only the remaining 0 to 3 pixels arrive here. With one, i is still 0 and
    // the whole row is tested and its depths stored pixel by pixel.
    Combine32(d, n - i, w + 4 * i, t + 4 * i, z == nullptr ? nullptr : z + 4 * i, rule, true);
}
void e3dOpMultipleByAlpha(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, MultipleByAlphaRule, true);
}
void e3dOpMultipleByAlphaMMX(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    u32 i = 0;
    if (z == nullptr) {
        // The four target lanes times pA + 1, shifted by 8, plus the work
        // pixel with its alpha lane cleared, saturated.
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi16(1);
        const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
        for (; i + 4 <= n; i += 4) {
            const __m128i p = Load4(w + 4 * i);
            // The low half of the register holds the first two work pixels and the high half the
            // last two, matching the halves that OnWords hands over.
            const __m128i a = AlphaWords(_mm_unpacklo_epi8(p, zero));
            const __m128i b = AlphaWords(_mm_unpackhi_epi8(p, zero));
            const __m128i kept = OnWords(Load4(t + 4 * i), [&](__m128i& lo, __m128i& hi) {
                lo = _mm_srli_epi16(_mm_mullo_epi16(lo, _mm_add_epi16(a, one)), 8);
                hi = _mm_srli_epi16(_mm_mullo_epi16(hi, _mm_add_epi16(b, one)), 8);
            });
            // Without the mask the work alpha would be added to the target's alpha, which
            // MultipleByAlphaRule only scales.
            Store4(t + 4 * i, _mm_adds_epu8(kept, _mm_and_si128(p, colour)));
        }
    }
    // Takes the leftover pixels, or the whole row when depths have to be tested and stored.
    Combine32(d, n - i, w + 4 * i, t + 4 * i, z == nullptr ? nullptr : z + 4 * i,
              MultipleByAlphaRule, true);
}
void e3dOpDstAlphaMask(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine32(d, n, w, t, z, DstAlphaMaskRule, true);
}

void e3dOpAdd8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // In the 8-bit forms p is the work pixel's lowest byte and g the grey target.
    Combine8(d, n, w, t, z, [](u32 p, u32 g) { return std::min<u32>(255, g + p); });
}
void e3dOpSub8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Both values are unsigned, so they are compared first; a plain g - p would wrap when p is
    // larger.
    Combine8(d, n, w, t, z, [](u32 p, u32 g) { return g > p ? g - p : 0u; });
}
void e3dOpMul8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Same arithmetic as MulRule, so a work byte of 255 leaves the grey value as it is.
    Combine8(d, n, w, t, z, [](u32 p, u32 g) { return ((p + 1) * g) >> 8; });
}
void e3dOpDiv8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    // Shares the table and the cap at 255 with DivRule.
    Combine8(d, n, w, t, z,
             [](u32 p, u32 g) { return std::min<u32>(255, (g * e3dDivideTable[p]) >> 6); });
}
void e3dOpMax8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine8(d, n, w, t, z, [](u32 p, u32 g) { return std::max(p, g); });
}
void e3dOpMin8(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    using namespace blend_operators;
    Combine8(d, n, w, t, z, [](u32 p, u32 g) { return std::min(p, g); });
}
void e3dOpMax8SSE(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    // Grey rows have no packed loop here; this entry and the minimum one give exactly the plain
    // result.
    e3dOpMax8(d, n, w, t, z);
}
void e3dOpMin8SSE(E3DImageDevice* d, u32 n, const u8* w, u8* t, u8* z) {
    e3dOpMin8(d, n, w, t, z);
}

}  // extern "C"
