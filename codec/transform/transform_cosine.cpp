/*
 * Splits a cosine transform of 2^n floats in half until it reaches two or four values, then merges
 * the halves on the way back. The forward kernel calls itself for both halves. The inverse calls
 * itself for the even inputs but sends the weighted odd inputs through the forward kernel, so a
 * change to the forward one changes both. The two entry points check n and pick a kernel from the
 * processor word. All kernels read one shared table object, built by a start-up hook or by the
 * first call that needs it.
 */
#include "codec/transform/transform_cosine.h"

#include <cmath>
#include <numbers>

#include "base/system/library.h"
#include "base/system/processor.h"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace {

TavikCosineTables BuildTables() {
    TavikCosineTables t{};
    const double pi = std::numbers::pi;
    t.cosQuarterPi = std::cos(pi / 4);
    t.twoCosQuarterPi = 2 * std::cos(pi / 4);
    for (u32 i = 1; i <= TavikCosineTables::kTableCount; ++i) {
        // The tables before Ti hold 2 + 4 + ... + 2^(i-1) = 2^i - 2 entries, so T1 starts at 0, T2
        // at 2 and T3 at 6. Table() uses the same offset, so the two must change together.
        float* table = t.entries + ((1u << i) - 2);
        const double first = pi / static_cast<double>(1u << (i + 2));
        double angle = first;
        // For i = 1 the angles are pi/8 and 3 pi/8. The angle is summed in double and narrowed
        // after the cosine, which keeps the drift over up to 2048 additions far below float
        // precision.
        for (u32 k = 0; k < (1u << i); ++k) {
            table[k] = static_cast<float>(std::cos(angle));
            angle += 2 * first;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Apart from the halved column, p is the transpose of q: p has a row per input sample,
            // q a row per frequency. Either way one matrix row is scaled by one broadcast input.
            t.p[i][j] = static_cast<float>(std::cos((2 * i + 1) * j * pi / 8) * (j == 0 ? 0.5 : 1));
            t.q[i][j] = static_cast<float>(std::cos(i * (2 * j + 1) * pi / 8));
        }
    }
    return t;
}

// The size-4 constants of the recursion: cos(pi / 4), cos(3 pi / 8),
// cos(pi / 8) and 2 cos(pi / 4).
struct BaseConstants {
    float k0, k1, k2, k3;
};

BaseConstants Constants(const TavikCosineTables& t) {
    return {static_cast<float>(t.cosQuarterPi), t.Table(1)[1], t.Table(1)[0],
            static_cast<float>(t.twoCosQuarterPi)};
}

// The start-up builds the tables before anything decodes.
struct StartupRegistration {
    // Run is a plain function without arguments, so the hook that was set before is kept in a
    // static and called once the tables exist. Dropping that call would cut off whatever else was
    // registered.
    StartupRegistration() { previous = nbxSetStartupTableHook(&Run); }
    static void Run() {
        tavikInitializeCosineTables();
        if (previous)
            previous();
    }
    static inline NBXStartupTableHook previous = nullptr;
};
const StartupRegistration g_registration;

}  // namespace

const TavikCosineTables& tavikGetCosineTables() {
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for it.
    static const TavikCosineTables tables = BuildTables();
    return tables;
}

void tavikInitializeCosineTables() {
    (void)tavikGetCosineTables();
}

// ---- plain kernels ----

