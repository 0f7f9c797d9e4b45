// S3DSoftwareRenderer: the render context that draws 3-D meshes into a
// system-memory image with the CPU, and at the same time a full 2-D paint
// buffer. Triangle lists are turned into camera space, lit per vertex by
// the embedded shader, queued as jobs and drawn row by row by the
// submitting thread together with stock threads (the render worker count).
//
// Drawing order: jobs in submission order, the triangles of a job in
// order; a triangle's rows are shared between the threads, and the next
// triangle starts only when every row of the previous one is written, so
// any worker count gives the same pixels. Each submission is drawn before
// the call returns.
//
// The target must be 32-bit pixels for 3-D drawing and the z-buffer one
// float per pixel (camera-space depth; the smaller is nearer).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "raster/buffer/paint_buffer.h"
#include "render3d/mesh_generators.h"
#include "render3d/render_parameter_context.h"
#include "render3d/shading/rendering_shader.h"
#include "render3d/software/triangle_pipeline.h"
#include "runtime/memory/stack_buffer.h"
#include "runtime/thread/sync.h"

namespace ZerovaGL {

class S3DSoftwareRenderer : public S3DRenderParameterContext, public ZGLPaintBuffer {
public:
    static const NBXClassInfo classInfo;
    const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
    const char* GetClassName() const override { return classInfo.className; }
    // Its own record, the parameter context's and the paint buffer's.
    bool IsKindOf(const NBXClassInfo* record) const override;
    // The object for its own and the parameter context's records, then the
    // render-context rule, then the paint buffer's (its sub-object).
    void* DynamicCast(const NBXClassInfo* record) override;
    void OnLastReferenceReleased() override {}
    using S3DRenderParameterContext::operator new;
    using S3DRenderParameterContext::operator delete;

    // One thread's row state.
    struct JobContext {
        S3DSoftwareSpanContext span;
        std::atomic<bool> busy{false};
        SSystem::SSignalEvent done;  // set when its worker leaves
        S3DSoftwareRenderer* owner = nullptr;
    };

    S3DSoftwareRenderer();
    ~S3DSoftwareRenderer() override;

    // Paint-context operations: both bases see each.
    ZGLImageObject* GetTargetImage() override { return S3DRenderParameterContext::targetImage; }
    ZGLImageObject* GetTargetZBuffer() override { return S3DRenderParameterContext::targetZBuffer; }
    [[nodiscard]] NBXError GetViewPort(Rect* out) override;
    // The paint buffer's result; job contexts follow the render worker
    // count and the target's width.
    [[nodiscard]] NBXError AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                             const Rect* view) override;
    [[nodiscard]] NBXError DetachTargetImage() override;
    [[nodiscard]] NBXError AddTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError SetTransformation(const ZGLAffine* affine, u32 transparency) override;
    [[nodiscard]] NBXError CurrentAffine(ZGLAffine* out) override;
    i32 CurrentTransparency() override;
    // Pop answers 1 when the 3-D stack is empty.
    [[nodiscard]] NBXError PushTransformation() override;
    [[nodiscard]] NBXError PopTransformation() override;
    [[nodiscard]] NBXError ResetTransformation() override;
    void SetPaintFlags(u64 flags) override;
    u64 GetPaintFlags() override { return S3DRenderParameterContext::paintFlags; }
    [[nodiscard]] NBXError FillClearTarget(u32 argb, u64 flags) override;
    [[nodiscard]] NBXError FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                         i32 flags) override;
    [[nodiscard]] NBXError FillPolygon(const float* points, u32 count, u32 argb, double z,
                                       i32 flags) override;
    [[nodiscard]] NBXError DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                     const Rect* sourceClip) override;
    [[nodiscard]] NBXError DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                    u32 rows, const ZGLPaintParameter* param, ZGLImageObject* image,
                                    const Rect* sourceClip) override;
    [[nodiscard]] NBXError DrawImageTriangle(const float dst[6], const float src[6],
                                             const ZGLPaintParameter* param,
                                             ZGLImageObject* image) override;
    [[nodiscard]] NBXError Flush() override;
    // Waits for the workers; resets the job arena once nothing is pending.
    [[nodiscard]] NBXError Finish() override;

    // 3-D state.
    void SetCamera(const S3DMatrix* rotation, const S3DVector* position) override;
    void SetLightEntries(const S3DLightEntry* entries, u32 count) override;
    // Fog with end = start is a step at start.
    void SetFog(u32 colour, double nearZ, double farZ) override;
    void EnableFog(bool enable) override;
    void GetRenderingCapacity(S3DRenderingCapacity* out) override;
    // Job arena page: n x 56 bytes rounded up to 16, at least 256.
    [[nodiscard]] NBXError SetRenderingBufferSize(i32 size) override;
    [[nodiscard]] NBXError Begin3DRenderer(u64 flags) override;
    [[nodiscard]] NBXError End3DRenderer(u64 flags) override;

    // Buffer sub-object.
    [[nodiscard]] NBXError SetTaggedData(const char16_t*, u32, const void*, u32) override {
        return 1;
    }
    // 0 when queued and drawn; 1 for missing arrays, no 32-bit target or
    // no memory. Triangles naming a vertex at or past the count are skipped.
    [[nodiscard]] NBXError AddIndexedTriangleList(S3DMaterial* material, u32 flags,
                                                  u32 triangleCount, u32 vertexCount,
                                                  const float* positions, const float* normals,
                                                  const float* uvs, const S3DColor* colours,
                                                  const u32* indices) override;
    [[nodiscard]] NBXError AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                            const float* positions, const float* normals,
                                            const float* uvs, const S3DColor* colours) override;
    // The source replays its meshes into this renderer; 3 without one.
    [[nodiscard]] NBXError AddVertexBuffer(S3DMaterial* material, u32 flags,
                                           S3DVertexBufferInterface* source, u32 first,
                                           i32 end) override;

    // For tests and derived renderers.
    u32 GetJobContextCount() const { return static_cast<u32>(contexts.size()); }
    u32 GetJobArenaPageSize() const { return jobArena.GetPageSize(); }
    const S3DRenderingShader& GetShader() const { return shader; }

