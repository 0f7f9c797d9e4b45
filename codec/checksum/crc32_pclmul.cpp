#include "codec/checksum/crc32_pclmul.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define NBX_CRC32_PCLMUL 1
#endif

namespace ZerovaCL::crc32_pclmul {

#ifdef NBX_CRC32_PCLMUL

namespace {

bool Detect() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    // Both bits are needed: the folds use PCLMULQDQ, and the final _mm_extract_epi32 is an SSE4.1
    // instruction.
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

// Folding constants for the reflected polynomial 0x104C11DB7: x^(4*128+32)
// and x^(4*128-32) mod P for the four-lane fold, x^(128+32) and x^(128-32)
// for the single fold, x^64 mod P, and P' / P for the Barrett step.
alignas(16) const u64 kK1K2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) const u64 kK3K4[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) const u64 kK5K0[2] = {0x0163cd6124ull, 0x0000000000ull};
alignas(16) const u64 kPoly[2] = {0x01db710641ull, 0x01f7011641ull};

// Moves acc forward over the data by multiplying each 64-bit half by its own constant, then adds
// the block found there. The distance depends on k: kK1K2 skips 64 bytes, kK3K4 skips 16.
__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i acc, __m128i k, __m128i data) {
    const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), data);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

bool IsAvailable() {
    static const bool available = Detect();
    return available;
}

__attribute__((target("pclmul,sse4.1"))) u32 Update(u32 state, const u8* p, std::size_t n) {
    // The register joins the first four bytes, just as in the table code. The four loads and the
    // subtraction below have no length check, so n below 64 would read too far and wrap n.
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(state)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    n -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kK1K2));
    while (n >= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
        p += 64;
        n -= 64;
    }

    // The lanes merge oldest first, each fold carrying x1 16 bytes on to the next lane. With n =
    // 112, 48 bytes are left here and the loop below runs three times; a tail under 16 bytes would
    // be ignored.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kK3K4));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (n >= 16) {
        x1 = Fold(x1, k, Load(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    // Selects the low half of x1 and the high constant of kK3K4, so it must run before k is
    // reloaded.
    __m128i x2b = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2b);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kK5K0));
    x2b = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_clmulepi64_si128(x1, k, 0x00);
    x1 = _mm_xor_si128(x1, x2b);

    // Barrett reduction to 32 bits.
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kPoly));
    __m128i t = _mm_and_si128(x1, mask32);
    t = _mm_clmulepi64_si128(t, k, 0x10);
    t = _mm_and_si128(t, mask32);
    t = _mm_clmulepi64_si128(t, k, 0x00);
    x1 = _mm_xor_si128(x1, t);
    // The reduced register ends up in the second 32-bit lane, not the lowest.
    return static_cast<u32>(_mm_extract_epi32(x1, 1));
}

#else

bool IsAvailable() {
    return false;
}

// Leaves the register as it was and consumes nothing; UpdateState does not get here because
// IsAvailable is false in this build.
u32 Update(u32 state, const u8*, std::size_t) {
    return state;
}

#endif

}  // namespace ZerovaCL::crc32_pclmul
