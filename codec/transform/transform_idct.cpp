#include "codec/transform/transform_idct.h"

#include <array>

#include "base/system/processor.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr i16 kTavikInverseDCTMatrix[8][8] = {
    {16385, 16069, 15137, 13623, 11585, 9103, 6271, 3197},
    {16385, 13623, 6271, -3196, -11585, -16069, -15137, -9102},
    {16385, 9103, -6270, -16069, -11585, 3197, 15137, 13623},
    {16385, 3197, -15137, -9102, 11585, 13623, -6270, -16069},
    {16385, -3196, -15137, 9103, 11585, -13623, -6270, 16069},
    {16385, -9102, -6270, 16069, -11585, -3196, 15137, -13623},
    {16385, -13623, 6271, 3197, -11585, 16069, -15137, 9103},
    {16385, -16069, 15137, -13623, 11585, -9102, 6271, -3196},
};

namespace {

i16 Saturate16(i32 value) {
    return static_cast<i16>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// One pass: dst[n][r] = sat16((sum_k src[r][k] M[n][k]) >> shift). The sum
// wraps at 32 bits exactly as the SSE2 multiply-add and add do.
void PlainPass(const i16* src, i16* dst, int shift) {
    for (int r = 0; r < 8; ++r) {
        for (int n = 0; n < 8; ++n) {
            u32 sum = 0;
            for (int k = 0; k < 8; ++k)
                sum += static_cast<u32>(src[r * 8 + k] * kTavikInverseDCTMatrix[n][k]);
            dst[n * 8 + r] = Saturate16(static_cast<i32>(sum) >> shift);
        }
    }
}

}  // namespace

void tavikInverseDCT8x8Shifted(i16* block, int firstShift, int secondShift) {
    i16 temp[64];
    PlainPass(block, temp, firstShift);
    PlainPass(temp, block, secondShift);
}

void tavikInverseDCT8x8Plain(i16* block) {
    tavikInverseDCT8x8Shifted(block, 14, 16);
}

#if defined(__SSE2__)

namespace {

struct alignas(16) Lanes {
    i16 v[8];
};

// First pass, per pair of frequencies (2j, 2j + 1): the matrix pairs of
// outputs 0-3 and of outputs 4-7, to multiply-add with a broadcast input pair.
struct Pass1Constants {
    Lanes low[4];
    Lanes high[4];
};

constexpr Pass1Constants MakePass1() {
    Pass1Constants c{};
    for (int j = 0; j < 4; ++j) {
        for (int n = 0; n < 4; ++n) {
            c.low[j].v[2 * n] = kTavikInverseDCTMatrix[n][2 * j];
            c.low[j].v[2 * n + 1] = kTavikInverseDCTMatrix[n][2 * j + 1];
            c.high[j].v[2 * n] = kTavikInverseDCTMatrix[n + 4][2 * j];
            c.high[j].v[2 * n + 1] = kTavikInverseDCTMatrix[n + 4][2 * j + 1];
        }
    }
    return c;
}

// Second pass, per output n and frequency pair: the pair broadcast to all
// four lanes, to multiply-add with two interleaved rows. The pairs join
// frequencies of one parity, (0, 2), (4, 6), (1, 3), (5, 7): outputs n and
// 7 - n have the same even-frequency entries, so they share that half.
constexpr std::array<std::array<Lanes, 4>, 8> MakePass2() {
    constexpr int kFirst[4] = {0, 4, 1, 5};
    std::array<std::array<Lanes, 4>, 8> c{};
    for (int n = 0; n < 8; ++n)
        for (int j = 0; j < 4; ++j)
            for (int lane = 0; lane < 4; ++lane) {
                c[n][j].v[2 * lane] = kTavikInverseDCTMatrix[n][kFirst[j]];
                c[n][j].v[2 * lane + 1] = kTavikInverseDCTMatrix[n][kFirst[j] + 2];
            }
    return c;
}

constexpr bool EvenEntriesMirror() {
    for (int n = 0; n < 4; ++n)
        for (int k = 0; k < 8; k += 2)
            if (kTavikInverseDCTMatrix[n][k] != kTavikInverseDCTMatrix[7 - n][k])
                return false;
    return true;
}
static_assert(EvenEntriesMirror(), "outputs n and 7 - n share their even-frequency entries");

constexpr Pass1Constants kPass1 = MakePass1();
constexpr std::array<std::array<Lanes, 4>, 8> kPass2 = MakePass2();

inline __m128i Load(const Lanes& lanes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes.v));
}

}  // namespace

