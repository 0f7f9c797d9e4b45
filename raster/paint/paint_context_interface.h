// ZGLPaintContextInterface: the one interface through which every 2-D
// drawing surface is driven (the software paint buffer, the paint context
// the scripts and sprites create, and the 3-D render contexts). The virtual
// operations are in the order the script natives PaintContext_<name> call
// them; a class that implements the interface keeps that order.
//
// Results are NBXError codes: 0 success, 1 failure, 3 invalid parameter.
// Points are (x, y) float pairs; rectangles {x, y, width, height}.
#pragma once

#include "base/types.h"
#include "graphics/paint/paint_parameter.h"
#include "pixel/image_buffer.h"
#include "raster/paint/paint_flags.h"
#include "runtime/object/object.h"

namespace ZerovaGL {

class ZGLImageObject;

class ZGLPaintContextInterface : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    ZGLPaintContextInterface() = default;
    ~ZGLPaintContextInterface() override = default;

    // The attached target and z-buffer (borrowed; null when none).
    virtual ZGLImageObject* GetTargetImage() = 0;
    virtual ZGLImageObject* GetTargetZBuffer() = 0;
    [[nodiscard]] virtual NBXError GetViewPort(Rect* out) = 0;
    // 0; 1 for an empty view or a target that cannot be locked; 3 without
    // a target. `zbuffer` and `view` may be null.
    [[nodiscard]] virtual NBXError AttachTargetImage(ZGLImageObject* target,
                                                     ZGLImageObject* zbuffer, const Rect* view) = 0;
    [[nodiscard]] virtual NBXError DetachTargetImage() = 0;

    // The transformation stack: each element an affine and a transparency
    // (0 opaque .. 256 invisible; larger values, negative ones included as
    // unsigned numbers, count as 256).
    [[nodiscard]] virtual NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) = 0;
    [[nodiscard]] virtual NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) = 0;
    // 1 (identity written) when the stack is empty.
    [[nodiscard]] virtual NBXError CurrentAffine(ZGLAffine* out) = 0;
    virtual i32 CurrentTransparency() = 0;
    [[nodiscard]] virtual NBXError PushTransformation() = 0;
    // 1 when the stack is empty.
    [[nodiscard]] virtual NBXError PopTransformation() = 0;
    [[nodiscard]] virtual NBXError ResetTransformation() = 0;

    virtual void SetPaintFlags(u64 flags) = 0;
    virtual u64 GetPaintFlags() = 0;

    [[nodiscard]] virtual NBXError FillClearTarget(u32 argb, u64 flags) = 0;
    [[nodiscard]] virtual NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                 double z, i32 flags) = 0;
    // 3 for fewer than 3 points.
    [[nodiscard]] virtual NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                               i32 flags) = 0;
    [[nodiscard]] virtual NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                             const Rect* sourceClip) = 0;
    // Meshes of (meshWidth + 1) x (meshHeight + 1) points, rows in turn;
    // `srcMesh` null spreads the source rectangle evenly.
    [[nodiscard]] virtual NBXError DrawMesh(const float* dstMesh, const float* srcMesh,
                                            u32 meshWidth, u32 meshHeight,
                                            const ZGLPaintParameter* param, ZGLImageObject* source,
                                            const Rect* sourceClip) = 0;
    [[nodiscard]] virtual NBXError Flush() = 0;
    [[nodiscard]] virtual NBXError Finish() = 0;
};

}  // namespace ZerovaGL

// The operations above declared as overrides, by group, for the classes that
// implement them all by passing them on (each operation's rules are the
// interface's). ZGL_PAINT_CONTEXT_OVERRIDES() declares every one.
#define ZGL_PAINT_TARGET_OVERRIDES()                                                          \
    ZGLImageObject* GetTargetImage() override;                                                \
    ZGLImageObject* GetTargetZBuffer() override;                                              \
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;                                   \
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer, \
                                             const Rect* view) override;                      \
    [[nodiscard]] NBXError DetachTargetImage() override;

#define ZGL_PAINT_STATE_OVERRIDES()                                                               \
    [[nodiscard]] NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) override; \
    [[nodiscard]] NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) override; \
    [[nodiscard]] NBXError PushTransformation() override;                                         \
    [[nodiscard]] NBXError PopTransformation() override;                                          \
    [[nodiscard]] NBXError ResetTransformation() override;                                        \
    void SetPaintFlags(u64 flags) override;                                                       \
    u64 GetPaintFlags() override;

#define ZGL_PAINT_QUERY_OVERRIDES()                                \
    [[nodiscard]] NBXError CurrentAffine(ZGLAffine* out) override; \
    i32 CurrentTransparency() override;

#define ZGL_PAINT_DRAWING_OVERRIDES()                                                             \
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;                         \
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z, \
                                         i32 flags) override;                                     \
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,        \
                                       i32 flags) override;                                       \
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,      \
                                     const Rect* sourceClip) override;                            \
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,    \
                                    u32 meshHeight, const ZGLPaintParameter* param,               \
                                    ZGLImageObject* source, const Rect* sourceClip) override;     \
    [[nodiscard]] NBXError Flush() override;                                                      \
    [[nodiscard]] NBXError Finish() override;

#define ZGL_PAINT_CONTEXT_OVERRIDES() \
    ZGL_PAINT_TARGET_OVERRIDES()      \
    ZGL_PAINT_STATE_OVERRIDES()       \
    ZGL_PAINT_QUERY_OVERRIDES()       \
    ZGL_PAINT_DRAWING_OVERRIDES()
