// S3DRenderParameterContext: the common base of the real renderers. It
// keeps the whole state of a render context (target and view port, the one
// transformation stack of 2-D paint and 3-D matrix transformations,
// projection screen, camera, parallax, clip range, lights, shadow maps,
// fog, shading, ray tracing, environment mapping, owned objects) and the
// mathematics on it; drawing, mesh submission and the capacity query are
// the renderers'. Renderers read and write the state directly.
#pragma once

#include <cstddef>

#include "render3d/render_context_interface.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

struct S3DShadowMapEntry {
    i32 id = 0;  // the index field of the light entry that casts it
    ZGLImageObject* image = nullptr;
    ZGLImageObject* depth = nullptr;
    S3DShadowView view = {};
};

// Transformation entries come from the library heap through a replaceable
// routine, so that tests can refuse them; it must return library-heap
// blocks or null.
using S3DTransformEntryAllocator = void* (*)(std::size_t bytes);
// Installs the routine (null: the library heap) and returns the previous one.
S3DTransformEntryAllocator s3dSetTransformEntryAllocator(S3DTransformEntryAllocator allocator);

class S3DRenderParameterContext : public S3DRenderContextInterface {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // One element of the transformation stack and of the free list.
    struct TransformEntry {
        TransformEntry* next = nullptr;
        ZGLAffine affine = {1, 0, 0, 1, 0, 0};
        S3DMatrix matrix = S3DMatrix::Identity();
        S3DVector translation = {0, 0, 0};
        S3DColor colour = {0xFFFFFF, 0};
        u32 transparency = 0;  // 0 opaque .. 256 invisible
    };

    S3DRenderParameterContext() = default;
    // Frees the stack and free list, deletes the owned objects.
    ~S3DRenderParameterContext() override;

    ZGLImageObject* GetTargetImage() override { return targetImage; }
    ZGLImageObject* GetTargetZBuffer() override { return targetZBuffer; }
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;
    // The view port is the image's area cut by `view`; without an image
    // `view` itself; without both it stays.
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;

    // Operations that need a new stack entry answer 1 and leave the stack
    // as it was when none can be allocated.
    [[nodiscard]] NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) override;
    // Stores the transparency unchanged (a value above 256 counts as 256
    // wherever it is composed).
    [[nodiscard]] NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError CurrentAffine(ZGLAffine* out) override;
    i32 CurrentTransparency() override;
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;
    void SetPaintFlags(u64 flags) override { paintFlags = flags; }
    u64 GetPaintFlags() override { return paintFlags; }
    // Two triangles per cell through DrawImage; 3 without an image.
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                    u32 rows, const ZGLPaintParameter* param, ZGLImageObject* image,
                                    const Rect* sourceClip) override;

    [[nodiscard]] NBXError AddMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError SetMatrixTransformation(const S3DMatrix* m, const S3DVector* t,
                                                   const S3DColor* colour,
                                                   u32 transparency) override;
    [[nodiscard]] NBXError GetMatrixTransformation(S3DMatrix* m, S3DVector* t, S3DColor* colour,
                                                   u32* transparency) override;
    [[nodiscard]] NBXError SetTaggedData(const char16_t*, u32, const void*, u32) override {
        return 1;
    }
    void AddOwnedObject(NBXObject* object) override;

    [[nodiscard]] NBXError SetShaderTextures(ZGLImageObject* const* images, u32 count) override;
    ZGLImageObject* const* GetShaderTextures(u32* count) override;
    [[nodiscard]] NBXError SetCustomShader(NBXObject*) override { return 1; }
    NBXObject* GetCustomShader() override { return nullptr; }
    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    [[nodiscard]] NBXError GetProjectionScreen(S3DProjectionScreen* screen, double* scale) override;
    bool GetPerspectiveMatrix(float out[16]) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void GetCamera(S3DMatrix* rotation, S3DVector* position) override;
    void SetParallax(double x, double y, double z) override;
    double GetParallax() override { return parallax.x; }
    void SetZClipRange(double nearZ, double farZ) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override { fogEnabled = enable; }
    void SetShadingFlag(u64 flags) override { shadingFlags = flags; }
    u64 GetShadingFlag() override { return shadingFlags; }
    void SetRayTracingParameter(const S3DRayTracingParameter* parameter) override;
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    // Stores the inverse of the rotation part; the stored last column stays.
    void SetEnvironmentMappingMatrix(const float m[12]) override;
    void SetOffsetBorderColor(u32 colour) override { offsetBorderColour = colour; }
    void SetOffsetBorderCoefficient(float a, float b) override;
    i32 CurrentParallaxView() override { return parallaxView; }
    [[nodiscard]] NBXError SelectParallaxView(i32 view) override;
    [[nodiscard]] NBXError SetRenderingBufferSize(i32) override { return 0; }
    [[nodiscard]] NBXError Begin3DRenderer(u64) override { return 0; }
    [[nodiscard]] NBXError End3DRenderer(u64) override { return Flush(); }
    NBXObject* GetRenderDevice(u32, u32) override { return nullptr; }

    // The source triangle of the image drawn onto the destination triangle
    // (three (x, y) pairs each) through DrawImage.
    [[nodiscard]] virtual NBXError DrawImageTriangle(const float dst[6], const float src[6],
                                                     const ZGLPaintParameter* param,
                                                     ZGLImageObject* image);

    // The outline (x, y), (x + w, y), (x + w, y + h), (x, y + h) that
    // rectangle fills draw as a polygon.
    static void RectangleOutline(i32 x, i32 y, i32 width, i32 height, float out[8]) {
        const float l = static_cast<float>(x), t = static_cast<float>(y);
        const float r = static_cast<float>(static_cast<double>(x) + width);
        const float b = static_cast<float>(static_cast<double>(y) + height);
        const float corners[8] = {l, t, r, t, r, b, l, b};
        for (int i = 0; i < 8; ++i)
            out[i] = corners[i];
    }

    // Hands the whole 3-D state to another context through its interface.
    void CopyParametersTo(S3DRenderContextInterface* target);
    // The top's colour ({0xFFFFFF, 0} for an empty stack); true when it is
    // not the identity.
    bool GetCurrentColor(S3DColor* out) const;
    // A transparency composed onto the top's.
    u32 ComposeTransparency(u32 transparency) const;

    // View point = R x + t for a model point x, with the eye of the current
    // parallax view.
    void GetViewTransformation(S3DMatrix* rotation, S3DVector* translation) const;
    // Sets the camera (and with a screen shift the screen) of parallax view
    // 0 or 1 on another context.
    void ApplyParallaxView(S3DRenderContextInterface* target, i32 view) const;
    // Makes the target's transformation put 2-D paint coordinates onto the
    // projection screen plane (flags 0x2 or 0x4: at depth z).
    void SetScreenTransformationOn(S3DRenderBufferInterface* target, double z, u32 flags) const;
    // The top's paint affine (identity and false for an empty stack); true
    // when it does more than translate.
    bool GetPaintAffine(ZGLAffine* out) const;

