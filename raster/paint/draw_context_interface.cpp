// The shape approximations of the draw interface: ellipses, arcs and Bezier
// curves become polylines and polygons for the painter's primitives.
#include "raster/paint/draw_context_interface.h"

#include <cmath>
#include <numbers>
#include <vector>

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLDrawContextInterface, NBXObject);

namespace ZerovaGL {
namespace {

constexpr double kPi = std::numbers::pi;
// Half a turn as the f32 angles have it: an arc given as 0 to 2 pi in f32
// is exactly two pieces.
constexpr double kHalfTurnF32 = std::numbers::pi_v<float>;

// A point count from its estimate: nearest integer (ties to even, the
// default rounding), at least 1. False when the estimate is not finite or
// beyond the cap, so that such a shape draws nothing.
bool SegmentCount(double estimate, u32* out) {
    if (!(std::fabs(estimate) <= ZGLDrawContextInterface::kMaxApproximationPoints))
        return false;
    const double n = std::nearbyint(estimate);
    *out = n < 1 ? 1u : static_cast<u32>(n);
    return true;
}

void AppendPoint(std::vector<float>* points, double x, double y) {
    points->push_back(static_cast<float>(x));
    points->push_back(static_cast<float>(y));
}

// Points k = 0..n on the ellipse at angles a0 + k * span / n.
void AppendEllipsePoints(std::vector<float>* points, double cx, double cy, double rx, double ry,
                         double a0, double span, u32 n) {
    for (u32 k = 0; k <= n; ++k) {
        const double angle = a0 + static_cast<double>(k) * span / static_cast<double>(n);
        AppendPoint(points, cx + std::cos(angle) * rx, cy + std::sin(angle) * ry);
    }
}

// The closed ring of a whole ellipse: n segments, n + 1 points (the last
// equals the first). False when the radii are unbounded.
bool EllipseRing(double cx, double cy, double rx, double ry, std::vector<float>* points, u32* n) {
    if (!SegmentCount((rx + ry) * 0.25, n))
        return false;
    points->reserve(2 * (size_t{*n} + 1));
    AppendEllipsePoints(points, cx, cy, rx, ry, 0.0, 2 * kPi, *n);
    return true;
}

}  // namespace

NBXError ZGLDrawContextInterface::DrawThinLine(float x0, float y0, float x1, float y1, u32 argb,
                                               double z, i32 flags) {
    const float points[4] = {x0, y0, x1, y1};
    return DrawThinLines(points, 1, argb, z, flags);
}

NBXError ZGLDrawContextInterface::DrawEllipse(float cx, float cy, float rx, float ry, u32 argb,
                                              double z, i32 flags) {
    std::vector<float> points;
    u32 n;
    if (!EllipseRing(cx, cy, rx, ry, &points, &n))
        return NBX_SUCCESS;
    return DrawThinLines(points.data(), n, argb, z, flags);
}

NBXError ZGLDrawContextInterface::DrawArc(float cx, float cy, float rx, float ry, float first,
                                          float end, u32 argb, double z, i32 flags) {
    if (!std::isfinite(first) || !std::isfinite(end))
        return NBX_SUCCESS;
    const double a0 = std::fmin(first, end);
    const double span = double{std::fmax(first, end)} - a0;
    u32 n;
    if (!SegmentCount((double{rx} + ry) * 0.125 * span / kPi, &n))
        return NBX_SUCCESS;
    std::vector<float> points;
    points.reserve(2 * (size_t{n} + 3));
    AppendPoint(&points, cx, cy);
    AppendEllipsePoints(&points, cx, cy, rx, ry, a0, span, n);
    AppendPoint(&points, cx, cy);
    return DrawThinLines(points.data(), n + 2, argb, z, flags);
}

NBXError ZGLDrawContextInterface::DrawBezier(const float* input, u32 count, u32 argb, double z,
                                             i32 flags) {
    if (!input || count < 4)
        return NBX_FAILURE;
    const u32 segments = (count - 1) / 3;
    // Every segment adds at least 8 points: too many segments draw nothing.
    if (u64{segments} * 8 + 1 > kMaxApproximationPoints)
        return NBX_SUCCESS;
    std::vector<float> points;
    AppendPoint(&points, input[0], input[1]);
    for (u32 i = 0; i < segments; ++i) {
        const float* p = input + 6 * size_t{i};
        const double length = std::hypot(double{p[2]} - p[0], double{p[3]} - p[1]) +
                              std::hypot(double{p[4]} - p[2], double{p[5]} - p[3]) +
                              std::hypot(double{p[6]} - p[4], double{p[7]} - p[5]);
        u32 m;
        if (!SegmentCount(length * 0.125, &m))
            return NBX_SUCCESS;
        if (m < 8)
            m = 8;
        if (points.size() / 2 + m > kMaxApproximationPoints)
            return NBX_SUCCESS;
        for (u32 k = 1; k <= m; ++k) {
            const double t = static_cast<double>(k) / m;
            const double u = 1 - t;
            const double b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
            AppendPoint(&points, b0 * p[0] + b1 * p[2] + b2 * p[4] + b3 * p[6],
                        b0 * p[1] + b1 * p[3] + b2 * p[5] + b3 * p[7]);
        }
    }
    return DrawThinLines(points.data(), static_cast<u32>(points.size() / 2 - 1), argb, z, flags);
}

NBXError ZGLDrawContextInterface::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                double z, i32 flags) {
    // The far corners in 64 bits: no sum wraps.
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(i64{x} + width), y1 = static_cast<float>(i64{y} + height);
    const float points[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    return FillPolygon(points, 4, argb, z, flags);
}

NBXError ZGLDrawContextInterface::FillEllipse(float cx, float cy, float rx, float ry, u32 argb,
                                              double z, i32 flags) {
    std::vector<float> points;
    u32 n;
    if (!EllipseRing(cx, cy, rx, ry, &points, &n))
        return NBX_SUCCESS;
    return FillPolygon(points.data(), n, argb, z, flags);
}

NBXError ZGLDrawContextInterface::FillArc(float cx, float cy, float rx, float ry, float first,
                                          float end, u32 argb, double z, i32 flags) {
    if (!std::isfinite(first) || !std::isfinite(end))
        return NBX_SUCCESS;
    const double a0 = std::fmin(first, end);
    const double a1 = std::fmax(first, end);
    // Each piece spans at most half a turn; an arc that needs more pieces
    // than the cap allows points draws nothing.
    if (!(a1 - a0 <= kHalfTurnF32 * kMaxApproximationPoints))
        return NBX_SUCCESS;
    std::vector<float> points;
    for (u32 piece = 0;; ++piece) {
        const double a = a0 + kHalfTurnF32 * piece;
        const double s = std::fmin(a + kHalfTurnF32, a1) - a;
        u32 n;
        if (!SegmentCount((double{rx} + ry) * 0.125 * s / kHalfTurnF32, &n))
            return NBX_SUCCESS;
        points.clear();
        AppendEllipsePoints(&points, cx, cy, rx, ry, a, s, n);
        AppendPoint(&points, cx, cy);
        NBX_IGNORE_STATUS(FillPolygon(points.data(), n + 2, argb, z, flags),
                          "an arc is filled piece by piece and always reports success");
        if (!(a + kHalfTurnF32 < a1))
            break;
    }
    return NBX_SUCCESS;
}

}  // namespace ZerovaGL
