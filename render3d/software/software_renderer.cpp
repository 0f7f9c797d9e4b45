/*
 * Draws submitted triangle lists on the CPU and hands 2-D calls to the paint buffer base.
 * AddIndexedTriangleList copies a submission into the job arena in camera space, lights it, queues
 * it and calls Dispatch, which returns only once the queue is drained. Dispatch takes a job with
 * StartNextJob, draws through DrawRows and steps between triangles with Advance; workers call the
 * same two from WorkerLoop. jobLock guards the queue, the current job and the current record, but
 * is let go while rows are drawn. A target must be attached before 3-D submissions, and only
 * Finish resets the arena.
 */
#include "render3d/software/software_renderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <thread>

#include "graphics/object/image_object.h"
#include "render3d/material.h"
#include "render3d/software/render_workers.h"
#include "runtime/thread/thread.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace ZerovaGL {

// The record links to one parent only, so the paint buffer side cannot be reached through it;
// IsKindOf and DynamicCast ask that base separately.
const NBXClassInfo S3DSoftwareRenderer::classInfo = {
    "ZerovaGL::S3DSoftwareRenderer", &S3DRenderParameterContext::classInfo, nullptr};

namespace {

// The page size the arena starts with, 128 KiB; SetRenderingBufferSize replaces it for later
// pages.
constexpr u32 kJobPageSize = 131072;
// The job arena's largest page: bigger requests get blocks of their own.
constexpr u64 kMaxJobPageSize = 1u << 24;
// Workers join a triangle of at least this many pixels: on smaller ones
// handing rows over costs more than drawing them.
constexpr i32 kHelperPixels = 2048;

// A spin-wait hint for the processor; it does nothing on builds without SSE2, so callers must not
// count on any delay.
void Pause() {
#if defined(__SSE2__) || defined(_M_X64)
    _mm_pause();
#endif
}

// Holds the job lock for a scope, and lets it go for a while inside.
class JobLockHold {
public:
    // Code inside the scope may unlock and relock the same lock, as DrawRows and Dispatch do, but
    // must hold it again when the scope ends, because the destructor unlocks unconditionally.
    explicit JobLockHold(SSystem::SCriticalSection& lock) : lock_(lock) { lock_.Lock(); }
    ~JobLockHold() { lock_.Unlock(); }
    JobLockHold(const JobLockHold&) = delete;
    JobLockHold& operator=(const JobLockHold&) = delete;

private:
    SSystem::SCriticalSection& lock_;
};

// Returns uninitialised storage for count elements, or null. The count is 64-bit so that callers
// can multiply without wrapping: 0x40000000 vertices of four floats give 0x100000000, which is
// refused here, where a 32-bit product would have become 0.
template <class T>
T* ArenaArray(SSystem::SStackBuffer& arena, u64 count) {
    if (count > (std::numeric_limits<u32>::max)())
        return nullptr;
    return static_cast<T*>(arena.Allocate(static_cast<std::size_t>(count * sizeof(T))));
}

}  // namespace

bool S3DSoftwareRenderer::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderParameterContext::IsKindOf(record) ||
           ZGLPaintBuffer::IsKindOf(record);
}

void* S3DSoftwareRenderer::DynamicCast(const NBXClassInfo* record) {
    // A void pointer carries no type, so the address must be that of the interface sub-object. The
    // step through the parameter context fixes which base the interface is reached by.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(
            static_cast<S3DRenderParameterContext*>(this));
    if (void* found = S3DRenderParameterContext::DynamicCast(record))
        return found;
    return ZGLPaintBuffer::DynamicCast(record);
}

S3DSoftwareRenderer::S3DSoftwareRenderer() {
    (void)workEvent.Create(true, false);
    (void)workersDone.Create(true, false);
    (void)jobArena.SetPageSize(kJobPageSize);
}

