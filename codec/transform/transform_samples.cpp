/*
 * Converts sample arrays between float and 8-bit or 16-bit integers, scales or multiplies float
 * arrays in place, and rounds single values to integers. The public array functions test the
 * processor word once per call and hand the whole array to an SSE or a plain kernel. The SSE
 * kernels take blocks of eight and pass the remainder to their plain twin, so both must treat
 * ties, NaN and out-of-range values alike. Conversions to narrow integers clamp first and then
 * round in the current rounding mode.
 */
#include "codec/transform/transform_samples.h"

#include <cmath>
#include <cstdint>

#include "base/system/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool UseSSE() {
    return (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
}

// Clamps first (NaN to the lowest value, as the SSE min/max pair does), then
// rounds in the current mode: for integer bounds this equals rounding first.
template <class T>
T RoundClamped(float value, float low, float high) {
    // The comparison is negated so that NaN, which fails every ordered comparison, takes this
    // branch and becomes low. Clamping first also keeps the cast defined, since a float outside
    // the range of T has no defined conversion. With bounds 0 and 255, 300.7 gives 255, -3 gives
    // 0, and 2.5 gives 2 under the default round-to-even mode.
    if (!(value >= low))
        value = low;
    else if (value > high)
        value = high;
    return static_cast<T>(std::nearbyint(value));
}

}  // namespace

namespace tavik_samples {

void FloatToInt16Plain(i16* destination, i32 step, const float* source, u32 count) {
    // The step counts destination elements, so 2 fills every second slot, as for one channel of
    // interleaved stereo. The index is widened to a signed type first; u32 times a negative i32
    // would otherwise turn into a huge unsigned offset.
    for (u32 i = 0; i < count; ++i)
        destination[static_cast<std::ptrdiff_t>(i) * step] =
            RoundClamped<i16>(source[i], -32768.0f, 32767.0f);
}

void Uint8ToFloatPlain(float* destination, const u8* source, u32 count) {
    // Values are not rescaled: 255 becomes 255.0f. Every 8-bit integer is exact in a float, so no
    // rounding takes place.
    for (u32 i = 0; i < count; ++i)
        destination[i] = source[i];
}

void Int8ToFloatPlain(float* destination, const i8* source, u32 count) {
    for (u32 i = 0; i < count; ++i)
        destination[i] = source[i];
}

void FloatToUint8Plain(u8* destination, const float* source, u32 count) {
    // Input is expected on the 0 to 255 scale already; 1.0f gives 1, not 255.
    for (u32 i = 0; i < count; ++i)
        destination[i] = RoundClamped<u8>(source[i], 0.0f, 255.0f);
}

void FloatToInt8Plain(i8* destination, const float* source, u32 count) {
    for (u32 i = 0; i < count; ++i)
        destination[i] = RoundClamped<i8>(source[i], -128.0f, 127.0f);
}

void ScaleFloatsPlain(float* values, float factor, u32 count) {
    for (u32 i = 0; i < count; ++i)
        values[i] *= factor;
}

void MultiplyFloatsPlain(float* values, const float* factors, u32 count) {
    for (u32 i = 0; i < count; ++i)
        values[i] *= factors[i];
}

#if defined(__SSE2__)

namespace {

inline __m128 Clamp(__m128 v, float low, float high) {
    // The operand order matters: _mm_max_ps returns its second operand when either one is NaN, so
    // NaN becomes low, as in RoundClamped. With the operands swapped, NaN would pass through to
    // the conversion.
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(low)), _mm_set1_ps(high));
}

// Eight floats, clamped and rounded, as eight 16-bit values.
inline __m128i EightToInt16(const float* source, float low, float high) {
    // The conversion rounds in the current SSE mode. Without the clamp, a value beyond 32 bits
    // such as 3e9 would convert to the lowest integer and pack to -32768 instead of 32767. After
    // it, the saturating pack changes nothing.
    const __m128i a = _mm_cvtps_epi32(Clamp(_mm_loadu_ps(source), low, high));
    const __m128i b = _mm_cvtps_epi32(Clamp(_mm_loadu_ps(source + 4), low, high));
    return _mm_packs_epi32(a, b);
}

}  // namespace

