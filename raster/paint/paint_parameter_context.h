// ZGLPaintParameterContext: the common base of the painters. It keeps the
// target and z-buffer objects, the view port, the transformation stack and
// the context's paint flags, and draws meshes and triangles through the
// painter's DrawImage. The painter (ZGLPaintBuffer) adds the fills, the
// image drawing and the flushes.
#pragma once

#include "raster/paint/paint_context_interface.h"
#include "raster/paint/paint_transform.h"

namespace ZerovaGL {

class ZGLPaintParameterContext : public ZGLPaintContextInterface {
    NBX_DECLARE_CLASS()

public:
    ZGLPaintParameterContext() = default;
    // Frees every transformation element.
    ~ZGLPaintParameterContext() override;

    ZGLImageObject* GetTargetImage() override { return targetImage; }
    ZGLImageObject* GetTargetZBuffer() override { return targetZBuffer; }
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;
    // Stores both objects and the view port (the image's whole area cut by
    // `view`); 3 without a target, 1 when the view misses the image (the
    // empty view port stays stored).
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;

    // An element that cannot be allocated leaves the stack as it was and
    // gives 1.
    [[nodiscard]] NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError CurrentAffine(ZGLAffine* out) override;
    i32 CurrentTransparency() override;
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;

    void SetPaintFlags(u64 flags) override { paintFlags = flags; }
    u64 GetPaintFlags() override { return paintFlags; }

    // Two triangles per cell through DrawImage; 3 without a source.
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,
                                    u32 meshHeight, const ZGLPaintParameter* param,
                                    ZGLImageObject* source, const Rect* sourceClip) override;

    // The source triangle of `source` drawn onto the destination triangle
    // (three (x, y) pairs each): DrawImage's result.
    [[nodiscard]] virtual NBXError DrawImageTriangle(const float* dstTriangle,
                                                     const float* srcTriangle,
                                                     const ZGLPaintParameter* param,
                                                     ZGLImageObject* source);

    // The affine that maps the source triangle onto the destination
    // triangle (f32 arithmetic; a near-zero determinant is used as it is
    // instead of its reciprocal, so a degenerate triangle collapses).
    static ZGLAffine TriangleMapping(const float* srcTriangle, const float* dstTriangle);

protected:
    // The top of the transformation stack, or null (identity, transparency 0).
    const ZGLPaintTransform* TopTransform() const { return transformTop; }
    const Rect& ViewPort() const { return viewPort; }

    ZGLImageObject* targetImage = nullptr;    // not owned
    ZGLImageObject* targetZBuffer = nullptr;  // not owned
    Rect viewPort;
    ZGLPaintTransform* transformTop = nullptr;  // owned
    u64 paintFlags = paintSmoothStretch;

private:
    // Pushes a new element; false (stack unchanged) when it cannot be made.
    bool PushElement(const ZGLAffine& matrix, i32 transparency);
};

}  // namespace ZerovaGL