// The workers use both this object and their JobContext, so they must have left before the
// contexts are destroyed.
S3DSoftwareRenderer::~S3DSoftwareRenderer() {
    ReleaseTexture();
    WaitForWorkers();
    contexts.clear();
}

// ---- target and job contexts ----

NBXError S3DSoftwareRenderer::GetViewPort(Rect* out) {
    return S3DRenderParameterContext::GetViewPort(out);
}

// Workers are stopped first because the records' row buffers and the contexts' spans, which they
// draw with, are resized below. The sizing runs even when the paint buffer refuses the image, with
// negative dimensions taken as 0.
NBXError S3DSoftwareRenderer::AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                                const Rect* view) {
    ReleaseTexture();
    WaitForWorkers();
    (void)S3DRenderParameterContext::AttachTargetImage(target, zbuffer, view);
    const NBXError result = ZGLPaintBuffer::AttachTargetImage(target, zbuffer, view);
    const ZGLImageBufferInfo& info = TargetInfo();
    const i32 height = std::max(info.height, 0);
    const u32 width = static_cast<u32>(std::max(info.width, 0));
    try {
        for (S3DSoftwareTriangleSetup& record : records)
            record.SizeRows(height);
        const u32 count = S3DGetRenderWorkerCount();
        // Shrinking destroys the surplus contexts, which is possible only because no worker is
        // running. Context 0 belongs to the submitting thread, the others to workers.
        contexts.resize(count);
        for (std::unique_ptr<JobContext>& context : contexts) {
            if (!context) {
                context = std::make_unique<JobContext>();
                if (!context->done.Create(true, false))
                    return 1;
                context->owner = this;
            }
            context->span.SizeSpans(width);
        }
    } catch (const std::bad_alloc&) {
        (void)ZGLPaintBuffer::DetachTargetImage();
        return 1;
    }
    return result;
}

NBXError S3DSoftwareRenderer::DetachTargetImage() {
    ReleaseTexture();
    WaitForWorkers();
    // The parameter context's pointers and the stereo pair are cleared by hand; the paint buffer
    // detaches its own copy of the target last, and its result is the answer.
    S3DRenderParameterContext::targetImage = nullptr;
    S3DRenderParameterContext::targetZBuffer = nullptr;
    stereoPairSet = false;
    stereoImages[0] = stereoImages[1] = nullptr;
    stereoZBuffers[0] = stereoZBuffers[1] = nullptr;
    shaderTextures.RemoveAll();
    DeleteOwnedObjects();
    return ZGLPaintBuffer::DetachTargetImage();
}

// Collects what the triangle set-up and the row drawing need to know about the target. It fails
// without an attached image, with pixels that are not 32 bits in 4 bytes, or without job contexts,
// since Dispatch uses contexts[0] unchecked.
bool S3DSoftwareRenderer::RasterTarget(S3DSoftwareRasterTarget* out) {
    const ZGLImageBufferInfo& info = TargetInfo();
    if (!TargetOrigin() || info.depth != 32 || info.pitchPixel != 4 || contexts.empty())
        return false;
    out->targetBase = TargetOrigin();
    out->targetPitch = info.pitchLine;
    out->depthBase = ZBufferOrigin();
    // Without a z-buffer both the base and the pitch are zero; StartNextJob tests the base to
    // choose a pipeline without depth.
    out->depthPitch = ZBufferOrigin() ? ZBufferInfo().pitchLine : 0;
    out->clip = ViewClip();
    const Rect& vp = S3DRenderParameterContext::viewPort;
    // The projection centre is relative to the view port, so its origin is added: a view port at x
    // = 100 with a centre of 320 projects around target column 420.
    out->centerX = static_cast<float>(vp.x) + screen.centerX;
    out->centerY = static_cast<float>(vp.y) + screen.centerY;
    out->focalLength = static_cast<float>(screen.distance * screenScale);
    out->nearClip = static_cast<float>(zClipNear);
    return true;
}

