// The model transformation of the polygon device in its two forms: the x87
// form keeps rows and works in extended precision, the SSE form keeps
// columns and works on four float lanes.
#include <cstdint>

#include "raster/device/polygon_device_internal.h"
#include "raster/vector/point_transform.h"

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
    // The SSE form keeps the columns and the translation as TransformPointsByColumns reads them.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
    TransformPointsByColumns(device->modelTransform, dst, src, count, aligned);
    return 0;
}

}  // namespace e3d_detail