void tavikInverseDCT8x8SSE2(i16* block) {
    // Pass 1 computes the transposed temporary directly: u[r][n] is the
    // temporary's row n, column r.
    __m128i u[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m128i p0 = _mm_shuffle_epi32(row, 0x00);
        const __m128i p1 = _mm_shuffle_epi32(row, 0x55);
        const __m128i p2 = _mm_shuffle_epi32(row, 0xAA);
        const __m128i p3 = _mm_shuffle_epi32(row, 0xFF);
        __m128i low = _mm_madd_epi16(p0, Load(kPass1.low[0]));
        __m128i high = _mm_madd_epi16(p0, Load(kPass1.high[0]));
        low = _mm_add_epi32(low, _mm_madd_epi16(p1, Load(kPass1.low[1])));
        high = _mm_add_epi32(high, _mm_madd_epi16(p1, Load(kPass1.high[1])));
        low = _mm_add_epi32(low, _mm_madd_epi16(p2, Load(kPass1.low[2])));
        high = _mm_add_epi32(high, _mm_madd_epi16(p2, Load(kPass1.high[2])));
        low = _mm_add_epi32(low, _mm_madd_epi16(p3, Load(kPass1.low[3])));
        high = _mm_add_epi32(high, _mm_madd_epi16(p3, Load(kPass1.high[3])));
        u[r] = _mm_packs_epi32(_mm_srai_epi32(low, 14), _mm_srai_epi32(high, 14));
    }
    // Pass 2: output row n is sum_k M[n][k] u[k], over interleaved row pairs.
    __m128i pairLow[4];
    __m128i pairHigh[4];
    constexpr int kFirst[4] = {0, 4, 1, 5};
    for (int j = 0; j < 4; ++j) {
        pairLow[j] = _mm_unpacklo_epi16(u[kFirst[j]], u[kFirst[j] + 2]);
        pairHigh[j] = _mm_unpackhi_epi16(u[kFirst[j]], u[kFirst[j] + 2]);
    }
    auto madd = [&](const __m128i* pairs, const std::array<Lanes, 4>& m, int j) {
        return _mm_madd_epi16(pairs[j], Load(m[j]));
    };
    auto store = [&](int n, __m128i low, __m128i high) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * n),
                         _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16)));
    };
    for (int n = 0; n < 4; ++n) {
        const std::array<Lanes, 4>& m = kPass2[n];
        const std::array<Lanes, 4>& mirror = kPass2[7 - n];
        const __m128i evenLow = _mm_add_epi32(madd(pairLow, m, 0), madd(pairLow, m, 1));
        const __m128i evenHigh = _mm_add_epi32(madd(pairHigh, m, 0), madd(pairHigh, m, 1));
        const __m128i oddLow = _mm_add_epi32(madd(pairLow, m, 2), madd(pairLow, m, 3));
        const __m128i oddHigh = _mm_add_epi32(madd(pairHigh, m, 2), madd(pairHigh, m, 3));
        const __m128i mirrorLow = _mm_add_epi32(madd(pairLow, mirror, 2), madd(pairLow, mirror, 3));
        const __m128i mirrorHigh =
            _mm_add_epi32(madd(pairHigh, mirror, 2), madd(pairHigh, mirror, 3));
        store(n, _mm_add_epi32(evenLow, oddLow), _mm_add_epi32(evenHigh, oddHigh));
        store(7 - n, _mm_add_epi32(evenLow, mirrorLow), _mm_add_epi32(evenHigh, mirrorHigh));
    }
}

#endif  // __SSE2__

void tavikInverseDCT8x8(i16* block) {
#if defined(__SSE2__)
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE2) {
        tavikInverseDCT8x8SSE2(block);
        return;
    }
#endif
    tavikInverseDCT8x8Plain(block);
}

namespace {

// Q14 products kept as 16-bit values.
i16 Q14(i32 a, i32 x, i32 b, i32 y) {
    return static_cast<i16>((a * x + b * y) >> 14);
}

// The three rotations of the odd elements v1, v3, v5, v7 (stride apart).
void RotateOdd(i16* v, int stride) {
    i16& r1 = v[1 * stride];
    i16& r3 = v[3 * stride];
    i16& r5 = v[5 * stride];
    i16& r7 = v[7 * stride];
    const i32 a = r5;
    r5 = Q14(15897, r7, 3965, a);
    r7 = Q14(3965, r7, -15897, a);
    const i32 b = r5;
    r5 = Q14(7552, b, -14540, r3);
    r3 = Q14(14540, b, 7552, r3);
    const i32 c = r3;
    const i16 r1New = Q14(12034, c, 11118, r1);
    r3 = Q14(11118, c, -12034, r1);
    r1 = r1New;
}

// Sum and difference of an element pair: the sum goes to the overlap entry,
// the pair becomes the halved sum and difference with the entry's old value.
void Overlap(i16& even, i16& odd, i16& entry) {
    const i32 s = even + odd;
    const i32 d = even - odd;
    const i32 t = entry;
    entry = static_cast<i16>(s);
    even = static_cast<i16>((t + d) >> 1);
    odd = static_cast<i16>((t - d) >> 1);
}

}  // namespace

void tavikInverseLOT8x8(i16* block, i16* left, i16* top) {
    for (int k = 0; k < 8; ++k)
        RotateOdd(block + k, 8);
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 8; ++k)
            Overlap(block[16 * p + k], block[16 * p + 8 + k], top[16 * p + k]);
    for (int j = 0; j < 8; ++j)
        RotateOdd(block + 8 * j, 1);
    for (int j = 0; j < 8; ++j)
        for (int q = 0; q < 4; ++q)
            Overlap(block[8 * j + 2 * q], block[8 * j + 2 * q + 1], left[8 * j + 2 * q]);
    tavikInverseDCT8x8(block);
}