private:
    // The camera-space lights rebuilt and handed to the shader.
    void RebuildLights();
    // Unlocks the texture the pipeline holds.
    void ReleaseTexture();
    // Sets the stopping flag and waits until every worker has left.
    void WaitForWorkers();
    // The raster target of the attached image (false without a 32-bit one).
    bool RasterTarget(S3DSoftwareRasterTarget* out);
    // Draws every queued job; the submitting thread with context 0.
    void Dispatch();
    // Under the job lock: starts the queue's next job; false when empty.
    bool StartNextJob();
    // Under the job lock: the next triangle with rows into the record.
    bool SetupNext(S3DSoftwareTriangleSetup& record);
    // Under the job lock, once the current record is drained and no thread
    // draws it: moves on to the other record or ends the job. False when
    // a thread still draws a row of it.
    bool Advance();
    // Draws rows of the current record with the context (lock held on
    // entry and exit; released while drawing). False when it had none.
    // Helpers (worker threads) join only triangles worth sharing.
    bool DrawRows(S3DSoftwareSpanContext& span, bool helper);
    // Under the job lock: whether the current record is one for helpers.
    void UpdateHelpWanted();
    // Hands idle job contexts to stock threads (lock held).
    void StartWorkers();
    static void WorkerEntry(void* context);
    void WorkerLoop(JobContext& context);

    bool in3D = false;
    S3DRenderingShader shader;
    SSystem::SCriticalSection jobLock;
    SSystem::SSignalEvent workEvent;
    SSystem::SStackBuffer jobArena;
    SSystem::SArray<S3DLightEntry> cameraLights;
    SSystem::SArray<S3DVector4F> normalWork;
    SSystem::SArray<u32> stripIndexWork;
    S3DSoftwareJob* queueHead = nullptr;
    S3DSoftwareJob* queueTail = nullptr;
    u32 pendingJobs = 0;
    S3DSoftwareJob* currentJob = nullptr;
    S3DSoftwareTriangleSetup records[2];
    u32 currentRecord = 0;
    i32 recordPixels[2] = {};  // pixels of each record's triangle
    std::atomic<bool> helpWanted{false};
    u32 nextTriangle = 0;
    S3DSoftwarePixelPipeline pipeline;
    S3DSoftwareTextureLock texture;
    S3DSoftwareRasterTarget raster;
    std::vector<std::unique_ptr<JobContext>> contexts;
    std::atomic<bool> stopping{false};
    std::atomic<i32> busyWorkers{0};
    SSystem::SSignalEvent workersDone;
};

}  // namespace ZerovaGL
