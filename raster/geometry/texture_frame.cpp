// The plane of three points and the texture frame of a triangle.
#include <cmath>

#include "base/system/processor.h"
#include "raster/geometry/geometry_forms.h"

namespace e3d_geometry {

// Solves for an origin and two gradients so that origin + gu * u + gv * v gives back the position
// of each vertex from its texture coordinates, and writes them at strides of four floats.
// Degenerate texture edges are replaced before the 2 x 2 system is inverted, because the
// determinant would otherwise be zero. The form picks the thresholds and the replacement lengths.
// The plane function is independent of the frame and shares only the vector helpers.
void TextureFrame(Form form, float* frame, const float* a, const float* b, const float* c,
                  const float* ta, const float* tb, const float* tc) {
    const Vec3 pa = Load3(a), e1 = Load3(b) - pa, e2 = Load3(c) - pa;
    float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
    float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
    const bool x87 = form == Form::kX87;
    auto tiny = [x87](float u, float v) {
        return x87 ? std::fabs(u) <= 0x1p-63f && std::fabs(v) <= 0x1p-63f
                   : std::fabs(u) < 1e-13f && std::fabs(v) < 1e-13f;
    };
    // A degenerate edge becomes the other one turned a quarter turn.
    auto turned = [x87](float u, float v, float& outU, float& outV) {
        if (x87) {
            outU = -v / 8;
            outV = u / 8;
            return;
        }
        const float length = std::sqrt(u * u + v * v);
        outU = -v / length;
        outV = u / length;
    };
    const bool first = tiny(du1, dv1), second = tiny(du2, dv2);
    if (first && second) {
        const float unit = x87 ? 0.125f : 1.0f;
        // With no usable edge the axes are set directly: a unit of 1 makes gu equal e1, while
        // 0.125 makes it 8 * e1.
        du1 = unit, dv1 = 0, du2 = 0, dv2 = unit;
    } else if (first) {
        turned(du2, dv2, du1, dv1);
    } else if (second) {
        turned(du1, dv1, du2, dv2);
    }
    const float det = du1 * dv2 - dv1 * du2;
    const float inverse = !x87 || std::fabs(det) > 0x1p-125f ? 1.0f / det : 1.0f;
    const Vec3 gu = (e1 * dv2 - e2 * dv1) * inverse;
    const Vec3 gv = (e2 * du1 - e1 * du2) * inverse;
    const Vec3 origin = pa - (gu * ta[0] + gv * ta[1]);
    Store4(frame, origin);
    Store4(frame + 4, gu);
    Store4(frame + 8, gv);
}

}  // namespace e3d_geometry

bool e3dTrianglePlane(const float* a, const float* b, const float* c, float* plane) {
    using namespace e3d_geometry;
    const Vec3 pa = Load3(a);
    const Vec3 n = Cross(Load3(b) - pa, Load3(c) - pa);
    const float nn = Dot(n, n);
    // nn is the square of twice the triangle's area. The negated comparison also turns away NaN,
    // and plane stays unwritten on failure.
    if (!(nn >= 1e-13f) || !std::isfinite(nn))
        return false;
    const float inverse = 1.0f / std::sqrt(nn);
    // The fourth value makes Dot(normal, p) + d zero for points on the plane.
    Store4(plane, n * inverse, -Dot(pa, n) * inverse);
    return true;
}

void e3dTextureFrame(float* frame, const float* a, const float* b, const float* c, const float* ta,
                     const float* tb, const float* tc) {
    using namespace e3d_geometry;
    const bool sse = (vksGetEnabledProcessorType() & NBX_CPU_SSE) != 0;
    TextureFrame(sse ? Form::kSSE : Form::kX87, frame, a, b, c, ta, tb, tc);
}