void tavikForwardCosineTransformPlain(float* out, i32 step, float* in, float* scratch, u32 n) {
    const TavikCosineTables& t = tavikGetCosineTables();
    const BaseConstants k = Constants(t);
    if (n == 1) {
        const float a = in[0], b = in[1];
        out[0] = (a + b) / 2;
        out[step] = (a - b) * k.k0;
        return;
    }
    if (n == 2) {
        const float a = in[0], b = in[1], c = in[2], d = in[3];
        // X[3] needs (a - d) cos(3 pi/8) - (b - c) cos(pi/8). It comes from the two products
        // already at hand, as cos(pi/8) (sqrt(2) - 1) = cos(3 pi/8) and cos(3 pi/8) (sqrt(2) + 1)
        // = cos(pi/8), which saves two multiplications.
        out[0] = ((b + c) + (a + d)) / 2;
        out[2 * step] = ((a + d) - (b + c)) * k.k0;
        const float g = (b - c) * k.k1;
        const float e = (a - d) * k.k2;
        out[step] = g + e;
        out[3 * step] = (e - g) * k.k3 - (g + e);
        return;
    }
    // Sums go to the lower half of scratch and differences to the upper. After this loop the input
    // is spent, so its memory can serve as work space below. From here on out must overlap neither
    // in nor scratch.
    const u32 size = 1u << n, half = size / 2;
    for (u32 j = 0; j < half; ++j) {
        scratch[j] = in[j] + in[size - 1 - j];
        scratch[half + j] = in[j] - in[size - 1 - j];
    }
    // The sums give the even outputs: for N = 8 this fills X[0], X[2], X[4] and X[6]. It has to
    // run before the second recursion, which uses the sums' memory as its work space.
    tavikForwardCosineTransformPlain(out, 2 * step, scratch, in, n - 1);
    const float* factor = t.Table(n - 1);
    for (u32 j = 0; j < half; ++j)
        scratch[half + j] *= factor[j];
    float* odd = out + step;
    tavikForwardCosineTransformPlain(odd, 2 * step, scratch + half, scratch, n - 1);
    const i32 oddStep = 2 * step;
    // With Y the half-size result, 2 cos(A) cos(B) = cos(A + B) + cos(A - B) gives X[2m + 1] = 2
    // Y[m] - X[2m - 1]. Y[0] is already halved, so doubling it yields X[1] directly and m = 0
    // needs no special case.
    for (u32 m = 0; m < half; ++m)
        odd[m * oddStep] *= 2;
    // Must run upwards: each step subtracts the finished output before it, not the raw Y value.
    for (u32 m = 1; m < half; ++m)
        odd[m * oddStep] -= odd[(m - 1) * oddStep];
}

namespace {

// The last step of the inverse: even part E in out[0, half), odd part O in
// out[half, size); out[l] = E[l] + O[l] and out[size - 1 - l] = E[l] - O[l].
void CombineHalves(float* out, u32 begin, u32 half) {
    const u32 size = 2 * half;
    // Each round reads four entries and writes the same four, so the merge works in place. For N =
    // 8, i = 0 handles entries 0, 3, 4 and 7, and i = 1 handles 1, 2, 5 and 6. A nonzero begin
    // skips rounds a vector loop has done.
    for (u32 i = begin; i < half / 2; ++i) {
        const float u = out[i], v = out[half - 1 - i];
        const float w = out[half + i], z = out[size - 1 - i];
        out[i] = w + u;
        out[half - 1 - i] = z + v;
        out[half + i] = v - z;
        out[size - 1 - i] = u - w;
    }
}

void RunningDifference(float* odd, u32 count) {
    for (u32 i = 1; i < count; ++i)
        odd[i] -= odd[i - 1];
}

}  // namespace