// ---- 2-D operations: the paint buffer's, after the texture is let go ----

// The paint buffer's stack and the parameter context's change together or
// not at all.
NBXError S3DSoftwareRenderer::AddTransformation(const ZGLAffine* affine, u32 transparency) {
    return ChangeInStep(
        [&] { return S3DRenderParameterContext::AddTransformation(affine, transparency); },
        [&] { return ZGLPaintBuffer::AddTransformation(affine, transparency); });
}

NBXError S3DSoftwareRenderer::SetTransformation(const ZGLAffine* affine, u32 transparency) {
    return ChangeInStep(
        [&] { return S3DRenderParameterContext::SetTransformation(affine, transparency); },
        [&] { return ZGLPaintBuffer::SetTransformation(affine, transparency); });
}

// The paint buffer's affine is the one reported, while the transparency below comes from the
// parameter context. Both stacks must therefore stay level.
NBXError S3DSoftwareRenderer::CurrentAffine(ZGLAffine* out) {
    return ZGLPaintBuffer::CurrentAffine(out);
}

i32 S3DSoftwareRenderer::CurrentTransparency() {
    return S3DRenderParameterContext::CurrentTransparency();
}

NBXError S3DSoftwareRenderer::PushTransformation() {
    return ChangeInStep([&] { return S3DRenderParameterContext::PushTransformation(); },
                        [&] { return ZGLPaintBuffer::PushTransformation(); });
}

// Both stacks are popped whatever either answers; the paint buffer's result is dropped and the
// parameter context's is returned.
NBXError S3DSoftwareRenderer::PopTransformation() {
    (void)ZGLPaintBuffer::PopTransformation();
    return S3DRenderParameterContext::PopTransformation();
}

NBXError S3DSoftwareRenderer::ResetTransformation() {
    (void)ZGLPaintBuffer::ResetTransformation();
    return S3DRenderParameterContext::ResetTransformation();
}

void S3DSoftwareRenderer::SetPaintFlags(u64 flags) {
    ZGLPaintBuffer::SetPaintFlags(flags);
    S3DRenderParameterContext::SetPaintFlags(flags);
}

NBXError S3DSoftwareRenderer::FillClearTarget(u32 argb, u64 flags) {
    ReleaseTexture();
    return ZGLPaintBuffer::FillClearTarget(argb, flags);
}

NBXError S3DSoftwareRenderer::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                            i32 flags) {
    float corners[8];
    // Writes the four corners as x, y pairs, which fill the eight floats. The call to FillPolygon
    // then lets the texture go, so it is not done here.
    RectangleOutline(x, y, width, height, corners);
    return FillPolygon(corners, 4, argb, z, flags);
}

NBXError S3DSoftwareRenderer::FillPolygon(const float* points, u32 count, u32 argb, double z,
                                          i32 flags) {
    ReleaseTexture();
    return ZGLPaintBuffer::FillPolygon(points, count, argb, z, flags);
}

NBXError S3DSoftwareRenderer::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                        const Rect* sourceClip) {
    ReleaseTexture();
    return ZGLPaintBuffer::DrawImage(param, source, sourceClip);
}

NBXError S3DSoftwareRenderer::DrawMesh(const float* dstMesh, const float* srcMesh, u32 columns,
                                       u32 rows, const ZGLPaintParameter* param,
                                       ZGLImageObject* image, const Rect* sourceClip) {
    ReleaseTexture();
    return ZGLPaintBuffer::DrawMesh(dstMesh, srcMesh, columns, rows, param, image, sourceClip);
}

NBXError S3DSoftwareRenderer::DrawImageTriangle(const float dst[6], const float src[6],
                                                const ZGLPaintParameter* param,
                                                ZGLImageObject* image) {
    return ZGLPaintBuffer::DrawImageTriangle(dst, src, param, image);
}

NBXError S3DSoftwareRenderer::Flush() {
    ReleaseTexture();
    return ZGLPaintBuffer::Flush();
}

