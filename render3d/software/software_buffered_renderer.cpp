/*
 * Puts a recording context in front of `inner`, the context that does the drawing. The base class
 * collects work, which ReplayPending later plays into inner on a flush, a finish or a detach. Most
 * state setters go to both, so that the two agree. Two-dimensional drawing skips the record and
 * goes straight to inner, after PrepareDirectDrawing has settled a pending clear and passed on the
 * current transformation. Where both contexts report an error, inner's result is usually the one
 * returned.
 */
#include "render3d/software/software_buffered_renderer.h"

#include <new>

namespace ZerovaGL {

const NBXClassInfo S3DSoftwareBufferedRenderer::classInfo = {
    "ZerovaGL::S3DSoftwareBufferedRenderer", &S3DRenderBufferedContext::classInfo, nullptr};

bool S3DSoftwareBufferedRenderer::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || S3DRenderBufferedContext::IsKindOf(record);
}

void* S3DSoftwareBufferedRenderer::DynamicCast(const NBXClassInfo* record) {
    // The void pointer holds the address of the ZGLPaintContextInterface base, so a caller must
    // cast it back to exactly that type.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return S3DRenderBufferedContext::DynamicCast(record);
}

// Returns null when memory runs out, instead of throwing.
S3DRenderContextInterface* MakeSoftwareBufferedRenderer() {
    return new (std::nothrow) S3DSoftwareBufferedRenderer;
}

NBXError S3DSoftwareBufferedRenderer::ReplayPending() {
    if (HasNothingRecorded())
        return 0;
    const NBXError result = ReplayRecorded(&inner);
    // Cleared even when the replay failed, so the same work is not played a second time by the
    // next flush.
    ClearRecorded();
    return result;
}

NBXError S3DSoftwareBufferedRenderer::AttachTargetImage(ZGLImageObject* target,
                                                        ZGLImageObject* zbuffer, const Rect* view) {
    const NBXError result = inner.AttachTargetImage(target, zbuffer, view);
    (void)S3DRenderBufferedContext::AttachTargetImage(target, zbuffer, view);
    return result;
}

// The order matters: recorded work is replayed and finished while inner still has its target, then
// this object's image pointers and owned objects are dropped, and inner lets go of the target
// last. Errors of the final replay are discarded; the result is that of inner's detach.
NBXError S3DSoftwareBufferedRenderer::DetachTargetImage() {
    clearPending = false;
    (void)ReplayPending();
    (void)inner.Finish();
    targetImage = nullptr;
    targetZBuffer = nullptr;
    stereoPairSet = false;
    stereoImages[0] = stereoImages[1] = nullptr;
    stereoZBuffers[0] = stereoZBuffers[1] = nullptr;
    shaderTextures.RemoveAll();
    DeleteOwnedObjects();
    return inner.DetachTargetImage();
}

void S3DSoftwareBufferedRenderer::SetPaintFlags(u64 flags) {
    S3DRenderBufferedContext::SetPaintFlags(flags);
    inner.SetPaintFlags(flags);
}

// The clear is handed to the base class and not to inner. clearPending makes the next direct
// drawing call flush first, or the clear would come after that drawing and wipe it out.
NBXError S3DSoftwareBufferedRenderer::FillClearTarget(u32 argb, u64 flags) {
    clearPending = true;
    return S3DRenderBufferedContext::FillClearTarget(argb, flags);
}

// Called by each direct drawing method before it touches inner. Only a pending clear forces a
// flush here; other recorded work stays in the record.
void S3DSoftwareBufferedRenderer::PrepareDirectDrawing() {
    if (clearPending)
        (void)Flush();
    // The base class holds the current transformation and transparency, so inner is brought up to
    // date just before it draws.
    ZGLAffine affine;
    (void)CurrentAffine(&affine);
    (void)inner.SetTransformation(&affine, static_cast<u32>(CurrentTransparency()));
}

NBXError S3DSoftwareBufferedRenderer::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                                    double z, i32 flags) {
    PrepareDirectDrawing();
    return inner.FillRectangle(x, y, width, height, argb, z, flags);
}

NBXError S3DSoftwareBufferedRenderer::FillPolygon(const float* points, u32 count, u32 argb,
                                                  double z, i32 flags) {
    PrepareDirectDrawing();
    return inner.FillPolygon(points, count, argb, z, flags);
}

NBXError S3DSoftwareBufferedRenderer::DrawImage(const ZGLPaintParameter* param,
                                                ZGLImageObject* image, const Rect* sourceClip) {
    PrepareDirectDrawing();
    return inner.DrawImage(param, image, sourceClip);
}

NBXError S3DSoftwareBufferedRenderer::DrawMesh(const float* dstMesh, const float* srcMesh,
                                               u32 columns, u32 rows,
                                               const ZGLPaintParameter* param,
                                               ZGLImageObject* image, const Rect* sourceClip) {
    PrepareDirectDrawing();
    return inner.DrawMesh(dstMesh, srcMesh, columns, rows, param, image, sourceClip);
}

// The base class flushes first, so that whatever it adds to the record is still replayed by this
// call.
NBXError S3DSoftwareBufferedRenderer::Flush() {
    (void)S3DRenderBufferedContext::Flush();
    // Reset before the replay, since the clear is now being carried out and later direct drawing
    // need not flush for it.
    clearPending = false;
    const NBXError replayed = ReplayPending();
    const NBXError flushed = inner.Flush();
    // inner is flushed even after a failed replay, but the replay's error, being the earlier one,
    // is returned.
    return replayed != 0 ? replayed : flushed;
}

