// Colour stages: the colour modes and the transparency pre-scales, applied
// to the work line in place. The plain forms scale through the colour pass
// table; the MMX forms multiply, and some round differently on purpose.
#include "raster/transfer/transfer_lanes.h"
#include "raster/transfer/transfer_pixels.h"
#include "raster/transfer/transfer_stages.h"

namespace colour_stages {
using namespace e3d_transfer;

namespace {

u32 ModeColour(const E3DImageDevice* d) {
    return d->colourParameter;
}

template <class F>
void ForEachPixel(E3DImageDevice* d, u32 count, F f) {
    u32* line = WorkLine(d);
    for (u32 i = 0; i < count; ++i)
        line[i] = f(line[i]);
}

// Alpha goes through the table along with the colour bytes, so a premultiplied pixel shrinks as a
// whole.
void PreScaleTable(E3DImageDevice* d, u32 count) {
    const u8* pass = e3dColourPassTable(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int) { return u32{pass[b]}; });
    });
}

void PreScaleProduct(E3DImageDevice* d, u32 count) {
    // Counting from 256 makes t = 0 an exact identity: keep is 256 and b x 256 >> 8 is b. With t =
    // 64, keep is 192 and a byte of 200 becomes 38400 >> 8 = 150.
    const u32 keep = 256 - Transparency(d);
    u8* line = d->spanBuffer;
    u32 i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(line + 4 * i, ScaleLanes(Load4(line + 4 * i), keep));
    for (; i < count; ++i)
        Store32(line + 4 * i,
                MapBytes(Load32(line + 4 * i), 0, 4, [&](u32 b, int) { return (b * keep) >> 8; }));
}

// The plain colour modes end with the table pre-scale when there is a
// transparency to apply.
void PlainTail(E3DImageDevice* d, u32 count) {
    // The scaling has to follow the colour mode, because the modes weight or compare with the
    // pixel's own bytes, which scaling would already have changed.
    if (Transparency(d) > 0)
        PreScaleTable(d, count);
}
void ProductTail(E3DImageDevice* d, u32 count) {
    if (Transparency(d) > 0)
        PreScaleProduct(d, count);
}

}  // namespace
}  // namespace colour_stages

extern "C" {

// Leaves the line as it is, so no transparency is applied either; where it is wanted, a separate
// pre-scale has to run.
void e3dColourNone(E3DImageDevice*, u32) {}

void e3dPreScale(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    PreScaleTable(d, count);
}

void e3dPreScaleMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    PreScaleProduct(d, count);
}

// Passes each byte's distance from 255 through the table, where e3dPreScale passes the byte
// itself. Alpha is treated like the colour bytes.
void e3dPreScaleWhite(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u8* pass = e3dColourPassTable(d);
    ForEachPixel(d, count, [&](u32 p) {
        return MapBytes(p, 0, 4, [&](u32 b, int) { return 255u - pass[255 - b]; });
    });
}

void e3dPreScaleWhiteMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    // 255 - b is b with all bits flipped.
    const u32 keep = 256 - Transparency(d);
    const __m128i ones = _mm_set1_epi32(-1);
    u8* line = d->spanBuffer;
    u32 i = 0;
    // The first flip turns b into its distance from 255, and the second turns the scaled distance
    // back. With keep = 192, a byte of 55 gives 200, then 150, then 105, while 255 has distance 0
    // and stays 255.
    for (; i + 4 <= count; i += 4)
        Store4(line + 4 * i,
               _mm_xor_si128(ScaleLanes(_mm_xor_si128(Load4(line + 4 * i), ones), keep), ones));
    for (; i < count; ++i)
        Store32(line + 4 * i, MapBytes(Load32(line + 4 * i), 0, 4, [&](u32 b, int) {
                    return 255u - (((255u - b) * keep) >> 8);
                }));
}

void e3dColourAdd(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) {
        // Both alpha shortcuts agree with the general formula: C x 1 >> 8 is 0 and C x 256 >> 8 is
        // C. They save work and do not change the result.
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return p;
        return MapBytes(p, 0, 3, [&](u32 b, int k) {
            const u32 add = a == 255 ? ByteOf(c, k) : (ByteOf(c, k) * (a + 1)) >> 8;
            return Saturate(static_cast<i32>(b + add));
        });
    });
    PlainTail(d, count);
}

void e3dColourAddMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    // pc + ((pA x (Cc + 1)) >> 8): alpha 0 adds nothing, alpha 255 adds C.
    const u32 c = ModeColour(d);
    // The fourth factor is 0, so nothing is added to alpha. The others run from 1 to 256, and 255
    // x 256 = 65280 still fits an unsigned 16-bit word, so the low multiply loses nothing.
    const __m128i c1 = FactorWords(ByteOf(c, 0) + 1, ByteOf(c, 1) + 1, ByteOf(c, 2) + 1, 0);
    u8* line = d->spanBuffer;
    u32 i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(line + 4 * i, OnWords(Load4(line + 4 * i), [&](__m128i& lo, __m128i& hi) {
                   lo = _mm_add_epi16(lo, _mm_srli_epi16(_mm_mullo_epi16(AlphaWords(lo), c1), 8));
                   hi = _mm_add_epi16(hi, _mm_srli_epi16(_mm_mullo_epi16(AlphaWords(hi), c1), 8));
               }));
    for (; i < count; ++i) {
        const u32 p = Load32(line + 4 * i), a = ByteOf(p, 3);
        // The + 1 sits on C here but on alpha in e3dColourAdd, so the two can differ by one: C = 1
        // at alpha 128 adds 256 >> 8 = 1 here and 129 >> 8 = 0 there.
        Store32(line + 4 * i, MapBytes(p, 0, 3, [&](u32 b, int k) {
                    return Saturate(static_cast<i32>(b + ((a * (ByteOf(c, k) + 1)) >> 8)));
                }));
    }
    ProductTail(d, count);
}

