// Tone tables applied to images, and grey.
#include <emmintrin.h>

#include "raster/image_ops/image_access.h"
#include "raster/image_ops/image_operations.h"

i32 e3dApplyToneTables(const E3DImageDescriptor* dst, const E3DImageDescriptor* src,
                       const u8* tableB, const u8* tableG, const u8* tableR, const u8* tableA) {
    using namespace e3d_image;
    if (!Usable(dst) || !Usable(src) || !SameSize(dst, src) || dst->depth != src->depth)
        return 1;
    const u32 bytes = src->depth / 8;
    if (src->depth != 8 && src->depth != 24 && src->depth != 32)
        return 1;
    const u8* tables[4] = {tableB, tableG, tableR, tableA};
    for (u32 k = 0; k < bytes; ++k)
        if (tables[k] == nullptr)
            return 1;
    for (i64 y = 0; y < Height(dst); ++y) {
        const u8* s = Row(src, y);
        u8* d = Row(dst, y);
        for (i64 i = 0; i < Width(dst) * bytes; ++i)
            d[i] = tables[i % bytes][s[i]];
    }
    return 0;
}

i32 e3dApplyTone(const E3DImageDescriptor* dst, const E3DImageDescriptor* src, i32 levelB,
                 i32 levelG, i32 levelR, i32 levelA) {
    u8 tables[4][256];
    const i32 levels[4] = {levelB, levelG, levelR, levelA};
    for (int k = 0; k < 4; ++k)
        e3dMakeToneTable(tables[k], levels[k], 0);
    return e3dApplyToneTables(dst, src, tables[0], tables[1], tables[2], tables[3]);
}

namespace image_tone {
using namespace e3d_image;

namespace {

// Four 32-bit pixels at a time: B + 3 G + 2 R by multiply-adds of 16-bit
// lanes, then (sum x 10922 + 0x8000) >> 16 from the high and low halves of
// the 16-bit product (the 0x8000 carries into the high half exactly when
// the low half's top bit is set); the target's alpha bytes stay.
i64 GreyRow32(const u8* s, u8* d, i64 width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set_epi16(0, 2, 3, 1, 0, 2, 3, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i factor = _mm_set1_epi32(10922);  // zero in the high halves
    const __m128i spread = _mm_set1_epi32(0x0101);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    i64 x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
        // Per pixel B + 3 G and 2 R (at most 1020), packed to 16 bits and
        // summed: 32-bit lanes of at most 1530.
        const __m128i parts = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights),
                                              _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights));
        const __m128i sum = _mm_madd_epi16(parts, ones);
        const __m128i g = _mm_add_epi32(_mm_mulhi_epu16(sum, factor),
                                        _mm_srli_epi16(_mm_mullo_epi16(sum, factor), 15));
        const __m128i grey = _mm_or_si128(_mm_mullo_epi16(g, spread), _mm_slli_epi32(g, 16));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x),
                         _mm_or_si128(_mm_and_si128(old, alpha), grey));
    }
    return x;
}

}  // namespace
}  // namespace image_tone

i32 e3dGrayscaleImage(const E3DImageDescriptor* dst, const E3DImageDescriptor* src) {
    using namespace image_tone;
    if (!Usable(dst) || !Usable(src) || !SameSize(dst, src) || !Depth24Or32(src) ||
        !Depth24Or32(dst))
        return 1;
    const i64 sb = src->depth / 8, db = dst->depth / 8;
    for (i64 y = 0; y < Height(dst); ++y) {
        const u8* s = Row(src, y);
        u8* d = Row(dst, y);
        const i64 done = sb == 4 && db == 4 ? GreyRow32(s, d, Width(dst)) : 0;
        s += done * sb;
        d += done * db;
        for (i64 x = done; x < Width(dst); ++x, s += sb, d += db) {
            const u32 g = ((3u * s[1] + 2u * s[2] + s[0]) * 10922u + 0x8000u) >> 16;
            d[0] = d[1] = d[2] = static_cast<u8>(g);
        }
    }
    return 0;
}
