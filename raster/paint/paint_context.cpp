/*
 * Puts a paint context in front of a ZGLPaintBuffer, which does the drawing and holds the
 * transformations and flags. Images from callers are first resolved to their underlying picture
 * through PictureOf, and the buffer sees only that picture. The context remembers the caller's own
 * target and z buffer objects, so the getters can hand back the same objects; with none attached
 * they wrap the buffer's images instead. Calls tolerate a null buffer: drawing and transformation
 * changes then fail, while detaching, resetting, flushing and finishing succeed because there is
 * nothing to do.
 */
#include "raster/paint/paint_context.h"

#include "raster/buffer/paint_buffer.h"
#include "runtime/system/platform_utilities.h"

namespace ZerovaGL {

const NBXClassInfo ZGLPaintContext::classInfo = {"ZerovaGL::ZGLPaintContext",
                                                 &ZGLPaintContextInterface::classInfo, nullptr};

ZGLPaintContext::ZGLPaintContext() : buffer(new ZGLPaintBuffer) {}

// Deletes the buffer only while ownsBuffer is set; otherwise it is left to its owner. Attached
// images are not freed here.
ZGLPaintContext::~ZGLPaintContext() {
    if (ownsBuffer)
        delete buffer;
    buffer = nullptr;
}

// A context also counts as whatever its buffer is. This must agree with DynamicCast, which asks in
// the same order.
bool ZGLPaintContext::IsKindOf(const NBXClassInfo* record) const {
    if (nbxRecordIsKindOf(&classInfo, record))
        return true;
    return buffer && buffer->IsKindOf(record);
}

// The result may point to the buffer rather than to this context. The context's own classes are
// tried first, so a base class that both share yields the context.
void* ZGLPaintContext::DynamicCast(const NBXClassInfo* record) {
    if (nbxRecordIsKindOf(&classInfo, record))
        return this;
    return buffer ? buffer->DynamicCast(record) : nullptr;
}

// A null image is a legitimate "none" and stays silent; only an image that yields no picture
// prints the message. Both cases return null.
ZGLImageObject* ZGLPaintContext::PictureOf(ZGLImageObject* image, const char* message) {
    if (!image)
        return nullptr;
    ZGLImageObject* picture = image->GetImageObject();
    if (!picture)
        SSystem::DebugPrint("%s", message);
    return picture;
}

// Without an attached target, the buffer's image is put into the one wrapper again at each call.
// The pointer therefore stays the same between calls and shows the image most recently fetched;
// callers must not delete it.
ZGLImageObject* ZGLPaintContext::GetTargetImage() {
    if (attachedTarget)
        return attachedTarget;
    ZGLImageObject* own = buffer ? buffer->GetTargetImage() : nullptr;
    if (!own)
        return nullptr;
    targetWrapper.AttachImageObject(own);
    return &targetWrapper;
}

// Follows the rule of GetTargetImage, with a wrapper of its own so that both results can be used
// together.
ZGLImageObject* ZGLPaintContext::GetTargetZBuffer() {
    if (attachedZBuffer)
        return attachedZBuffer;
    ZGLImageObject* own = buffer ? buffer->GetTargetZBuffer() : nullptr;
    if (!own)
        return nullptr;
    zbufferWrapper.AttachImageObject(own);
    return &zbufferWrapper;
}

NBXError ZGLPaintContext::GetViewPort(Rect* out) {
    return buffer ? buffer->GetViewPort(out) : NBX_FAILURE;
}

// The caller's objects are recorded before the buffer is asked, and stay recorded whatever status
// it returns. They must outlive the attachment, since the getters return them later. A null target
// or z buffer makes its getter fall back to the buffer's own image.
NBXError ZGLPaintContext::AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                            const Rect* view) {
    attachedTarget = target;
    attachedZBuffer = zbuffer;
    ZGLImageObject* targetPicture = PictureOf(
        target, "failed to GetImageObject for target at ZGLPaintContext::AttachTargetImage\n");
    ZGLImageObject* zbufferPicture = PictureOf(
        zbuffer, "failed to GetImageObject for z buffer at ZGLPaintContext::AttachTargetImage\n");
    if (!buffer)
        return NBX_FAILURE;
    return buffer->AttachTargetImage(targetPicture, zbufferPicture, view);
}