void e3dColourMul(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u32 c = ModeColour(d);
    ForEachPixel(d, count, [&](u32 p) {
        // The + 1 lets C = 255 return b unchanged: b = 128 gives 129 x 255 >> 8 = 128. The top
        // byte of the mode colour scales alpha in the same way.
        return MapBytes(p, 0, 4, [&](u32 b, int k) { return ((b + 1) * ByteOf(c, k)) >> 8; });
    });
    PlainTail(d, count);
}

void e3dColourMulMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u32 c = ModeColour(d);
    const u32 keep = 256 - Transparency(d);
    u32 factor[4];
    // The transparency is folded into the factors, so no ProductTail follows; adding one would
    // apply it twice. C = 128 with keep = 192 gives 96 + 1 = 97, and a byte of 200 then becomes
    // 19400 >> 8 = 75. Factors stay within 1 to 256, so the 16-bit products cannot overflow.
    for (int k = 0; k < 4; ++k)
        factor[k] = ((ByteOf(c, k) * keep) >> 8) + 1;
    const __m128i f = FactorWords(factor[0], factor[1], factor[2], factor[3]);
    u8* line = d->spanBuffer;
    u32 i = 0;
    for (; i + 4 <= count; i += 4)
        Store4(line + 4 * i, OnWords(Load4(line + 4 * i), [&](__m128i& lo, __m128i& hi) {
                   lo = _mm_srli_epi16(_mm_mullo_epi16(lo, f), 8);
                   hi = _mm_srli_epi16(_mm_mullo_epi16(hi, f), 8);
               }));
    for (; i < count; ++i)
        Store32(line + 4 * i, MapBytes(Load32(line + 4 * i), 0, 4,
                                       [&](u32 b, int k) { return (b * factor[k]) >> 8; }));
}

void e3dAlphaMul(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    ForEachPixel(d, count, [](u32 p) {
        // Colour 200 at alpha 128 becomes 200 x 129 >> 8 = 100, and alpha itself is kept for the
        // compose stage.
        const u32 a = ByteOf(p, 3);
        if (a == 0)
            return 0u;
        if (a == 255)
            return p;
        return MapBytes(p, 0, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; });
    });
    PlainTail(d, count);
}

void e3dAlphaMulMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    // One formula for every pixel: (scaled) colour times pA + 1 over 256,
    // the alpha lane times 256; alpha 0 gives 0 and alpha 255 keeps the
    // colour.
    const u32 t = Transparency(d);
    const u32 keep = 256 - t;
    const __m128i one = _mm_set1_epi16(1);
    const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
    const __m128i whole = _mm_set1_epi16(256);
    u8* line = d->spanBuffer;
    // Builds the multipliers for two pixels: alpha + 1 in the colour words and 256 in the alpha
    // word, which the later shift by 8 turns into an unchanged alpha.
    auto factor = [&](__m128i words) {
        const __m128i a1 = _mm_add_epi16(AlphaWords(words), one);
        return _mm_or_si128(_mm_andnot_si128(alphaLane, a1), _mm_and_si128(alphaLane, whole));
    };
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = Load4(line + 4 * i);
        const __m128i zero = _mm_setzero_si128();
        // The factors come from the unscaled pixel, the colour from the scaled one; taking alpha
        // from `q` would apply the transparency to the colour twice. With t = 64, colour 200 and
        // alpha 128, `q` holds 150 and 96, and the colour becomes 150 x 129 >> 8 = 75.
        const __m128i flo = factor(_mm_unpacklo_epi8(p, zero)),
                      fhi = factor(_mm_unpackhi_epi8(p, zero));
        const __m128i q = t > 0 ? ScaleLanes(p, keep) : p;
        Store4(line + 4 * i, OnWords(q, [&](__m128i& lo, __m128i& hi) {
                   lo = _mm_srli_epi16(_mm_mullo_epi16(lo, flo), 8);
                   hi = _mm_srli_epi16(_mm_mullo_epi16(hi, fhi), 8);
               }));
    }
    for (; i < count; ++i) {
        const u32 p = Load32(line + 4 * i), a = ByteOf(p, 3);
        const u32 q = t > 0 ? MapBytes(p, 0, 4, [&](u32 b, int) { return (b * keep) >> 8; }) : p;
        Store32(line + 4 * i,
                a == 0 ? 0u : MapBytes(q, 0, 3, [&](u32 b, int) { return (b * (a + 1)) >> 8; }));
    }
}

void e3dColourMask(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u32 c = ModeColour(d);
    // All 32 bits are compared, so a pixel with the key's colour but another alpha stays. The 0
    // written for a match makes Over and Fade in the compose stages return the target unchanged.
    ForEachPixel(d, count, [&](u32 p) { return p == c ? 0u : p; });
    PlainTail(d, count);
}

void e3dColourMaskMMX(E3DImageDevice* d, u32 count) {
    using namespace colour_stages;
    const u32 c = ModeColour(d);
    const __m128i key = _mm_set1_epi32(static_cast<int>(c));
    u8* line = d->spanBuffer;
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i p = Load4(line + 4 * i);
        Store4(line + 4 * i, _mm_andnot_si128(_mm_cmpeq_epi32(p, key), p));
    }
    for (; i < count; ++i)
        if (Load32(line + 4 * i) == c)
            Store32(line + 4 * i, 0);
    ProductTail(d, count);
}

}  // extern "C"
