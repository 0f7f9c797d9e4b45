// ZGLRenderPolygonInterface: the render context that draws with the
// software polygon device. 2-D paint goes straight to the device's 2-D
// part; meshes are collected in the threaded render queue (which has a
// device of its own) and drawn at Flush. The device is given at
// construction; ZGLStandardRenderContext owns one.
//
// Mesh submission checks every index against the vertex count: a list
// with an index out of range is refused whole (1) and nothing of it is
// drawn.
#pragma once

#include "raster/e3d_device.h"
#include "raster/queue/render_polygon.h"
#include "render3d/render_parameter_context.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

class S3DMaterialE3DSurfaceAttribute;

class ZGLRenderPolygonInterface : public S3DRenderParameterContext {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    bool IsKindOf(const NBXClassInfo* record) const override;
    void* DynamicCast(const NBXClassInfo* record) override;

    // Over a device (null: a context that draws nothing); with `ownsDevice`
    // the context destroys it.
    explicit ZGLRenderPolygonInterface(E3DPolygonDevice* device, bool ownsDevice = false);
    ~ZGLRenderPolygonInterface() override;
    ZGLRenderPolygonInterface(const ZGLRenderPolygonInterface&) = delete;
    ZGLRenderPolygonInterface& operator=(const ZGLRenderPolygonInterface&) = delete;

    // ---- paint context ----
    // The 2-D part's clip rectangle; 1 without a target.
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;
    // Locks the target (and depth image) for the frame and attaches them
    // to both devices; an image that cannot be locked is not attached.
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    // Unlocks the images (for writing when they were drawn on).
    [[nodiscard]] NBXError DetachTargetImage() override;
    void SetPaintFlags(u64 flags) override;
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* sourceClip) override;
    // Draws the collected meshes and tells the images what was written.
    [[nodiscard]] NBXError Flush() override;
    [[nodiscard]] NBXError Finish() override { return Flush(); }

    // ---- 3-D state reaching the devices ----
    [[nodiscard]] NBXError SetProjectionScreen(const S3DProjectionScreen* screen,
                                               double scale) override;
    void SetZClipRange(double nearZ, double farZ) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    [[nodiscard]] NBXError SetShadowMap(i32 id, ZGLImageObject* image, const S3DShadowView* view,
                                        ZGLImageObject* depth) override;
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    // Image 1 (flags without 0x100) is the environment image of materials
    // with flag 0x4000, looked up in view space.
    void SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) override;
    void SetShadingFlag(u64 flags) override;
    void SetRayTracingParameter(const S3DRayTracingParameter* parameter) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;

    // ---- mesh submission ----
    [[nodiscard]] NBXError PopTransformation() override;
    // 3 without positions or indices; 1 for an index not below the vertex
    // count, a target not attached or no memory (nothing is submitted).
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

    // The faces of a strip of `triangleCount` triangles as index triples,
    // the winding alternating: (i, i + 1 + (i & 1), i + 2 - (i & 1)).
    static void StripFace(u32 i, u32 out[3]) {
        out[0] = i;
        out[1] = i + 1 + (i & 1);
        out[2] = i + 2 - (i & 1);
    }

    E3DRenderPolygon& GetQueue() { return queue; }
    E3DPolygonDevice* GetDevice() const { return device; }
    // True when meshes wait for the next Flush.
    bool HasPending3D() const { return pending3D != 0; }

protected:
    // Hands the device to the context: projection, flags read back, the
    // queue attached to a target the device already has.
    void AttachDevice(E3DPolygonDevice* polygonDevice);

    E3DRenderPolygon queue;
    E3DPolygonDevice* device = nullptr;
    bool ownsDevice = false;
    E3DImageDevice* imageDevice = nullptr;
    const E3DImageDescriptor* targetDescriptor = nullptr;
    const E3DImageDescriptor* depthDescriptor = nullptr;
    const ZGLRect* viewport = nullptr;
    E3DProjection projection = {};
    E3DImageDescriptor targetImageDescriptor = {};
    E3DImageDescriptor depthImageDescriptor = {};
    ZGLRect clipRect;
    u8 targetDrawn = 0;
    u8 depthDrawn = 0;
    u8 paintDrawn = 0;
    u8 paintFlagBit = 0;
    i32 pending3D = 0;

private:
    struct MeshArrays;

    // The queue's device, made when it has none; null when none can be.
    E3DPolygonDevice* QueueDevice();
    void UpdateDeviceFlags();
    // Attaches both devices to the target in force with the projection.
    void ReattachDevices();
    void RebuildLights();
    // Gives both devices the environment image with their view.
    void ApplyEnvironment();
    // What attaching a target clears on the devices: lights and view words.
    void RestoreDeviceState();
    // Unlocks and forgets the locked images.
    void ReleaseTargets();
    // The colour faded by the transparency of the top of the stack.
    u32 ModulateColour(u32 argb) const;
    // 1 when neither the high paint flags nor 0x88000000 of `flags` are set.
    u32 BlendMode(u32 flags) const;
    // Runs the prepared fill; the step results as FillRectangle reports them.
    NBXError ExecuteFill(i32 prepared, i32 flags);
    NBXError SubmitMesh(S3DMaterial* material, u32 triangleCount, u32 vertexCount,
                        const float* positions, const float* normals, const float* uvs,
                        const S3DColor* colours, const u32* indices);
    NBXError SubmitSide(const MeshArrays& mesh, const E3DSurfaceMaterial* record, bool backSide);

    ZGLImageObject* lockedTarget = nullptr;
    ZGLImageObject* lockedDepth = nullptr;
    SSystem::SArray<float> floatPoints;
    SSystem::SArray<E3DPoint> integerPoints;
    SSystem::SArray<E3DLightEntry> lightEntries;
    SSystem::SArray<E3DProjectedTexture*> projectedTextures;
};

}  // namespace ZerovaGL
