// The two forms of the geometry stages and the small vector helpers they
// share.
#pragma once

#include <cmath>

#include "raster/e3d_device.h"

namespace e3d_geometry {

enum class Form { kX87, kSSE };

struct Vec3 {
    float x, y, z;
};

inline Vec3 Load3(const float* p) {
    return {p[0], p[1], p[2]};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator*(Vec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit length; a vector of zero (or non-finite) length stays as it is.
inline Vec3 Normalised(Vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0 && std::isfinite(length) ? v * (1.0f / length) : v;
}
inline void Store4(float* out, Vec3 v, float w = 0) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// The texture frame of either form.
void TextureFrame(Form form, float* frame, const float* a, const float* b, const float* c,
                  const float* ta, const float* tb, const float* tc);

}  // namespace e3d_geometry
