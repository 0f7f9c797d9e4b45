// S3DSoftwareBufferedRenderer: the render context of type 2. It records 3-D
// submissions like every buffered context and replays them, sorted, into
// the software renderer it holds; 2-D drawing goes straight to that inner
// renderer (after replaying a pending clear, so the clear and the 3-D
// content end up below it). Every setting that affects drawing is kept
// here and passed on to the inner renderer.
#pragma once

#include "render3d/render_buffered_context.h"
#include "render3d/software/software_renderer.h"

namespace ZerovaGL {

class S3DSoftwareBufferedRenderer : public S3DRenderBufferedContext {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    S3DSoftwareBufferedRenderer() = default;
    ~S3DSoftwareBufferedRenderer() override = default;

    S3DSoftwareRenderer& GetInnerRenderer() { return inner; }

    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    // Replays what is recorded, finishes the inner renderer and detaches both.
    [[nodiscard]] NBXError DetachTargetImage() override;
    void SetPaintFlags(u64 flags) override;
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* image,
                                     const Rect* sourceClip) override;
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                    u32 rows, const ZGLPaintParameter* param, ZGLImageObject* image,
                                    const Rect* sourceClip) override;
    // Closes the sort batch, replays everything recorded and flushes.
    [[nodiscard]] NBXError Flush() override;
    // Replays without closing the batch: the last batch in submission order.
    [[nodiscard]] NBXError Finish() override;

    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void SetParallax(double x, double y, double z) override;
    void SetZClipRange(double nearZ, double farZ) override;
    // The inner renderer's only.
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void SetShadingFlag(u64 flags) override;
    void SetRayTracingParameter(const S3DRayTracingParameter* parameter) override;
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    void SetEnvironmentMappingMatrix(const float m[12]) override;
    void SetOffsetBorderColor(u32 colour) override;
    void SetOffsetBorderCoefficient(float a, float b) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    [[nodiscard]] NBXError SetRenderingBufferSize(i32 size) override;
    // The inner renderer needs the bracket for its lights.
    [[nodiscard]] NBXError Begin3DRenderer(u64 flags) override;
    [[nodiscard]] NBXError End3DRenderer(u64 flags) override;
    NBXObject* GetRenderDevice(u32 flags, u32 option) override;

private:
    // Replays and clears the recording when there is any.
    NBXError ReplayPending();
    // A pending clear replayed, and the paint transformation handed over.
    void PrepareDirectDrawing();

    S3DSoftwareRenderer inner;
    bool clearPending = false;
};

// The maker the factory uses for type 2.
S3DRenderContextInterface* MakeSoftwareBufferedRenderer();

}  // namespace ZerovaGL