void FloatToInt16SSE(i16* destination, i32 step, const float* source, u32 count) {
    u32 i = 0;
    // A count of 19 takes two blocks here and leaves three values, from i = 16, to the plain
    // kernel. A count below eight goes there entirely.
    for (; i + 8 <= count; i += 8) {
        const __m128i v = EightToInt16(source + i, -32768.0f, 32767.0f);
        i16* d = destination + static_cast<std::ptrdiff_t>(i) * step;
        if (step == 1) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        } else {
            // SSE2 has no scattered store, so strided output is written lane by lane from an
            // aligned copy.
            alignas(16) i16 lanes[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
            for (int k = 0; k < 8; ++k)
                d[static_cast<std::ptrdiff_t>(k) * step] = lanes[k];
        }
    }
    // The destination advances by i * step elements but the source by i, because only the output
    // is strided.
    FloatToInt16Plain(destination + static_cast<std::ptrdiff_t>(i) * step, step, source + i,
                      count - i);
}

void Uint8ToFloatSSE(float* destination, const u8* source, u32 count) {
    const __m128i zero = _mm_setzero_si128();
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        // Loads exactly eight bytes, so the last block never reads past the source.
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        // Interleaving with zero widens without sign: byte 200 becomes word 200, then dword 200,
        // which the signed conversion to float handles correctly.
        const __m128i words = _mm_unpacklo_epi8(bytes, zero);
        _mm_storeu_ps(destination + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero)));
        _mm_storeu_ps(destination + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero)));
    }
    Uint8ToFloatPlain(destination + i, source + i, count - i);
}

void Int8ToFloatSSE(float* destination, const i8* source, u32 count) {
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + i));
        // Each byte in the top of its word, then of its dword: arithmetic
        // shifts bring the sign down.
        const __m128i words = _mm_unpacklo_epi8(bytes, bytes);
        // For the byte 0xFE all four bytes of the dword are 0xFE, and the shift by 24 leaves -2.
        // Interleaving with zero, as in the unsigned kernel, would give 254.
        const __m128i low = _mm_srai_epi32(_mm_unpacklo_epi16(words, words), 24);
        const __m128i high = _mm_srai_epi32(_mm_unpackhi_epi16(words, words), 24);
        _mm_storeu_ps(destination + i, _mm_cvtepi32_ps(low));
        _mm_storeu_ps(destination + i + 4, _mm_cvtepi32_ps(high));
    }
    Int8ToFloatPlain(destination + i, source + i, count - i);
}

void FloatToUint8SSE(u8* destination, const float* source, u32 count) {
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        // The words already lie in 0 to 255, so the unsigned pack below is exact. It fills both
        // halves with the same eight bytes, and just the lower half is stored.
        const __m128i words = EightToInt16(source + i, 0.0f, 255.0f);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i),
                         _mm_packus_epi16(words, words));
    }
    FloatToUint8Plain(destination + i, source + i, count - i);
    _mm_sfence();
}

void FloatToInt8SSE(i8* destination, const float* source, u32 count) {
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        // Same route as the unsigned kernel, but with the signed pack, which keeps -128 to 127
        // unchanged.
        const __m128i words = EightToInt16(source + i, -128.0f, 127.0f);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + i),
                         _mm_packs_epi16(words, words));
    }
    FloatToInt8Plain(destination + i, source + i, count - i);
    _mm_sfence();
}

void ScaleFloatsSSE(float* values, float factor, u32 count) {
    const __m128 f = _mm_set1_ps(factor);
    u32 i = 0;
    // Two vectors per round keep the block size at eight, like the converters. The loads and
    // stores accept any alignment.
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), f));
        _mm_storeu_ps(values + i + 4, _mm_mul_ps(_mm_loadu_ps(values + i + 4), f));
    }
    ScaleFloatsPlain(values + i, factor, count - i);
}

