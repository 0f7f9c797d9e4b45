// S3DRenderContextInterface: a 2-D paint context widened by projection,
// camera, stereo parallax, lights, shadow maps, fog, shading and
// environment mapping. A render context is two sub-objects: this interface
// first and S3DRenderBufferInterface second; DynamicCast with the buffer
// record gives the second.
//
// Transformation-stack operations and Flush have one implementation for
// both sub-objects, so a context overrides each once.
#pragma once

#include "base/types.h"
#include "graphics/math/math3d.h"
#include "raster/paint/paint_context_interface.h"
#include "render3d/render_buffer_interface.h"
#include "render3d/render_records.h"

namespace ZerovaGL {

class S3DRenderContextInterface : public ZGLPaintContextInterface, public S3DRenderBufferInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // True for this record, those of the paint interface and its bases,
    // and the buffer interface's.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The object for this record and the paint interface's chain; the
    // buffer sub-object for the buffer record; else null.
    void* DynamicCast(const NBXClassInfo* record) override;
    void OnLastReferenceReleased() override {}

    S3DRenderContextInterface() = default;
    ~S3DRenderContextInterface() override = default;

    // A new render context of the type, or null (no maker installed, or
    // no memory): 2 the software buffered renderer, 3 the OpenGL buffered
    // renderer, any other the standard polygon-device context.
    static S3DRenderContextInterface* CreateContext(u32 type);

    // One implementation for both sub-objects.
    [[nodiscard]] NBXError PushTransformation() override = 0;
    [[nodiscard]] NBXError PopTransformation() override = 0;
    [[nodiscard]] NBXError ResetTransformation() override = 0;
    [[nodiscard]] NBXError Flush() override = 0;

    // The buffer sub-object.
    S3DRenderBufferInterface* GetRenderBufferInterface() { return this; }

    // Extra images for custom shaders.
    [[nodiscard]] virtual NBXError SetShaderTextures(ZGLImageObject* const* images, u32 count) = 0;
    virtual ZGLImageObject* const* GetShaderTextures(u32* count) = 0;
    // 0 accepted, 1 not supported.
    [[nodiscard]] virtual NBXError SetCustomShader(NBXObject* shader) = 0;
    virtual NBXObject* GetCustomShader() = 0;
    [[nodiscard]] virtual NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                                       double scale) = 0;
    [[nodiscard]] virtual NBXError GetProjectionScreen(S3DProjectionScreen* screen,
                                                       double* scale) = 0;
    virtual bool GetPerspectiveMatrix(float out[16]) = 0;
    virtual void SetCamera(const S3DMatrix* rotation, const S3DVector* position) = 0;
    virtual void GetCamera(S3DMatrix* rotation, S3DVector* position) = 0;
    // Whether a sphere may reach the view volume; reads the view port,
    // screen, camera and current transformation through this interface
    // only, so every context shares it.
    virtual bool IsSphereVisible(const S3DVector* centre, double radius);
    // The pixel of a point: false behind the eye or beyond `limit` times
    // the depth sideways.
    virtual bool ProjectPoint(double out[2], const S3DVector* point, double limit);
    virtual void SetParallax(double x, double y, double z) = 0;
    virtual double GetParallax() = 0;
    virtual void SetZClipRange(double nearZ, double farZ) = 0;
    virtual void SetLightEntries(const S3DLightEntry* entries, u32 count) = 0;
    [[nodiscard]] virtual NBXError SetShadowMap(i32 id, ZGLImageObject* image,
                                                const S3DShadowView* view,
                                                ZGLImageObject* depth) = 0;
    virtual void SetFog(u32 colour, double nearZ, double farZ) = 0;
    virtual void EnableFog(bool enable) = 0;
    virtual void SetShadingFlag(u64 flags) = 0;
    virtual u64 GetShadingFlag() = 0;
    virtual void SetRayTracingParameter(const S3DRayTracingParameter* parameter) = 0;
    virtual void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) = 0;
    // Three rows of four floats.
    virtual void SetEnvironmentMappingMatrix(const float m[12]) = 0;
    virtual void SetOffsetBorderColor(u32 colour) = 0;
    virtual void SetOffsetBorderCoefficient(float a, float b) = 0;
    virtual void GetRenderingCapacity(S3DRenderingCapacity* out) = 0;
    // -1 when none.
    virtual i32 CurrentParallaxView() = 0;
    [[nodiscard]] virtual NBXError SelectParallaxView(i32 view) = 0;
    [[nodiscard]] virtual NBXError SetRenderingBufferSize(i32 size) = 0;
    [[nodiscard]] virtual NBXError Begin3DRenderer(u64 flags) = 0;
    [[nodiscard]] virtual NBXError End3DRenderer(u64 flags) = 0;
    virtual NBXObject* GetRenderDevice(u32 flags, u32 option) = 0;
};

// The makers of the render contexts and render buffers that libraries
// above this one provide; each installs its own at start-up. A kind
// without a maker makes nothing (null, as a failed allocation would).
enum class S3DContextMaker : u32 {
    kStandard = 0,          // the polygon-device context
    kSoftwareBuffered = 1,  // type 2
    kOpenGLBuffered = 2,    // type 3
    kCount = 3,
};
using S3DRenderContextMakerProc = S3DRenderContextInterface* (*)();
// Installs (or with null removes) a maker; returns the one it replaces.
S3DRenderContextMakerProc SetRenderContextMaker(S3DContextMaker kind,
                                                S3DRenderContextMakerProc maker);
// The maker's new context, or null.
S3DRenderContextInterface* MakeRenderContext(S3DContextMaker kind);

}  // namespace ZerovaGL