// Takes back the memory of drawn jobs. The workers are stopped first, and the queue pointers are
// cleared with the arena because they would point into memory that is about to be reused. If a job
// is still pending, the arena is left as it is.
NBXError S3DSoftwareRenderer::Finish() {
    ReleaseTexture();
    const NBXError result = ZGLPaintBuffer::Flush();
    WaitForWorkers();
    JobLockHold hold(jobLock);
    if (pendingJobs == 0) {
        queueHead = queueTail = nullptr;
        (void)jobArena.Reset();
        (void)workEvent.Reset();
    }
    return result;
}

// The texture given to S3DChoosePipeline is not released when Dispatch ends, so it can still be
// held between submissions. That is why the 2-D operations, attaching and detaching call this
// first.
void S3DSoftwareRenderer::ReleaseTexture() {
    // Only between submissions: every row has been drawn by then.
    texture.Release();
}

// ---- 3-D state ----

void S3DSoftwareRenderer::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    S3DRenderParameterContext::SetCamera(rotation, position);
    // Outside the 3-D bracket nothing needs rebuilding, because Begin3DRenderer does it with
    // whatever camera and lights are set by then.
    if (in3D)
        RebuildLights();
}

void S3DSoftwareRenderer::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    S3DRenderParameterContext::SetLightEntries(entries, count);
    if (in3D)
        RebuildLights();
}

void S3DSoftwareRenderer::SetFog(u32 colour, double nearZ, double farZ) {
    S3DRenderParameterContext::SetFog(colour, nearZ, farZ);
    shader.SetFog(colour, static_cast<float>(nearZ), static_cast<float>(farZ));
}

void S3DSoftwareRenderer::EnableFog(bool enable) {
    S3DRenderParameterContext::EnableFog(enable);
    shader.EnableFog(enable);
}

// ShadeVertices works on camera-space positions and normals, so the lights have to be brought into
// the same space whenever the camera or the light list changes.
void S3DSoftwareRenderer::RebuildLights() {
    // The ambient lights come last, as one entry: the shader sums them into
    // every vertex (an ambient light is part of the scene like any other).
    (void)GetLightList(cameraLights);  // a list that cannot grow keeps what fitted
    const S3DMatrix& r = cameraRotation;
    for (u32 i = 0; i < cameraLights.GetLength(); ++i) {
        S3DLightEntry& light = cameraLights[i];
        const S3DVector d =
            r * S3DVector{light.direction[0], light.direction[1], light.direction[2]};
        const S3DVector p = r * S3DVector{light.position[0], light.position[1], light.position[2]};
        // The camera position is subtracted after the rotation, so it is measured along the
        // camera's axes. With no rotation, a light at z = 5 and a camera at z = 2 give 3.
        // Directions are only turned.
        const double moved[3] = {p.x - cameraPosition.x, p.y - cameraPosition.y,
                                 p.z - cameraPosition.z};
        const double turned[3] = {d.x, d.y, d.z};
        for (int k = 0; k < 3; ++k) {
            light.direction[k] = static_cast<float>(turned[k]);
            light.position[k] = static_cast<float>(moved[k]);
        }
    }
    shader.SetLights(cameraLights.GetData(), cameraLights.GetLength());
}

void S3DSoftwareRenderer::GetRenderingCapacity(S3DRenderingCapacity* out) {
    *out = {};
    out->features = 0;
    out->features2 = 259;
    const u32 values[6] = {1, 65536, 256, 256, 256, 15};
    for (int i = 0; i < 6; ++i)
        out->values[i] = values[i];
}