void tavikCosineTransformPlain(float* out, const float* in, i32 step, float* scratch, u32 n) {
    const TavikCosineTables& t = tavikGetCosineTables();
    const BaseConstants k = Constants(t);
    if (n == 1) {
        const float a = in[0], b = in[step] * k.k0;
        out[0] = a + b;
        out[1] = a - b;
        return;
    }
    if (n == 2) {
        // All four inputs are read before the first write. The value e is X[1] cos(3 pi/8) - X[3]
        // cos(pi/8), formed by the same sqrt(2) identity as in the forward kernel.
        const float a = in[0];
        float b = in[2 * step], d = in[step], f = in[3 * step];
        f *= k.k1;
        d *= k.k2;
        b *= k.k0;
        out[0] = (f + d) + (b + a);
        out[3] = (b + a) - (f + d);
        const float e = (d - f) * k.k3 - (f + d);
        out[1] = e + (a - b);
        out[2] = (a - b) - e;
        return;
    }
    const u32 size = 1u << n, half = size / 2;
    // Writes the even part into out[0, half) while the odd inputs are still unread, so from n = 3
    // on out must not overlap in.
    tavikCosineTransformPlain(out, in, 2 * step, scratch, n - 1);
    const float* factor = t.Table(n - 1);
    // The odd part sums X[2m + 1] cos((2l + 1)(2m + 1) pi / 2N), which stays the same when l and m
    // swap roles. That is why the forward kernel, with the same weights, doubling and running
    // difference, can compute it.
    for (u32 j = 0; j < half; ++j)
        scratch[j] = factor[j] * in[(2 * j + 1) * step];
    tavikForwardCosineTransformPlain(out + half, 1, scratch, scratch + half, n - 1);
    for (u32 i = half; i < size; ++i)
        out[i] *= 2;
    RunningDifference(out + half, half);
    CombineHalves(out, 0, half);
}

// ---- SSE kernels ----

#if defined(__SSE__)

namespace {

inline __m128 Reverse(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

}  // namespace

void tavikForwardCosineTransformSSE(float* out, i32 step, float* in, float* scratch, u32 n) {
    const TavikCosineTables& t = tavikGetCosineTables();
    if (n == 1) {
        tavikForwardCosineTransformPlain(out, step, in, scratch, n);
        return;
    }
    if (n == 2) {
        // X[k] = sum_l x[l] P[l][k]
        __m128 x = _mm_mul_ps(_mm_set1_ps(in[0]), _mm_loadu_ps(t.p[0]));
        // Adds up the rows of P, each weighted by one input, so all four outputs grow side by
        // side. They pass through an array because the destination may be strided.
        for (int l = 1; l < 4; ++l)
            x = _mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(in[l]), _mm_loadu_ps(t.p[l])));
        alignas(16) float values[4];
        _mm_store_ps(values, x);
        for (int i = 0; i < 4; ++i)
            out[i * step] = values[i];
        return;
    }
    const u32 size = 1u << n, half = size / 2;
    // Here n is at least 3, so half is a multiple of four and no remainder loop is needed. The
    // mirrored inputs are loaded as a block and reversed: for N = 8, in[4..7] becomes in[7],
    // in[6], in[5], in[4].
    for (u32 j = 0; j < half; j += 4) {
        const __m128 low = _mm_loadu_ps(in + j);
        const __m128 high = Reverse(_mm_loadu_ps(in + size - 4 - j));
        _mm_storeu_ps(scratch + j, _mm_add_ps(low, high));
        _mm_storeu_ps(scratch + half + j, _mm_sub_ps(low, high));
    }
    tavikForwardCosineTransformSSE(out, 2 * step, scratch, in, n - 1);
    const float* factor = t.Table(n - 1);
    for (u32 j = 0; j < half; j += 4) {
        float* d = scratch + half + j;
        _mm_storeu_ps(d, _mm_mul_ps(_mm_loadu_ps(d), _mm_loadu_ps(factor + j)));
    }
    float* odd = out + step;
    tavikForwardCosineTransformSSE(odd, 2 * step, scratch + half, scratch, n - 1);
    const i32 oddStep = 2 * step;
    for (u32 m = 0; m < half; ++m)
        odd[m * oddStep] *= 2;
    for (u32 m = 1; m < half; ++m)
        odd[m * oddStep] -= odd[(m - 1) * oddStep];
}