// Forgets the caller's objects even without a buffer, so the getters cannot return them
// afterwards.
NBXError ZGLPaintContext::DetachTargetImage() {
    attachedTarget = nullptr;
    attachedZBuffer = nullptr;
    return buffer ? buffer->DetachTargetImage() : NBX_SUCCESS;
}

NBXError ZGLPaintContext::AddTransformation(const ZGLAffine* affine, u32 transparency) {
    return buffer ? buffer->AddTransformation(affine, transparency) : NBX_FAILURE;
}

NBXError ZGLPaintContext::SetTransformation(const ZGLAffine* affine, u32 transparency) {
    return buffer ? buffer->SetTransformation(affine, transparency) : NBX_FAILURE;
}

NBXError ZGLPaintContext::CurrentAffine(ZGLAffine* out) {
    if (buffer)
        return buffer->CurrentAffine(out);
    // Without a buffer the output still receives the identity, so a caller that ignores the
    // failure reads a usable matrix.
    if (out)
        *out = {1, 0, 0, 1, 0, 0};
    return NBX_FAILURE;
}

i32 ZGLPaintContext::CurrentTransparency() {
    return buffer ? buffer->CurrentTransparency() : 0;
}

NBXError ZGLPaintContext::PushTransformation() {
    return buffer ? buffer->PushTransformation() : NBX_FAILURE;
}

NBXError ZGLPaintContext::PopTransformation() {
    return buffer ? buffer->PopTransformation() : NBX_FAILURE;
}

NBXError ZGLPaintContext::ResetTransformation() {
    return buffer ? buffer->ResetTransformation() : NBX_SUCCESS;
}

// Without a buffer the flags are dropped, not kept for later, and GetPaintFlags reads 0.
void ZGLPaintContext::SetPaintFlags(u64 flags) {
    if (buffer)
        buffer->SetPaintFlags(flags);
}

u64 ZGLPaintContext::GetPaintFlags() {
    return buffer ? buffer->GetPaintFlags() : 0;
}

NBXError ZGLPaintContext::FillClearTarget(u32 argb, u64 flags) {
    return buffer ? buffer->FillClearTarget(argb, flags) : NBX_FAILURE;
}

NBXError ZGLPaintContext::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb, double z,
                                        i32 flags) {
    return buffer ? buffer->FillRectangle(x, y, width, height, argb, z, flags) : NBX_FAILURE;
}

NBXError ZGLPaintContext::FillPolygon(const float* points, u32 count, u32 argb, double z,
                                      i32 flags) {
    return buffer ? buffer->FillPolygon(points, count, argb, z, flags) : NBX_FAILURE;
}

NBXError ZGLPaintContext::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                    const Rect* sourceClip) {
    // Resolving comes before the buffer test, so the message appears even without a buffer. A null
    // picture is still passed on, and the buffer's status is what the caller gets.
    ZGLImageObject* picture =
        PictureOf(source, "failed to GetImageObjectat ZGLPaintContext::DrawImage\n");
    return buffer ? buffer->DrawImage(param, picture, sourceClip) : NBX_FAILURE;
}

NBXError ZGLPaintContext::DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,
                                   u32 meshHeight, const ZGLPaintParameter* param,
                                   ZGLImageObject* source, const Rect* sourceClip) {
    // Only the source image is translated; both meshes and their dimensions reach the buffer
    // unchanged.
    ZGLImageObject* picture =
        PictureOf(source, "failed to GetImageObjectat ZGLPaintContext::DrawMesh\n");
    return buffer ? buffer->DrawMesh(dstMesh, srcMesh, meshWidth, meshHeight, param, picture,
                                     sourceClip)
                  : NBX_FAILURE;
}

NBXError ZGLPaintContext::Flush() {
    return buffer ? buffer->Flush() : NBX_SUCCESS;
}

NBXError ZGLPaintContext::Finish() {
    return buffer ? buffer->Finish() : NBX_SUCCESS;
}

}  // namespace ZerovaGL
