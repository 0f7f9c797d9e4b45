// Sine and cosine, the 2-D mapping between two triangles and its point
// transformation. Each picks its form from the processor word at every
// call.
#include <cmath>

#include "base/system/processor.h"
#include "raster/vector/vector_functions.h"

namespace {

// Computes cosine and sine pairs, solves for the affine map that carries one triangle onto
// another, and applies such a map to arrays of (x, y) pairs. The exported functions ask HasSSE and
// run their arithmetic in float when the bit is set, otherwise in long double with rounding at the
// store. TriangleMapping fills the matrix and translation in the layout Transform2D reads, so its
// result must be 0 before they are passed on.
bool HasSSE() {
    return (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
}

// Taylor series through x^14 (cosine) and x^15 (sine), float coefficients.
void SinCosSeries(float* out, float angle) {
    constexpr float kTwoPi = 6.2831855f;
    constexpr float kPi = 3.14159265f;
    float x = angle;
    // Only angles beyond half a turn are reduced, by the nearest whole number of turns, because
    // the truncated series drifts quickly for larger x. For 7.0 the quotient 1.114 rounds to 1 and
    // about 0.7168 remains.
    if (x > kPi || x < -kPi)
        x -= std::nearbyint(x / kTwoPi) * kTwoPi;
    const float x2 = x * x;
    constexpr float kCos[] = {1.0f,
                              -1.0f / 2.0f,
                              1.0f / 24.0f,
                              -1.0f / 720.0f,
                              1.0f / 40320.0f,
                              -1.0f / 3628800.0f,
                              1.0f / 479001600.0f,
                              -1.0f / 87178291200.0f};
    constexpr float kSin[] = {1.0f,
                              -1.0f / 6.0f,
                              1.0f / 120.0f,
                              -1.0f / 5040.0f,
                              1.0f / 362880.0f,
                              -1.0f / 39916800.0f,
                              1.0f / 6227020800.0f,
                              -1.0f / 1307674368000.0f};
    float cosine = kCos[7];
    float sine = kSin[7];
    // Horner's scheme from the highest coefficient down. Both series are polynomials in x squared,
    // so the sine still lacks one factor x, which is multiplied in at its store.
    for (int i = 6; i >= 0; --i) {
        cosine = cosine * x2 + kCos[i];
        sine = sine * x2 + kSin[i];
    }
    out[0] = cosine;
    out[1] = sine * x;
}

// Solves for the matrix by Cramer's rule on the edges leaving each triangle's first vertex, then
// sets the translation so that the first vertices coincide. Source (0,0) (2,0) (0,2) and
// destination (1,1) (5,1) (1,5) give c = 4, m = (2, 0, 0, 2) and translation (1, 1). When it
// returns 1, neither output has been written.
template <class Real>
int TriangleMapping(E3DMapping2D* matrix, float* translation, const float* d, const float* s) {
    const Real e1x = static_cast<Real>(s[2]) - s[0], e1y = static_cast<Real>(s[3]) - s[1];
    const Real e2x = static_cast<Real>(s[4]) - s[0], e2y = static_cast<Real>(s[5]) - s[1];
    const Real f1x = static_cast<Real>(d[2]) - d[0], f1y = static_cast<Real>(d[3]) - d[1];
    const Real f2x = static_cast<Real>(d[4]) - d[0], f2y = static_cast<Real>(d[5]) - d[1];
    // Twice the signed area of the source triangle. The limit below is absolute: legs of 0.003 at
    // a right angle give 0.000009 and count as degenerate.
    const Real c = e1x * e2y - e1y * e2x;
    // NaN coordinates count as degenerate too.
    if (!(std::fabs(c) >= static_cast<Real>(1.52587890625e-05)))
        return 1;
    const Real m0 = (f1x * e2y - f2x * e1y) / c;
    const Real m1 = (e2y * f1y - e1y * f2y) / c;
    const Real m2 = (f2x * e1x - f1x * e2x) / c;
    const Real m3 = (f2y * e1x - f1y * e2x) / c;
    matrix->m[0] = static_cast<float>(m0);
    matrix->m[1] = static_cast<float>(m1);
    matrix->m[2] = static_cast<float>(m2);
    matrix->m[3] = static_cast<float>(m3);
    translation[0] = static_cast<float>(d[0] - (m0 * s[0] + m2 * s[1]));
    translation[1] = static_cast<float>(d[1] - (m1 * s[0] + m3 * s[1]));
    return 0;
}

template <class Real>
void Transform2D(const E3DMapping2D* matrix, const float* t, float* dst, const float* src,
                 u32 count) {
    const Real m0 = matrix->m[0], m1 = matrix->m[1], m2 = matrix->m[2], m3 = matrix->m[3];
    for (u32 i = 0; i < count; ++i) {
        // Both coordinates are read before either is stored, so dst may be src itself.
        const Real x = src[2 * i], y = src[2 * i + 1];
        dst[2 * i] = static_cast<float>(m0 * x + m2 * y + t[0]);
        dst[2 * i + 1] = static_cast<float>(m1 * x + m3 * y + t[1]);
    }
}

}  // namespace

extern "C" {

void e3dSinCos(float* out, float angle) {
    if (HasSSE()) {
        SinCosSeries(out, angle);
        return;
    }
    const long double x = angle;
    out[0] = static_cast<float>(std::cos(x));
    out[1] = static_cast<float>(std::sin(x));
}

i32 e3dTriangleMapping(E3DMapping2D* matrix, float* translation, const float* destination,
                       const float* source) {
    return HasSSE() ? TriangleMapping<float>(matrix, translation, destination, source)
                    : TriangleMapping<long double>(matrix, translation, destination, source);
}

void e3dTransform2DPoints(const E3DMapping2D* matrix, const float* translation, float* dst,
                          const float* src, u32 count) {
    if (HasSSE())
        Transform2D<float>(matrix, translation, dst, src, count);
    else
        Transform2D<long double>(matrix, translation, dst, src, count);
}

}  // extern "C"