NBXError S3DSoftwareRenderer::SetRenderingBufferSize(i32 size) {
    // Widened to 64 bits before multiplying, so a large size cannot overflow. A size of 4 gives
    // 224 bytes and is raised to 256; 5 gives 280 and is rounded up to 288; negative sizes also
    // end at 256.
    const i64 bytes = i64{size} * 56;
    u64 page = bytes < 256 ? 256 : (static_cast<u64>(bytes) + 15) / 16 * 16;
    // Capped before the cast to u32 below, which could otherwise cut off high bits.
    page = std::min(page, kMaxJobPageSize);
    jobArena.SetLaterPageSize(static_cast<u32>(page));
    return 0;
}

NBXError S3DSoftwareRenderer::Begin3DRenderer(u64) {
    in3D = true;
    RebuildLights();
    return 0;
}

NBXError S3DSoftwareRenderer::End3DRenderer(u64) {
    in3D = false;
    return 0;
}

// ---- submission ----

NBXError S3DSoftwareRenderer::AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface* source,
                                              u32 first, i32 end) {
    if (!source)
        return 3;
    return source->RenderBufferTo(this, 0, 0, first, end);
}

NBXError S3DSoftwareRenderer::AddTriangleStrip(S3DMaterial* material, u32 flags, u32 triangleCount,
                                               const float* positions, const float* normals,
                                               const float* uvs, const S3DColor* colours) {
    if (!triangleCount)
        return 0;
    // A strip of n triangles has n + 2 vertices, so 3 triangles use 5. The limit keeps that sum
    // within 32 bits: 0xFFFFFFFD + 2 is exactly 0xFFFFFFFF.
    if (triangleCount > 0xFFFFFFFDu || !S3DStripToIndexList(stripIndexWork, triangleCount))
        return 1;
    return AddIndexedTriangleList(material, flags, triangleCount, triangleCount + 2, positions,
                                  normals, uvs, colours, stripIndexWork.GetData());
}

