// S3DRenderContext: a render context that passes every operation on to an
// inner render context, unwrapping the images that go in (GetImageObject)
// and wrapping those that come out. Windows and sprites keep one in front
// of a renderer that may change. A context without an inner context (its
// allocation failed) answers 1, or null and 0 for queries.
//
// S3DHybridRenderContext: a forwarding context over the standard context
// and an optional second renderer for 2-D painting. Outside a
// Begin3DRenderer / End3DRenderer bracket painting goes to the second
// renderer, inside it to the standard context; the target moves between
// them at both edges. Targets whose buffers carry flag 0x100 stay with the
// standard context.
#pragma once

#include "graphics/object/image_holder.h"
#include "render3d/render_context_interface.h"

namespace ZerovaGL {

class S3DRenderContext : public S3DRenderContextInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own record and the interface's rule, else the inner context's.
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Over a new standard context (the installed maker), owned.
    S3DRenderContext();
    S3DRenderContext(S3DRenderContextInterface* inner, bool ownsInner);
    ~S3DRenderContext() override;

    S3DRenderContextInterface* GetInnerContext() const { return inner; }

    ZGL_PAINT_CONTEXT_OVERRIDES()

    [[nodiscard]] NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                   u32* transparency) override;
    [[nodiscard]] NBXError SetTaggedData(const char16_t* name, u32 type, const void* values,
                                         u32 count) override;
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    [[nodiscard]] NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first,
                                           i32 end) override;
    // Without an inner context the object is deleted at once.
    void AddOwnedObject(NBXObject* object) override;

    [[nodiscard]] NBXError SetShaderTextures(ZGLImageObject* const* images, u32 count) override;
    ZGLImageObject* const* GetShaderTextures(u32* count) override;
    [[nodiscard]] NBXError SetCustomShader(NBXObject* shader) override;
    NBXObject* GetCustomShader() override;
    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    [[nodiscard]] NBXError GetProjectionScreen(S3DProjectionScreen* screen, double* scale) override;
    bool GetPerspectiveMatrix(float out[16]) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void GetCamera(S3DMatrix* rotation, S3DVector* position) override;
    bool IsSphereVisible(const S3DVector* centre, double radius) override;
    void SetParallax(double x, double y, double z) override;
    double GetParallax() override;
    void SetZClipRange(double nearZ, double farZ) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void SetShadingFlag(u64 flags) override;
    u64 GetShadingFlag() override;
    void SetRayTracingParameter(const S3DRayTracingParameter* parameter) override;
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    void SetEnvironmentMappingMatrix(const float m[12]) override;
    void SetOffsetBorderColor(u32 colour) override;
    void SetOffsetBorderCoefficient(float a, float b) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    i32 CurrentParallaxView() override;
    [[nodiscard]] NBXError SelectParallaxView(i32 view) override;
    [[nodiscard]] NBXError SetRenderingBufferSize(i32 size) override;
    [[nodiscard]] NBXError Begin3DRenderer(u64 flags) override;
    [[nodiscard]] NBXError End3DRenderer(u64 flags) override;
    NBXObject* GetRenderDevice(u32 flags, u32 option) override;

protected:
    // The native image behind `image` (null stays null); a failure is
    // written to the debug output with `message` and gives null.
    static ZGLImageObject* Unwrap(ZGLImageObject* image, const char* message);
    // `image` in `wrapper` without ownership; null for null.
    static ZGLImageObject* Wrapped(ZGLImage& wrapper, ZGLImageObject* image);

    S3DRenderContextInterface* inner = nullptr;
    bool ownsInner = false;
    ZGLImage targetWrapper;
    ZGLImage zbufferWrapper;
    ZGLImageObject* attachedTarget = nullptr;   // not owned
    ZGLImageObject* attachedZBuffer = nullptr;  // not owned
};

class S3DHybridRenderContext : public S3DRenderContext {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Over a new standard context; no second renderer.
    S3DHybridRenderContext() = default;
    ~S3DHybridRenderContext() override;

    // Installs the 2-D renderer, which the context owns from now on (a
    // previous one is deleted); null removes it.
    void SetSecondRenderer(S3DRenderContextInterface* renderer);
    S3DRenderContextInterface* GetSecondRenderer() const { return second; }

    ZGL_PAINT_TARGET_OVERRIDES()
    ZGL_PAINT_STATE_OVERRIDES()
    ZGL_PAINT_DRAWING_OVERRIDES()
    [[nodiscard]] NBXError Begin3DRenderer(u64 flags) override;
    [[nodiscard]] NBXError End3DRenderer(u64 flags) override;

private:
    // The renderer painting goes to now: the second one outside the 3-D
    // bracket (unless the target is a standard target), else the inner.
    bool RoutedToSecond() const { return second && !phase3D && !standardTarget; }
    S3DRenderContextInterface* Routed() const { return RoutedToSecond() ? second : inner; }

    bool phase3D = false;
    bool standardTarget = false;
    bool rectSet = false;
    S3DRenderContextInterface* second = nullptr;  // owned
    Rect rect;
};

}  // namespace ZerovaGL