protected:
    // A fresh entry from the free list or the heap; null when none can be
    // allocated.
    TransformEntry* TakeEntry();
    static void DeleteEntry(TransformEntry* entry);
    // Renderers that keep a second stack in step with this one: `change`
    // works on this stack, then `alongside` on the other. When `change`
    // fails nothing else runs; when `alongside` fails this stack goes back
    // to what it was (a new entry to the free list). 0, or 1 for a failure.
    template <class Change, class Alongside>
    NBXError ChangeInStep(Change change, Alongside alongside);
    // The top, making one when the stack is empty; null when none can be.
    TransformEntry* TopOrNew();
    void DeleteOwnedObjects();
    // The lights as a renderer draws with them: directional, point and spot,
    // tint, then one ambient entry (brightness and attenuation 1) carrying
    // the summed ambient colour when it is not black. False when `out`
    // cannot grow; it holds what fitted.
    [[nodiscard]] bool GetLightList(SSystem::SArray<S3DLightEntry>& out) const;

    ZGLImageObject* targetImage = nullptr;    // not owned
    ZGLImageObject* targetZBuffer = nullptr;  // not owned
    Rect viewPort;
    bool stereoPairSet = false;
    ZGLImageObject* stereoImages[2] = {};    // target of parallax view 0 and 1
    ZGLImageObject* stereoZBuffers[2] = {};  //
    SSystem::SArray<ZGLImageObject*> shaderTextures;
    TransformEntry* transformTop = nullptr;
    TransformEntry* freeEntries = nullptr;
    u64 paintFlags = 16;
    S3DProjectionScreen screen;
    double screenScale = 1.0;
    float baseCenterX = 320.0f;
    S3DMatrix cameraRotation = S3DMatrix::Identity();
    S3DVector cameraPosition = {0, 0, 0};
    S3DVector parallax = {0.0, 1.0, 0.0};
    double zClipNear = 10.0;
    double zClipFar = 100000.0;
    SSystem::SArray<S3DLightEntry> directionalLights;
    SSystem::SArray<S3DLightEntry> pointLights;  // point and spot
    SSystem::SArray<S3DLightEntry> tintLights;
    u32 ambientColour = 0;
    SSystem::SArray<S3DShadowMapEntry> shadowMaps;
    bool fogEnabled = false;
    u32 fogColour = 0;
    // Start at the clip range, so no reader meets an unset value.
    double fogNear = 10.0;
    double fogFar = 100000.0;
    u64 shadingFlags = 0x402;
    S3DRayTracingParameter rayTracing;
    ZGLImageObject* environmentImage1 = nullptr;
    u32 environmentFlags1 = 0;
    float environmentMatrix[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    ZGLImageObject* environmentImage2 = nullptr;
    u32 environmentFlags2 = 0x103;
    u32 offsetBorderColour = 0;
    float offsetBorderCoefficients[2] = {0.0f, 1.0f};
    i32 parallaxView = -1;
    SSystem::SArray<NBXObject*> ownedObjects;
};

template <class Change, class Alongside>
NBXError S3DRenderParameterContext::ChangeInStep(Change change, Alongside alongside) {
    TransformEntry* const top = transformTop;
    const TransformEntry saved = top ? *top : TransformEntry();
    if (change() != 0)
        return 1;
    if (alongside() == 0)
        return 0;
    if (transformTop != top)
        (void)S3DRenderParameterContext::PopTransformation();
    else if (top)
        *top = saved;
    return 1;
}

}  // namespace ZerovaGL