// Positions and normals are read as four floats per vertex, texture coordinates as two. The
// caller's arrays are copied or transformed into the arena, so the job does not refer to them.
NBXError S3DSoftwareRenderer::AddIndexedTriangleList(S3DMaterial* material, u32, u32 triangleCount,
                                                     u32 vertexCount, const float* positions,
                                                     const float* normals, const float* uvs,
                                                     const S3DColor* colours, const u32* indices) {
    if (!triangleCount)
        return 0;
    if (!material || !positions || !indices || !vertexCount)
        return 1;
    // Written without the job lock: the previous Dispatch returned only after its last job had
    // ended, so no worker is drawing with raster now.
    if (!RasterTarget(&raster))
        return 1;
    S3DSurfaceAttribute surface;
    material->GetSurfaceAttribute(&surface);
    // Lit colours are made only if they can matter: the caller passed colours, the base colour
    // multiplies by something other than white or adds something, or a low shading flag is set.
    // Otherwise the job's colour pointer stays null.
    const bool needsColours = colours || surface.colorBase.rgbMul != 0xFFFFFF ||
                              surface.colorBase.rgbAdd != 0 ||
                              (surface.flagsShading & 0xFFFFFFFFu) != 0;
    S3DSoftwareJob* job = nullptr;
    float* cameraPositions = nullptr;
    float* cameraNormals = nullptr;
    float* jobUvs = nullptr;
    S3DColor* litColours = nullptr;
    u32* jobIndices = nullptr;
    {
        JobLockHold hold(jobLock);
        void* place = jobArena.Allocate(sizeof(S3DSoftwareJob));
        cameraPositions = ArenaArray<float>(jobArena, 4 * u64{vertexCount});
        cameraNormals = ArenaArray<float>(jobArena, 4 * u64{vertexCount});
        jobUvs = uvs ? ArenaArray<float>(jobArena, 2 * u64{vertexCount}) : nullptr;
        litColours = needsColours ? ArenaArray<S3DColor>(jobArena, vertexCount) : nullptr;
        jobIndices = ArenaArray<u32>(jobArena, 3 * u64{triangleCount});
        // On failure the blocks already obtained stay in the arena until it is reset. pendingJobs
        // has not been raised yet, so the failed submission does not keep Finish from resetting
        // it.
        if (!place || !cameraPositions || !cameraNormals || (uvs && !jobUvs) ||
            (needsColours && !litColours) || !jobIndices)
            return 1;
        job = new (place) S3DSoftwareJob;
        ++pendingJobs;
    }
    job->triangleCount = triangleCount;
    job->vertexCount = vertexCount;
    job->material = material;
    // Transparency runs from 0 (opaque) to 256 (invisible), and opacity is its complement: 64
    // gives 192, and 300 is clamped to 256 and gives 0.
    const i32 transparency = std::clamp<i32>(CurrentTransparency(), 0, 256);
    job->opacity = static_cast<u32>(256 - transparency);

    S3DMatrix r;
    S3DVector t;
    GetViewTransformation(&r, &t);
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = static_cast<float>(r.m[i][j]);
    const float tx = static_cast<float>(t.x), ty = static_cast<float>(t.y),
                tz = static_cast<float>(t.z);
    for (u32 v = 0; v < vertexCount; ++v) {
        const float* p = positions + 4 * u64{v};
        float* out = cameraPositions + 4 * u64{v};
        out[0] = m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + tx;
        out[1] = m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + ty;
        out[2] = m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + tz;
        // The fourth component is carried over untouched; it takes no part in the transformation.
        out[3] = p[3];
    }
    if (normals) {
        for (u32 v = 0; v < vertexCount; ++v) {
            const float* n = normals + 4 * u64{v};
            float* out = cameraNormals + 4 * u64{v};
            // Normals are directions, so the translation is left out.
            out[0] = m[0][0] * n[0] + m[0][1] * n[1] + m[0][2] * n[2];
            out[1] = m[1][0] * n[0] + m[1][1] * n[1] + m[1][2] * n[2];
            out[2] = m[2][0] * n[0] + m[2][1] * n[1] + m[2][2] * n[2];
            out[3] = n[3];
        }
    } else if (S3DNormalGenerator::FromIndexedList(normalWork, triangleCount, vertexCount,
                                                   cameraPositions, indices)) {
        // Generated normals come from the camera-space positions and so are already in camera
        // space; they must not be turned again. The copy treats each S3DVector4F as four
        // consecutive floats.
        std::copy_n(&normalWork[0].x, 4 * u64{vertexCount}, cameraNormals);
    } else {
        // If no normals could be generated the triangles are still drawn, with zero normals.
        std::fill_n(cameraNormals, 4 * u64{vertexCount}, 0.0f);
    }
    if (uvs)
        std::copy_n(uvs, 2 * u64{vertexCount}, jobUvs);
    if (litColours) {
        // Must come after the transformation above, as it lights from the camera-space arrays. The
        // caller's colours may be null here when the surface alone asked for lighting.
        shader.ShadeVertices(litColours, surface, cameraNormals, cameraPositions, colours,
                             vertexCount);
    }
    std::copy_n(indices, 3 * u64{triangleCount}, jobIndices);
    job->positions = cameraPositions;
    job->normals = cameraNormals;
    job->textureCoordinates = jobUvs;
    job->colours = litColours;
    job->indices = jobIndices;
    {
        // The job is linked in only after all its fields are set, because a worker that calls
        // Advance may look at the queue.
        JobLockHold hold(jobLock);
        if (queueTail)
            queueTail->next = job;
        else
            queueHead = job;
        queueTail = job;
    }
    Dispatch();
    MarkTargetWritten();
    return 0;
}

// ---- drawing ----

bool S3DSoftwareRenderer::SetupNext(S3DSoftwareTriangleSetup& record) {
    const size_t which = static_cast<size_t>(&record - records);
    recordPixels[which] = 0;
    while (nextTriangle < currentJob->triangleCount) {
        if (S3DSetupTriangle(record, pipeline, raster, *currentJob, nextTriangle++)) {
            // The row buffer begins with a span list whose total is the triangle's pixel count; it
            // decides whether helpers may join.
            recordPixels[which] =
                reinterpret_cast<const ZGLPaintSpanList*>(record.rowBuffer.data())->total;
            return true;
        }
    }
    return false;
}

