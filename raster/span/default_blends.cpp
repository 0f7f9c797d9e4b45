// The blends used when a call names no paint function, and the alpha blend
// behind a depth test.
#include <emmintrin.h>

#include <algorithm>

#include "raster/span/span_functions.h"
#include "raster/span/span_pixel.h"

namespace ZerovaGL::span {

namespace {

constexpr u32 kOpaque = 0xFF000000u;

// s over d with k = 256 - source alpha.
u32 Over(u32 d, u32 s, u32 k) {
    return PerColour(s, d, 255 - (((255 - Alpha(d)) * k) >> 8),
                     [k](u32 sc, u32 dc) { return std::min(255u, sc + ((dc * k) >> 8)); });
}

// Four pixels at a time (SSE2): each channel in a 16-bit lane, the products
// fit because no channel times k exceeds 255 x 256.
struct Lanes {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ff = _mm_set1_epi16(255);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(kOpaque));

    // k = 256 - alpha of each source pixel, repeated over its four lanes.
    static void Weights(__m128i alpha, __m128i* lo, __m128i* hi) {
        const __m128i k = _mm_sub_epi32(_mm_set1_epi32(256), alpha);
        const __m128i kk = _mm_or_si128(k, _mm_slli_epi32(k, 16));
        *lo = _mm_unpacklo_epi32(kk, kk);
        *hi = _mm_unpackhi_epi32(kk, kk);
    }
    // Over on the lanes of two pixels.
    __m128i Over16(__m128i d, __m128i s, __m128i k) const {
        const __m128i colour = _mm_add_epi16(s, _mm_srli_epi16(_mm_mullo_epi16(d, k), 8));
        const __m128i alpha =
            _mm_sub_epi16(ff, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(ff, d), k), 8));
        return _mm_or_si128(_mm_andnot_si128(alphaLanes, colour), _mm_and_si128(alphaLanes, alpha));
    }
    // s over d for four pixels with the given source alphas.
    __m128i Over(__m128i d, __m128i s, __m128i alpha) const {
        __m128i klo, khi;
        Weights(alpha, &klo, &khi);
        const __m128i lo = Over16(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), klo);
        const __m128i hi = Over16(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), khi);
        return _mm_packus_epi16(lo, hi);
    }
    // All four channels times m / 256.
    __m128i Scale(__m128i p, __m128i m) const {
        const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), m), 8);
        const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), m), 8);
        return _mm_packus_epi16(lo, hi);
    }
    static __m128i Select(__m128i mask, __m128i a, __m128i b) {
        return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
    }
};

__m128i Load(const u32* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
void Store(u32* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

void OpaqueCopy(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = src[i] | kOpaque;
}

void TranslucentMix(const ZGLSpanState& s, u32* dst, float*, const u32* src, u32 count) {
    const u8* o = s.opacityTable;
    const u8* b = s.backdropTable;
    for (u32 i = 0; i < count; ++i) {
        const u32 d = dst[i];
        dst[i] = PerColour(src[i], d, 255 - b[255 - Alpha(d)],
                           [o, b](u32 sc, u32 dc) { return o[sc] + b[dc]; });
    }
}

// A fully zero source leaves the destination; alpha 254 or more replaces it.
// Four pixels at a time with one product per channel: k = 256 - alpha, or 0
// where alpha is 254 or more (the product then vanishes and the source stays,
// made opaque). With the destination's alpha inverted first, x = (d x k) >> 8
// gives every colour as min(255, s + x) (a saturating byte add) and the alpha
// as 255 - x (x inverted again). A zero source has k = 256, so x is the
// destination itself and the pixel is left as it was.
void AlphaBlend(const ZGLSpanState&, u32* dst, float*, const u32* src, u32 count) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaByte = _mm_set1_epi32(static_cast<int>(kOpaque));
    const __m128i full = _mm_set1_epi32(256);
    const __m128i two = _mm_set1_epi32(2);
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i s = Load(src + i);
        const __m128i d = _mm_xor_si128(Load(dst + i), alphaByte);
        __m128i k = _mm_sub_epi32(full, _mm_srli_epi32(s, 24));
        k = _mm_and_si128(k, _mm_cmpgt_epi32(k, two));
        k = _mm_or_si128(k, _mm_slli_epi32(k, 16));
        // d << 8 in 16-bit lanes: the high half of (d << 8) x k is (d x k) >> 8.
        const __m128i lo = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, d), _mm_unpacklo_epi32(k, k));
        const __m128i hi = _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, d), _mm_unpackhi_epi32(k, k));
        const __m128i x = _mm_packus_epi16(lo, hi);
        const __m128i colour = _mm_adds_epu8(_mm_andnot_si128(alphaByte, s), x);
        Store(dst + i, _mm_xor_si128(colour, alphaByte));
    }
    for (; i < count; ++i) {
        const u32 sp = src[i];
        if (sp == 0)
            continue;
        const u32 a = Alpha(sp);
        dst[i] = a >= 0xFE ? sp | kOpaque : Over(dst[i], sp, 256 - a);
    }
}

// The source scaled by the opacity, then always blended (no replacing).
void TranslucentAlphaBlend(const ZGLSpanState& s, u32* dst, float*, const u32* src, u32 count) {
    const u32 m = 256 - s.transparency;
    const Lanes v;
    const __m128i mm = _mm_set1_epi16(static_cast<short>(m));
    u32 i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i sp = Load(src + i), d = Load(dst + i);
        const __m128i scaled = v.Scale(sp, mm);
        const __m128i blended = v.Over(d, scaled, _mm_srli_epi32(scaled, 24));
        Store(dst + i, Lanes::Select(_mm_cmpeq_epi32(sp, v.zero), d, blended));
    }
    for (; i < count; ++i) {
        if (src[i] == 0)
            continue;
        const u32 sp = Scale(src[i], m);
        dst[i] = Over(dst[i], sp, 256 - Alpha(sp));
    }
}

void ZTestedAlphaBlend(const ZGLSpanState& s, u32* dst, float* z, const u32* src, u32 count) {
    const float zv = s.zValue;
    for (u32 i = 0; i < count; ++i) {
        const u32 sp = src[i];
        if (sp == 0 || !(zv <= z[i]))
            continue;
        const u32 a = Alpha(sp);
        if (a >= 0xFE) {
            dst[i] = sp | kOpaque;
            z[i] = zv;
        } else {
            dst[i] = Over(dst[i], sp, 256 - a);
        }
    }
}

}  // namespace ZerovaGL::span
