// A parameter context whose drawing only records: every DrawImage keeps
// the parameter (with its affine and points copied) so tests can check
// what the state operations handed on. The state is public to tests.
#pragma once

#include <string>
#include <vector>

#include "render3d/render_parameter_context.h"

namespace ZerovaGL::testing {

// Replaces the drawing half of a parameter context with stubs, while the state operations stay
// those of the base class. DrawImage appends a copy of what it receives to drawn and Flush counts
// its calls; the other drawing overrides return 0 and leave no trace. The using declarations make
// inherited state members reachable, so a test can run a state operation and then read either the
// members or the recorded draws.
class TestParameterContext : public S3DRenderParameterContext {
public:
    struct DrawnImage {
        // A shallow copy: its pAffine and pVertices still point at the caller's memory and may
        // dangle once the draw returns. Read affine and points instead.
        ZGLPaintParameter parameter;
        ZGLAffine affine;
        std::vector<float> points;
        // Borrowed, not owned; the image must still be alive if a test looks inside it.
        ZGLImageObject* image;
    };
    std::vector<DrawnImage> drawn;
    // Counts each arrival at Flush, whether a test or the base class made the call.
    int flushes = 0;

    NBXError FillClearTarget(u32, u64) override { return 0; }
    NBXError FillRectangle(i32, i32, i32, i32, u32, double, i32) override { return 0; }
    NBXError FillPolygon(const float*, u32, u32, double, i32) override { return 0; }
    NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                       const Rect*) override {
        // The values follow the member order of DrawnImage, so reordering the members means
        // reordering these. A null pAffine is recorded as the identity. Each vertex takes two
        // floats, so a countVertex of 4 copies 8 of them, and 0 gives an empty vector.
        DrawnImage d{
            *param, param->pAffine ? *param->pAffine : ZGLAffine{1, 0, 0, 1, 0, 0},
            std::vector<float>(param->pVertices, param->pVertices + 2 * param->countVertex), image};
        drawn.push_back(d);
        return 0;
    }
    NBXError Flush() override {
        ++flushes;
        return 0;
    }
    NBXError Finish() override { return 0; }
    void GetRenderingCapacity(S3DRenderingCapacity* out) override { *out = {}; }
    // Accepts the triangles and drops them; draws of this kind never appear in drawn.
    NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32, u32, const float*, const float*,
                                    const float*, const S3DColor*, const u32*) override {
        return 0;
    }
    NBXError AddTriangleStrip(S3DMaterial*, u32, u32, const float*, const float*, const float*,
                              const S3DColor*) override {
        return 0;
    }
    NBXError AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface*, u32, i32) override {
        return 0;
    }

    using S3DRenderParameterContext::ambientColour;
    using S3DRenderParameterContext::baseCenterX;
    using S3DRenderParameterContext::directionalLights;
    using S3DRenderParameterContext::environmentFlags1;
    using S3DRenderParameterContext::environmentFlags2;
    using S3DRenderParameterContext::environmentImage1;
    using S3DRenderParameterContext::environmentImage2;
    using S3DRenderParameterContext::environmentMatrix;
    using S3DRenderParameterContext::fogColour;
    using S3DRenderParameterContext::fogEnabled;
    using S3DRenderParameterContext::fogFar;
    using S3DRenderParameterContext::fogNear;
    using S3DRenderParameterContext::offsetBorderCoefficients;
    using S3DRenderParameterContext::offsetBorderColour;
    using S3DRenderParameterContext::parallax;
    using S3DRenderParameterContext::pointLights;
    using S3DRenderParameterContext::rayTracing;
    using S3DRenderParameterContext::shadowMaps;
    using S3DRenderParameterContext::stereoImages;
    using S3DRenderParameterContext::stereoPairSet;
    using S3DRenderParameterContext::stereoZBuffers;
    using S3DRenderParameterContext::tintLights;
    using S3DRenderParameterContext::zClipFar;
    using S3DRenderParameterContext::zClipNear;
};

}  // namespace ZerovaGL::testing