void MultiplyFloatsSSE(float* values, const float* factors, u32 count) {
    // Both operands are loaded before the product is stored, so factors may be the same array as
    // values, which squares it.
    u32 i = 0;
    for (; i + 8 <= count; i += 8) {
        _mm_storeu_ps(values + i, _mm_mul_ps(_mm_loadu_ps(values + i), _mm_loadu_ps(factors + i)));
        _mm_storeu_ps(values + i + 4,
                      _mm_mul_ps(_mm_loadu_ps(values + i + 4), _mm_loadu_ps(factors + i + 4)));
    }
    MultiplyFloatsPlain(values + i, factors + i, count - i);
}

#else  // no SSE2: the plain kernels serve both names

// These forwarders keep both sets of names defined, so the dispatchers below compile unchanged
// without SSE2.
void FloatToInt16SSE(i16* d, i32 step, const float* s, u32 n) {
    FloatToInt16Plain(d, step, s, n);
}
void Uint8ToFloatSSE(float* d, const u8* s, u32 n) {
    Uint8ToFloatPlain(d, s, n);
}
void Int8ToFloatSSE(float* d, const i8* s, u32 n) {
    Int8ToFloatPlain(d, s, n);
}
void FloatToUint8SSE(u8* d, const float* s, u32 n) {
    FloatToUint8Plain(d, s, n);
}
void FloatToInt8SSE(i8* d, const float* s, u32 n) {
    FloatToInt8Plain(d, s, n);
}
void ScaleFloatsSSE(float* v, float f, u32 n) {
    ScaleFloatsPlain(v, f, n);
}
void MultiplyFloatsSSE(float* v, const float* f, u32 n) {
    MultiplyFloatsPlain(v, f, n);
}

#endif  // __SSE2__

}  // namespace tavik_samples

i32 tavikRoundFloat(float value) {
#if defined(__SSE2__)
    // The instruction returns the lowest 32-bit integer for NaN and for results that don't fit.
    // Unlike the array converters, this function therefore doesn't saturate upwards: 3e9 gives
    // INT32_MIN.
    if (UseSSE())
        return _mm_cvtss_si32(_mm_set_ss(value));
#endif
    const float r = std::nearbyint(value);
    // Reproduces the instruction's result for NaN and overflow. The upper bound is exclusive
    // because 2^31 - 1 has no exact float form; 2^31 is the first value that doesn't fit, while
    // -2^31 does. The negation catches NaN.
    if (!(r >= -2147483648.0f && r < 2147483648.0f))
        return INT32_MIN;
    return static_cast<i32>(r);
}

i64 tavikRoundDouble(double value) {
#if defined(__SSE2__) && defined(__x86_64__)
    // The 64-bit conversion intrinsic exists on x86-64 alone, so 32-bit builds take the portable
    // path below.
    if (UseSSE())
        return _mm_cvtsd_si64(_mm_set_sd(value));
#endif
    const double r = std::nearbyint(value);
    // The same half-open range as in the float version, here for 2^63, with INT64_MIN as the
    // result for NaN and overflow.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<i64>(r);
}

// The source is read contiguously; step applies to the destination alone, and a negative one
// writes backwards from destination.
void tavikFloatToInt16(i16* destination, i32 step, const float* source, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? FloatToInt16SSE : FloatToInt16Plain)(destination, step, source, count);
}

void tavikUint8ToFloat(float* destination, const u8* source, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? Uint8ToFloatSSE : Uint8ToFloatPlain)(destination, source, count);
}

void tavikInt8ToFloat(float* destination, const i8* source, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? Int8ToFloatSSE : Int8ToFloatPlain)(destination, source, count);
}

void tavikFloatToUint8(u8* destination, const float* source, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? FloatToUint8SSE : FloatToUint8Plain)(destination, source, count);
}

void tavikFloatToInt8(i8* destination, const float* source, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? FloatToInt8SSE : FloatToInt8Plain)(destination, source, count);
}

// Works in place and without clamping, so results may leave the range of a later integer
// conversion, which then saturates them.
void tavikScaleFloats(float* values, float factor, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? ScaleFloatsSSE : ScaleFloatsPlain)(values, factor, count);
}

void tavikMultiplyFloats(float* values, const float* factors, u32 count) {
    using namespace tavik_samples;
    (UseSSE() ? MultiplyFloatsSSE : MultiplyFloatsPlain)(values, factors, count);
}
