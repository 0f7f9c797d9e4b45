// ZGLDrawContextInterface: the outline and shape interface of a painter
// (the paint buffer's second base). The painter draws thin polylines and
// fills polygons and chooses the colour source (solid or a gradient); the
// interface itself turns rectangles, ellipses, arcs and Bezier curves into
// those polylines and polygons.
//
// z and flags are carried to the painter's fill and line primitives; the
// results are those of the primitive a shape ends in.
#pragma once

#include "base/object/object.h"
#include "base/types.h"

namespace ZerovaGL {

class ZGLDrawContextInterface : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    ZGLDrawContextInterface() = default;
    ~ZGLDrawContextInterface() override = default;

    // Largest number of points a curve approximation makes; a shape that
    // would need more draws nothing (its result is 0).
    static constexpr u32 kMaxApproximationPoints = 1u << 16;

    [[nodiscard]] virtual NBXError DrawThinLine(float x0, float y0, float x1, float y1, u32 argb,
                                                double z, i32 flags);
    // A polyline of lineCount lines through lineCount + 1 (x, y) points.
    [[nodiscard]] virtual NBXError DrawThinLines(const float* points, u32 lineCount, u32 argb,
                                                 double z, i32 flags) = 0;
    [[nodiscard]] virtual NBXError DrawEllipse(float cx, float cy, float rx, float ry, u32 argb,
                                               double z, i32 flags);
    // Angles in radians; a closed pie outline.
    [[nodiscard]] virtual NBXError DrawArc(float cx, float cy, float rx, float ry, float first,
                                           float end, u32 argb, double z, i32 flags);
    // Cubic segments sharing their end points; 1 for fewer than 4 points.
    [[nodiscard]] virtual NBXError DrawBezier(const float* points, u32 count, u32 argb, double z,
                                              i32 flags);
    [[nodiscard]] virtual NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                 double z, i32 flags);
    [[nodiscard]] virtual NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                               i32 flags) = 0;
    [[nodiscard]] virtual NBXError FillEllipse(float cx, float cy, float rx, float ry, u32 argb,
                                               double z, i32 flags);
    // Always 0.
    [[nodiscard]] virtual NBXError FillArc(float cx, float cy, float rx, float ry, float first,
                                           float end, u32 argb, double z, i32 flags);
    // Later fills and lines take a solid colour again.
    virtual void ResetGradient() = 0;
    [[nodiscard]] virtual NBXError SetLinearGradient(float x0, float y0, float x1, float y1,
                                                     const u32* colours, u32 count) = 0;
    [[nodiscard]] virtual NBXError SetConicalGradient(float cx, float cy, float startAngle,
                                                      const u32* colours, u32 count) = 0;
};

}  // namespace ZerovaGL
