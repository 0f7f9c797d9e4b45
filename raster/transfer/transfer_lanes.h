// Packed forms of the transfer rules on 16-bit lanes: four pixels in one
// 128-bit register (two in the low 64 bits for the MMX-width forms). Each
// gives the bytes of its one-pixel rule.
#pragma once

#include <emmintrin.h>

#include "base/types.h"

namespace e3d_transfer {

inline __m128i Load4(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store4(u8* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline __m128i Load2(const u8* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline void Store2(u8* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Premultiplied over: with w = 256 - pA per pixel, dc = min(255,
// ((dc x w) >> 8) + pc) and dA = 255 - (((255 - dA) x w) >> 8). The target
// alpha is inverted before the one multiply by w and inverted back after,
// and the work alpha lane is cleared before the add; w = 256 leaves the
// target (work pixel 0 or alpha 0 adds light), w = 1 takes the work pixel.
inline __m128i OverLanes(__m128i p, __m128i d) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    const __m128i inverted = _mm_xor_si128(d, alpha);
    const __m128i pc = _mm_and_si128(p, colour);
    const __m128i full = _mm_set1_epi16(256);
    auto half = [&](__m128i p16, __m128i d16, __m128i c16) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p16, 0xFF), 0xFF);
        const __m128i w = _mm_sub_epi16(full, a);
        return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(d16, w), 8), c16);
    };
    const __m128i lo = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(inverted, zero),
                            _mm_unpacklo_epi8(pc, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(inverted, zero),
                            _mm_unpackhi_epi8(pc, zero));
    return _mm_xor_si128(_mm_packus_epi16(lo, hi), alpha);
}

// Every byte b becomes (b x keep) >> 8, keep at most 256.
inline __m128i ScaleLanes(__m128i p, u32 keep) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi16(static_cast<short>(keep));
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), k), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), k), 8);
    return _mm_packus_epi16(lo, hi);
}

// Runs `lanes(lo, hi)` on the two halves of four pixels widened to 16-bit
// lanes and packs the results back with saturation.
template <class F>
__m128i OnWords(__m128i p, F lanes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
    lanes(lo, hi);
    return _mm_packus_epi16(lo, hi);
}

// Each pixel's alpha in all four of its lanes.
inline __m128i AlphaWords(__m128i words) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(words, 0xFF), 0xFF);
}

// Four 16-bit lane factors of one pixel, repeated for the second pixel of
// a half.
inline __m128i FactorWords(u32 f0, u32 f1, u32 f2, u32 f3) {
    return _mm_setr_epi16(static_cast<short>(f0), static_cast<short>(f1), static_cast<short>(f2),
                          static_cast<short>(f3), static_cast<short>(f0), static_cast<short>(f1),
                          static_cast<short>(f2), static_cast<short>(f3));
}

}  // namespace e3d_transfer