// Workers read this flag without the lock, so it is only a cheap hint; DrawRows checks the same
// conditions again under the lock.
void S3DSoftwareRenderer::UpdateHelpWanted() {
    helpWanted.store(currentJob && records[currentRecord].holdsRows.load() != 0 &&
                         recordPixels[currentRecord] >= kHelperPixels,
                     std::memory_order_release);
}

// Both records are filled at the start, so that one triangle waits ready while the other is drawn.
// Jobs without a usable pipeline or without a drawable triangle are counted off, and the search
// goes on with the next.
bool S3DSoftwareRenderer::StartNextJob() {
    while (queueHead) {
        S3DSoftwareJob* job = queueHead;
        queueHead = job->next;
        if (!queueHead)
            queueTail = nullptr;
        if (!S3DChoosePipeline(pipeline, texture, *job, raster.depthBase != nullptr)) {
            --pendingJobs;
            continue;
        }
        currentJob = job;
        currentRecord = 0;
        nextTriangle = 0;
        const bool first = SetupNext(records[0]);
        if (first)
            (void)SetupNext(records[1]);
        UpdateHelpWanted();
        if (first)
            return true;
        currentJob = nullptr;
        --pendingJobs;
    }
    return false;
}

// For three triangles, the records start with 0 and 1. When 0 is drained, 1 becomes current and 2
// is set up in the freed record; when 1 is drained, 2 becomes current and nothing is left to
// prepare; when 2 is drained, the other record is empty and the job ends.
bool S3DSoftwareRenderer::Advance() {
    S3DSoftwareTriangleSetup& current = records[currentRecord];
    // Having no rows left to hand out is not enough: a thread counted in users may still be
    // writing its last row or reading the record, and SetupNext would overwrite it.
    if (current.holdsRows.load(std::memory_order_acquire) != 0 ||
        current.users.load(std::memory_order_acquire) != 0)
        return false;
    S3DSoftwareTriangleSetup& other = records[1 - currentRecord];
    if (other.holdsRows.load(std::memory_order_acquire) != 0) {
        currentRecord = 1 - currentRecord;
        (void)SetupNext(current);
        UpdateHelpWanted();
        return true;
    }
    currentJob = nullptr;
    UpdateHelpWanted();
    --pendingJobs;
    // With nothing queued the event is cleared, so idle workers stop waiting for work and leave.
    if (!queueHead)
        (void)workEvent.Reset();
    return true;
}

