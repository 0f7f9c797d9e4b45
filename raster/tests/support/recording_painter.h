// A painter for the tests of the paint contexts and the draw interface: it
// keeps the parameter context's state and records every primitive the
// shapes, meshes and triangles end in instead of painting.
#pragma once

#include <vector>

#include "raster/paint/draw_context_interface.h"
#include "raster/paint/paint_parameter_context.h"

namespace raster_test {

struct DrawImageCall {
    ZerovaGL::ZGLPaintParameter param;
    bool hasAffine = false;
    ZerovaGL::ZGLAffine affine = {};
    std::vector<float> vertices;  // countVertex pairs
    ZerovaGL::ZGLImageObject* source = nullptr;
    bool hasClip = false;
    Rect clip;
};

struct ShapeCall {
    bool polygon = false;       // FillPolygon, else DrawThinLines
    std::vector<float> points;  // polygon: count pairs; lines: count + 1 pairs
    u32 count = 0;              // points of a polygon, lines of a polyline
};

class RecordingPainter : public ZerovaGL::ZGLPaintParameterContext,
                         public ZerovaGL::ZGLDrawContextInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    [[nodiscard]] NBXError FillClearTarget(u32, u64) override { return NBX_SUCCESS; }
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 w, i32 h, u32 argb, double z,
                                         i32 flags) override {
        return ZGLDrawContextInterface::FillRectangle(x, y, w, h, argb, z, flags);
    }
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZerovaGL::ZGLPaintParameter* param,
                                     ZerovaGL::ZGLImageObject* source,
                                     const Rect* sourceClip) override;
    [[nodiscard]] NBXError Flush() override { return NBX_SUCCESS; }
    [[nodiscard]] NBXError Finish() override { return NBX_SUCCESS; }
    [[nodiscard]] NBXError DrawThinLines(const float* points, u32 lineCount, u32 argb, double z,
                                         i32 flags) override;
    void ResetGradient() override {}
    [[nodiscard]] NBXError SetLinearGradient(float, float, float, float, const u32*, u32) override {
        return NBX_SUCCESS;
    }
    [[nodiscard]] NBXError SetConicalGradient(float, float, float, const u32*, u32) override {
        return NBX_SUCCESS;
    }

    std::vector<DrawImageCall> images;
    std::vector<ShapeCall> shapes;
};

}  // namespace raster_test