// Replays the record without the base class's Flush. As there, inner is finished in either case
// and a replay error takes precedence.
NBXError S3DSoftwareBufferedRenderer::Finish() {
    clearPending = false;
    const NBXError replayed = ReplayPending();
    const NBXError finished = inner.Finish();
    return replayed != 0 ? replayed : finished;
}

NBXError S3DSoftwareBufferedRenderer::SetProjectionScreen(const S3DProjectionScreen* screen,
                                                          double scale) {
    (void)S3DRenderBufferedContext::SetProjectionScreen(screen, scale);
    // Only inner's result is reported; the base class's is dropped.
    return inner.SetProjectionScreen(screen, scale);
}

void S3DSoftwareBufferedRenderer::SetCamera(const S3DMatrix* rotation, const S3DVector* position) {
    S3DRenderBufferedContext::SetCamera(rotation, position);
    inner.SetCamera(rotation, position);
}

void S3DSoftwareBufferedRenderer::SetParallax(double x, double y, double z) {
    S3DRenderBufferedContext::SetParallax(x, y, z);
    inner.SetParallax(x, y, z);
}

void S3DSoftwareBufferedRenderer::SetZClipRange(double nearZ, double farZ) {
    S3DRenderBufferedContext::SetZClipRange(nearZ, farZ);
    inner.SetZClipRange(nearZ, farZ);
}

// Goes to inner alone and at once; the base class gets no copy through this call.
void S3DSoftwareBufferedRenderer::SetLightEntries(const S3DLightEntry* entries, u32 count) {
    inner.SetLightEntries(entries, count);
}

NBXError S3DSoftwareBufferedRenderer::SetShadowMap(i32 id, ZGLImageObject* image,
                                                   const S3DShadowView* view,
                                                   ZGLImageObject* depth) {
    // Like the lights, a shadow map is handed directly to inner, and its result is returned
    // unchanged.
    return inner.SetShadowMap(id, image, view, depth);
}

void S3DSoftwareBufferedRenderer::SetFog(u32 colour, double nearZ, double farZ) {
    S3DRenderBufferedContext::SetFog(colour, nearZ, farZ);
    inner.SetFog(colour, nearZ, farZ);
}

void S3DSoftwareBufferedRenderer::EnableFog(bool enable) {
    S3DRenderBufferedContext::EnableFog(enable);
    inner.EnableFog(enable);
}

void S3DSoftwareBufferedRenderer::SetShadingFlag(u64 flags) {
    S3DRenderBufferedContext::SetShadingFlag(flags);
    inner.SetShadingFlag(flags);
}

void S3DSoftwareBufferedRenderer::SetRayTracingParameter(const S3DRayTracingParameter* parameter) {
    S3DRenderBufferedContext::SetRayTracingParameter(parameter);
    inner.SetRayTracingParameter(parameter);
}

void S3DSoftwareBufferedRenderer::SetEnvironmentMappingImage(ZGLImageObject* image, u32 flags) {
    S3DRenderBufferedContext::SetEnvironmentMappingImage(image, flags);
    inner.SetEnvironmentMappingImage(image, flags);
}

void S3DSoftwareBufferedRenderer::SetEnvironmentMappingMatrix(const float m[12]) {
    S3DRenderBufferedContext::SetEnvironmentMappingMatrix(m);
    inner.SetEnvironmentMappingMatrix(m);
}

void S3DSoftwareBufferedRenderer::SetOffsetBorderColor(u32 colour) {
    S3DRenderBufferedContext::SetOffsetBorderColor(colour);
    inner.SetOffsetBorderColor(colour);
}

void S3DSoftwareBufferedRenderer::SetOffsetBorderCoefficient(float a, float b) {
    S3DRenderBufferedContext::SetOffsetBorderCoefficient(a, b);
    inner.SetOffsetBorderCoefficient(a, b);
}

// out must not be null. inner fills the structure first, as it could otherwise overwrite the two
// feature bits added here.
void S3DSoftwareBufferedRenderer::GetRenderingCapacity(S3DRenderingCapacity* out) {
    inner.GetRenderingCapacity(out);
    out->features |= 0x3;
}

NBXError S3DSoftwareBufferedRenderer::SetRenderingBufferSize(i32 size) {
    (void)S3DRenderBufferedContext::SetRenderingBufferSize(size);
    return inner.SetRenderingBufferSize(size);
}

// Both contexts are begun, and End3DRenderer ends both, so the calls stay paired in each.
NBXError S3DSoftwareBufferedRenderer::Begin3DRenderer(u64 flags) {
    (void)S3DRenderBufferedContext::Begin3DRenderer(flags);
    return inner.Begin3DRenderer(flags);
}

// The base class ends first, while inner is still between its own begin and end. inner is ended
// even if that failed, and the first error is returned.
NBXError S3DSoftwareBufferedRenderer::End3DRenderer(u64 flags) {
    const NBXError flushed = S3DRenderBufferedContext::End3DRenderer(flags);
    const NBXError ended = inner.End3DRenderer(flags);
    return flushed != 0 ? flushed : ended;
}

// The device is that of inner, where the drawing takes place.
NBXObject* S3DSoftwareBufferedRenderer::GetRenderDevice(u32 flags, u32 option) {
    return inner.GetRenderDevice(flags, option);
}

}  // namespace ZerovaGL
