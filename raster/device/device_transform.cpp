// The model transformation of the polygon device in its two forms: the x87
// form keeps rows and works in extended precision, the SSE form keeps
// columns and works on four float lanes.
#include <immintrin.h>

#include <cstdint>

#include "raster/device/polygon_device_internal.h"

namespace e3d_detail {
namespace {

// The optional scale multiplies column j of the matrix by scale[j].
float Entry(const E3DMatrix* matrix, const float* scale, int row, int column) {
    const float value = matrix->m[row][column];
    return scale != nullptr ? value * scale[column] : value;
}

}  // namespace

i32 SetModelTransformX87(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale) {
    float* out = device->modelTransform;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            out[row * 4 + column] = Entry(matrix, scale, row, column);
        out[row * 4 + 3] = 0;
    }
    for (int axis = 0; axis < 3; ++axis)
        out[12 + axis] = translation != nullptr ? translation[axis] : 0.0f;
    out[15] = 0;
    return 0;
}

i32 SetModelTransformSSE(E3DPolygonDevice* device, const E3DMatrix* matrix,
                         const float* translation, const float* scale) {
    float* out = device->modelTransform;
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row)
            out[column * 4 + row] = Entry(matrix, scale, row, column);
        out[column * 4 + 3] = 0;
    }
    for (int axis = 0; axis < 3; ++axis)
        out[12 + axis] = translation != nullptr ? translation[axis] : 0.0f;
    out[15] = 0;
    return 0;
}

i32 TransformPointsX87(E3DPolygonDevice* device, float* dst, const float* src, u32 count) {
    const float* m = device->modelTransform;
    for (u32 i = 0; i < count; ++i, dst += 4, src += 4) {
        const long double x = src[0], y = src[1], z = src[2];
        long double result[3];
        for (int row = 0; row < 3; ++row) {
            result[row] = m[row * 4] * x + m[row * 4 + 1] * y + m[row * 4 + 2] * z + m[12 + row];
        }
        for (int row = 0; row < 3; ++row)
            dst[row] = static_cast<float>(result[row]);  // w is left as it is
    }
    return 0;
}

i32 TransformPointsSSE(E3DPolygonDevice* device, float* dst, const float* src, u32 count) {
    const float* m = device->modelTransform;
    const __m128 c0 = _mm_loadu_ps(m);
    const __m128 c1 = _mm_loadu_ps(m + 4);
    const __m128 c2 = _mm_loadu_ps(m + 8);
    const __m128 t = _mm_loadu_ps(m + 12);
    const __m128 keepXYZ = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const bool streamed = (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
    for (u32 i = 0; i < count; ++i, dst += 4, src += 4) {
        _mm_prefetch(reinterpret_cast<const char*>(src) + 256, _MM_HINT_NTA);
        const __m128 x = _mm_set1_ps(src[0]);
        const __m128 y = _mm_set1_ps(src[1]);
        const __m128 z = _mm_set1_ps(src[2]);
        __m128 r = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, x), _mm_mul_ps(c1, y)),
                              _mm_add_ps(_mm_mul_ps(c2, z), t));
        r = _mm_and_ps(r, keepXYZ);  // w = 0
        if (streamed)
            _mm_stream_ps(dst, r);
        else
            _mm_storeu_ps(dst, r);
    }
    if (streamed)
        _mm_sfence();
    return 0;
}

}  // namespace e3d_detail
