/*
 * Copies four-float vertex records while tracking the smallest and largest x, y and z, and turns
 * such a box into a sphere. The public copy function handles an empty input itself, then picks the
 * SSE loop or the integer loop by processor feature. Both loops start from the first record, so
 * they need at least one.
 */
#include "render3d/vertex_box.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>

#include "base/system/processor.h"

namespace ZerovaGL {

namespace {

// Bits of a float as a signed integer that orders like the float.
i32 Folded(float value) {
    i32 bits;
    std::memcpy(&bits, &value, 4);
    // Negative floats grow as integers when they shrink, so their lower 31 bits are flipped: -1
    // becomes 0xC07FFFFF and -2 becomes 0xBFFFFFFF, which is smaller.
    return bits ^ ((bits >> 31) & 0x7FFFFFFF);
}

float Unfolded(i32 folded) {
    // The sign bit never changes, so the same flip undoes itself.
    const i32 bits = folded ^ ((folded >> 31) & 0x7FFFFFFF);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void BoxSse(S3DVector4F* target, const float* source, u32 count, float low[3], float high[3]) {
    __m128 lo = _mm_loadu_ps(source);
    __m128 hi = lo;
    for (u32 i = 0; i < count; ++i) {
        // The index is widened first because 4 * i would wrap in 32 bits from 2^30 records on.
        const __m128 v = _mm_loadu_ps(source + 4 * u64{i});
        lo = _mm_min_ps(lo, v);
        hi = _mm_max_ps(hi, v);
        _mm_storeu_ps(&target[i].x, v);
    }
    float l[4], h[4];
    _mm_storeu_ps(l, lo);
    _mm_storeu_ps(h, hi);
    // The fourth lane was compared too but is no part of the box.
    std::memcpy(low, l, 12);
    std::memcpy(high, h, 12);
}

void BoxFolded(S3DVector4F* target, const float* source, u32 count, float low[3], float high[3]) {
    i32 lo[3], hi[3];
    for (int k = 0; k < 3; ++k)
        lo[k] = hi[k] = Folded(source[k]);
    for (u32 i = 0; i < count; ++i) {
        const float* v = source + 4 * u64{i};
        for (int k = 0; k < 3; ++k) {
            const i32 f = Folded(v[k]);
            lo[k] = f < lo[k] ? f : lo[k];
            hi[k] = f > hi[k] ? f : hi[k];
        }
        std::memmove(&target[i], v, 16);
    }
    for (int k = 0; k < 3; ++k) {
        low[k] = Unfolded(lo[k]);
        high[k] = Unfolded(hi[k]);
    }
}

}  // namespace

void S3DCopyPositionsWithBox(S3DVector4F* target, const float* source, u32 count, float low[3],
                             float high[3]) {
    if (count == 0) {
        for (int k = 0; k < 3; ++k)
            low[k] = high[k] = 0;
        return;
    }
    if (vksGetEnabledProcessorType() & NBX_CPU_SSE)
        BoxSse(target, source, count, low, high);
    else
        BoxFolded(target, source, count, low, high);
}

void S3DSphereOfBox(const float low[3], const float high[3], float sphere[4]) {
    double squared = 0;
    for (int k = 0; k < 3; ++k) {
        sphere[k] = (low[k] + high[k]) / 2;
        // Half the diagonal: a box from (0, 0, 0) to (2, 4, 0) gives centre (1, 2, 0) and radius
        // sqrt(5).
        const double d = double{high[k]} - sphere[k];
        squared += d * d;
    }
    sphere[3] = static_cast<float>(std::sqrt(squared));
}

}  // namespace ZerovaGL