void tavikCosineTransformSSE(float* out, const float* in, i32 step, float* scratch, u32 n) {
    const TavikCosineTables& t = tavikGetCosineTables();
    if (n == 1) {
        tavikCosineTransformPlain(out, in, step, scratch, n);
        return;
    }
    if (n == 2) {
        // x[l] = sum_k X[k] Q[k][l]
        __m128 x = _mm_mul_ps(_mm_set1_ps(in[0]), _mm_loadu_ps(t.q[0]));
        for (int k = 1; k < 4; ++k)
            x = _mm_add_ps(x, _mm_mul_ps(_mm_set1_ps(in[k * step]), _mm_loadu_ps(t.q[k])));
        _mm_storeu_ps(out, x);
        return;
    }
    const u32 size = 1u << n, half = size / 2;
    tavikCosineTransformSSE(out, in, 2 * step, scratch, n - 1);
    const float* factor = t.Table(n - 1);
    for (u32 j = 0; j < half; j += 4) {
        // _mm_set_ps takes the highest lane first, so the lowest odd input comes last and lines up
        // with factor[j].
        const __m128 odd = _mm_set_ps(in[(2 * j + 7) * step], in[(2 * j + 5) * step],
                                      in[(2 * j + 3) * step], in[(2 * j + 1) * step]);
        _mm_storeu_ps(scratch + j, _mm_mul_ps(_mm_loadu_ps(factor + j), odd));
    }
    tavikForwardCosineTransformSSE(out + half, 1, scratch, scratch + half, n - 1);
    const __m128 two = _mm_set1_ps(2.0f);
    for (u32 i = half; i < size; i += 4)
        _mm_storeu_ps(out + i, _mm_mul_ps(_mm_loadu_ps(out + i), two));
    RunningDifference(out + half, half);
    u32 i = 0;
    // The four blocks are disjoint and all loaded before the first store. For n = 3 half / 2 is 2,
    // so this loop is skipped and CombineHalves does everything; from n = 4 on the loop covers it
    // all and CombineHalves finds nothing left.
    for (; i + 4 <= half / 2; i += 4) {
        const __m128 u = _mm_loadu_ps(out + i);
        const __m128 w = _mm_loadu_ps(out + half + i);
        const __m128 v = Reverse(_mm_loadu_ps(out + half - 4 - i));
        const __m128 z = Reverse(_mm_loadu_ps(out + size - 4 - i));
        _mm_storeu_ps(out + i, _mm_add_ps(w, u));
        _mm_storeu_ps(out + half + i, _mm_sub_ps(v, z));
        _mm_storeu_ps(out + half - 4 - i, Reverse(_mm_add_ps(z, v)));
        _mm_storeu_ps(out + size - 4 - i, Reverse(_mm_sub_ps(u, w)));
    }
    CombineHalves(out, i, half);
}

#else

// Keeps the SSE names defined on targets without SSE, so the dispatchers need no conditional code.
void tavikForwardCosineTransformSSE(float* out, i32 step, float* in, float* scratch, u32 n) {
    tavikForwardCosineTransformPlain(out, step, in, scratch, n);
}

void tavikCosineTransformSSE(float* out, const float* in, i32 step, float* scratch, u32 n) {
    tavikCosineTransformPlain(out, in, step, scratch, n);
}

#endif  // __SSE__

void tavikCosineTransform(float* destination, const float* source, i32 sourceStride, float* work,
                          u32 n) {
    // The kernels don't check n themselves: 0 would make n - 1 wrap around, and 13 would ask for a
    // table past T11. A rejected call leaves the destination untouched.
    if (n < 1 || n > kTavikCosineMaxDegree)
        return;
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE)
        tavikCosineTransformSSE(destination, source, sourceStride, work, n);
    else
        tavikCosineTransformPlain(destination, source, sourceStride, work, n);
}

void tavikForwardCosineTransform(float* destination, i32 destinationStride, float* source,
                                 float* work, u32 n) {
    if (n < 1 || n > kTavikCosineMaxDegree)
        return;
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE)
        tavikForwardCosineTransformSSE(destination, destinationStride, source, work, n);
    else
        tavikForwardCosineTransformPlain(destination, destinationStride, source, work, n);
}
