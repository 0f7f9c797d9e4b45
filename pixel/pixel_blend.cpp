/*
 * Blends lines of 32-bit pixels, four at a time with SSE2 and singly otherwise. Each line function
 * hands its index from the vector loop to a scalar loop, which finishes the last 0 to 3 pixels, or
 * the whole line in a build without SSE2. The two paths must agree bit for bit, so a change to a
 * scalar formula needs the same change in its vector form. Over and multiply widen bytes to 16-bit
 * lanes to hold the products, while add works on bytes directly.
 */
#include "pixel/pixel_blend.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zgl_detail {

namespace {

// With source alpha 128, inv is 128: a destination colour of 200 and a source colour of 100 give
// 100 + 100 = 200. The clamp matters only when a source colour exceeds its alpha.
u32 OverPixel(u32 d, u32 s) {
    const u32 inv = 256 - (s >> 24);
    u32 out = 0;
    for (u32 shift = 0; shift < 24; shift += 8) {
        const u32 c = (((d >> shift) & 0xFF) * inv >> 8) + ((s >> shift) & 0xFF);
        out |= std::min<u32>(c, 255) << shift;
    }
    const u32 da = d >> 24;
    // Working on the inverted alpha keeps an opaque destination opaque: 255 - 255 is 0, and the
    // result is 255 for any source.
    return out | (255 - (((255 - da) * inv) >> 8)) << 24;
}

u32 AddPixel(u32 d, u32 s) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
        out |= std::min<u32>(((d >> shift) & 0xFF) + ((s >> shift) & 0xFF), 255) << shift;
    return out;
}

// The + 1 makes a destination of 255 return the source exactly; 128 over 100 gives 128 x 101 >> 8
// = 50.
u32 MultiplyPixel(u32 d, u32 s) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8)
        out |= ((((s >> shift) & 0xFF) * (((d >> shift) & 0xFF) + 1)) >> 8) << shift;
    return out;
}

#if defined(__SSE2__)
// Two pixels widened to 16-bit lanes, and back.
inline __m128i Widen(__m128i v, bool high) {
    const __m128i zero = _mm_setzero_si128();
    return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
}

// 256 - alpha of each pixel, in all four lanes of the pixel.
inline __m128i InverseAlpha(__m128i s16) {
    // 0xFF picks lane 3, the alpha, for all four places; each shuffle covers only one half of the
    // register.
    __m128i a = _mm_shufflelo_epi16(s16, 0xFF);
    a = _mm_shufflehi_epi16(a, 0xFF);
    return _mm_sub_epi16(_mm_set1_epi16(256), a);
}

inline __m128i OverHalf(__m128i d16, __m128i s16) {
    // 255 in the alpha lanes: there the formula works on 255 - d_alpha and
    // gives 255 - t, which for t <= 255 is t with its low byte inverted;
    // the colour lanes work on d and add s.
    const __m128i alphaLanes = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
    const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i inv = InverseAlpha(s16);
    // The product is at most 255 x 256 = 65280, which fits an unsigned 16-bit lane, hence the
    // logical shift.
    const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(_mm_xor_si128(d16, alphaLanes), inv), 8);
    return _mm_adds_epu16(_mm_xor_si128(t, alphaLanes), _mm_and_si128(s16, colourLanes));
}

inline __m128i MultiplyHalf(__m128i d16, __m128i s16) {
    return _mm_srli_epi16(_mm_mullo_epi16(s16, _mm_add_epi16(d16, _mm_set1_epi16(1))), 8);
}
#endif

}  // namespace

void BlendOverLine(u32* out, const u32* src, const u32* dst, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = OverHalf(Widen(d, false), Widen(s, false));
        const __m128i hi = OverHalf(Widen(d, true), Widen(s, true));
        // Packing saturates to 255, which supplies the clamp of OverPixel. Both inputs were loaded
        // before this store, so `out` may be `dst`.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        out[i] = OverPixel(dst[i], src[i]);
}

void BlendAddLine(u32* dst, const u32* src, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_adds_epu8(d, s));
    }
#endif
    for (; i < n; ++i)
        dst[i] = AddPixel(dst[i], src[i]);
}

void BlendMultiplyLine(u32* dst, const u32* src, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i lo = MultiplyHalf(Widen(d, false), Widen(s, false));
        const __m128i hi = MultiplyHalf(Widen(d, true), Widen(s, true));
        // The lanes are already at most 255 here, so packing only narrows them.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i)
        dst[i] = MultiplyPixel(dst[i], src[i]);
}

}  // namespace zgl_detail