bool S3DSoftwareRenderer::DrawRows(S3DSoftwareSpanContext& span, bool helper) {
    S3DSoftwareTriangleSetup& record = records[currentRecord];
    if (!currentJob || record.holdsRows.load(std::memory_order_acquire) == 0 ||
        (helper && recordPixels[currentRecord] < kHelperPixels))
        return false;
    // Counted while the lock is held, so no set-up of this record can start
    // before this thread has let go of it.
    record.users.fetch_add(1, std::memory_order_acq_rel);
    jobLock.Unlock();
    // Each call takes one row, so threads share the triangle without the job lock; the span
    // context must belong to the calling thread alone.
    while (S3DDrawNextRow(record, span)) {
    }
    jobLock.Lock();
    // The count is given up under the lock, and callers go on to Advance without releasing it.
    // Only the last thread to leave can find zero users, so a record is advanced, and a job
    // counted off, once.
    record.users.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

void S3DSoftwareRenderer::Dispatch() {
    JobLockHold hold(jobLock);
    for (;;) {
        if (!currentJob && !StartNextJob())
            return;
        (void)workEvent.Set();
        // Repeated on each pass, so workers that left in the meantime are started again. If none
        // can be had, this thread draws all rows itself.
        StartWorkers();
        (void)DrawRows(contexts[0]->span, false);
        if (!Advance()) {
            // Another thread is finishing a row of the current record.
            jobLock.Unlock();
            // That thread needs jobLock to lower the users count, so waiting with the lock held
            // would never end.
            Pause();
            jobLock.Lock();
        }
    }
}

// Starts at context 1, as 0 is the submitting thread's. The limit compares against the shared
// count of busy stock threads, so threads busy with other work also reduce how many are started
// here.
void S3DSoftwareRenderer::StartWorkers() {
    const i32 wanted = static_cast<i32>(contexts.size()) - 1;
    for (u32 i = 1; i < contexts.size(); ++i) {
        if (SSystem::BusyStockThreadCount.load() >= wanted || stopping.load())
            return;
        JobContext& context = *contexts[i];
        if (context.busy.load(std::memory_order_acquire))
            continue;
        // Marked busy before the thread exists, so WaitForWorkers cannot miss a worker that has
        // been handed over but has not yet run. A failed start undoes the marks.
        context.busy.store(true, std::memory_order_release);
        (void)context.done.Reset();
        context.owner = this;
        busyWorkers.fetch_add(1, std::memory_order_acq_rel);
        if (!SSystem::SThread::RunOnStockThread(&S3DSoftwareRenderer::WorkerEntry, &context)) {
            busyWorkers.fetch_sub(1, std::memory_order_acq_rel);
            context.busy.store(false, std::memory_order_release);
            (void)context.done.Set();
            return;
        }
    }
}

void S3DSoftwareRenderer::WorkerEntry(void* parameter) {
    auto* context = static_cast<JobContext*>(parameter);
    context->owner->WorkerLoop(*context);
}

// A worker stays between triangles and jobs to avoid being started anew each time. After drawing
// it looks for more at once; otherwise it yields and leaves when workEvent is not set within the
// short wait.
void S3DSoftwareRenderer::WorkerLoop(JobContext& context) {
    while (!stopping.load(std::memory_order_acquire)) {
        if (helpWanted.load(std::memory_order_acquire)) {
            bool drew = false;
            {
                JobLockHold hold(jobLock);
                drew = DrawRows(context.span, true);
                // The worker may be the last one out of the record, so it moves the job on itself
                // instead of leaving that to the submitting thread.
                if (drew)
                    (void)Advance();
            }
            if (drew)
                continue;
        }
        Pause();
        std::this_thread::yield();
        if (workEvent.Wait(1) != 0)
            break;
    }
    busyWorkers.fetch_sub(1, std::memory_order_acq_rel);
    (void)workersDone.Set();
    // The context may be reused as soon as it reads idle: set its event
    // first, so a waiter that saw it busy finds the event set.
    (void)context.done.Set();
    context.busy.store(false, std::memory_order_release);
}

// Must be called without jobLock held, because a worker in DrawRows needs it to get out.
void S3DSoftwareRenderer::WaitForWorkers() {
    {
        JobLockHold hold(jobLock);
        // StartWorkers reads the flag under the same lock, so a worker is either started before
        // this point and waited for below, or not started at all. Setting the event wakes sleeping
        // workers so that they see the flag.
        stopping.store(true, std::memory_order_release);
        (void)workEvent.Set();
    }
    for (std::unique_ptr<JobContext>& context : contexts) {
        if (!context)
            continue;
        // The busy flag decides, not the event: the worker sets the event first and clears busy as
        // its last access to the context.
        while (context->busy.load(std::memory_order_acquire))
            (void)context->done.Wait(1);
        (void)context->done.Reset();
    }
    // Cleared again so that the next submission can start workers; stopping is only a pause.
    stopping.store(false, std::memory_order_release);
    (void)workEvent.Reset();
}

}  // namespace ZerovaGL
