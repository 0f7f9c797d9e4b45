/*
 * Presents two renderers as one context: the standard one, inner, and an optional second one that
 * this class owns. Target, fill, draw and flush calls go to the renderer the routing picks, while
 * transformations and paint flags go to both so that either can take over. Attaching a target
 * records its images and view here; Begin3DRenderer uses that record to move the target from
 * second to inner, and End3DRenderer to move it back. Calls that return NBXError give 1 when the
 * renderer they need is absent.
 */
#include "graphics/object/image_object.h"
#include "render3d/render_context.h"

namespace ZerovaGL {

const NBXClassInfo S3DHybridRenderContext::classInfo = {"ZerovaGL::S3DHybridRenderContext",
                                                        &S3DRenderContext::classInfo, nullptr};

namespace {

// Implicit upcast to the interface through which the second renderer is deleted and asked for its
// class. A null pointer stays null, so deleting the result then does nothing.
ZGLPaintContextInterface* AsObject(S3DRenderContextInterface* context) {
    return context;
}

}  // namespace

S3DHybridRenderContext::~S3DHybridRenderContext() {
    delete AsObject(second);
}

// Takes ownership of renderer; null removes the second one. Passing the current renderer again
// must not delete it, hence the comparison. Nothing attached or set earlier is replayed to a new
// renderer.
void S3DHybridRenderContext::SetSecondRenderer(S3DRenderContextInterface* renderer) {
    if (renderer != second)
        delete AsObject(second);
    second = renderer;
}

bool S3DHybridRenderContext::IsKindOf(const NBXClassInfo* record) const {
    if (record == &classInfo || S3DRenderContext::IsKindOf(record))
        return true;
    return second && AsObject(second)->IsKindOf(record);
}

void* S3DHybridRenderContext::DynamicCast(const NBXClassInfo* record) {
    // The result is a bare address, so a caller asking for this class has to read it back as a
    // ZGLPaintContextInterface pointer.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    if (void* found = S3DRenderContext::DynamicCast(record))
        return found;
    // This may be the address of another object, the second renderer, which dies with this context
    // or when SetSecondRenderer replaces it.
    return second ? AsObject(second)->DynamicCast(record) : nullptr;
}

ZGLImageObject* S3DHybridRenderContext::GetTargetImage() {
    // An attached image is returned as the caller gave it, not in the unwrapped form handed to
    // inner.
    if (attachedTarget)
        return attachedTarget;
    if (RoutedToSecond())
        return Wrapped(targetWrapper, Unwrap(second->GetTargetImage(), nullptr));
    return S3DRenderContext::GetTargetImage();
}

ZGLImageObject* S3DHybridRenderContext::GetTargetZBuffer() {
    if (attachedZBuffer)
        return attachedZBuffer;
    if (RoutedToSecond())
        return Wrapped(zbufferWrapper, Unwrap(second->GetTargetZBuffer(), nullptr));
    return S3DRenderContext::GetTargetZBuffer();
}

NBXError S3DHybridRenderContext::AttachTargetImage(ZGLImageObject* target, ZGLImageObject* zbuffer,
                                                   const Rect* view) {
    // The record is made before routing is decided and is kept even if the renderer then refuses
    // the target. The view is copied because Begin3DRenderer and End3DRenderer attach again when
    // the caller's Rect may be gone.
    attachedTarget = target;
    attachedZBuffer = zbuffer;
    rectSet = view != nullptr;
    if (view)
        rect = *view;
    // A target with 0x100 beside a z buffer without it gives false, as does a null target; a
    // missing z buffer does not count against it.
    standardTarget = target && (target->GetBufferFlags() & 0x100) &&
                     (!zbuffer || (zbuffer->GetBufferFlags() & 0x100));
    if (RoutedToSecond())
        return second->AttachTargetImage(target, zbuffer, view);
    ZGLImageObject* t = Unwrap(
        target, "failed to GetImageObject for target at ZGLRenderContext::AttachTargetImage\n");
    ZGLImageObject* z = Unwrap(
        zbuffer, "failed to GetImageObject for z buffer at ZGLRenderContext::AttachTargetImage\n");
    return inner ? inner->AttachTargetImage(t, z, view) : 1;
}

NBXError S3DHybridRenderContext::DetachTargetImage() {
    attachedTarget = nullptr;
    attachedZBuffer = nullptr;
    rectSet = false;
    S3DRenderContextInterface* to = Routed();
    return to ? to->DetachTargetImage() : 1;
}

NBXError S3DHybridRenderContext::GetViewPort(Rect* out) {
    S3DRenderContextInterface* to = Routed();
    return to ? to->GetViewPort(out) : 1;
}

// Both renderers: the second first, the standard context's result.
NBXError S3DHybridRenderContext::AddTransformation(const ZGLAffine* affine, u32 transparency) {
    // The result of second is dropped. Both must receive the call, since a switch in
    // Begin3DRenderer or End3DRenderer carries the target across but no transformation.
    if (second)
        (void)second->AddTransformation(affine, transparency);
    return inner ? inner->AddTransformation(affine, transparency) : 1;
}

NBXError S3DHybridRenderContext::SetTransformation(const ZGLAffine* affine, u32 transparency) {
    if (second)
        (void)second->SetTransformation(affine, transparency);
    return inner ? inner->SetTransformation(affine, transparency) : 1;
}

NBXError S3DHybridRenderContext::PushTransformation() {
    if (second)
        (void)second->PushTransformation();
    return inner ? inner->PushTransformation() : 1;
}

NBXError S3DHybridRenderContext::PopTransformation() {
    if (second)
        (void)second->PopTransformation();
    return inner ? inner->PopTransformation() : 1;
}

NBXError S3DHybridRenderContext::ResetTransformation() {
    if (second)
        (void)second->ResetTransformation();
    return inner ? inner->ResetTransformation() : 1;
}

void S3DHybridRenderContext::SetPaintFlags(u64 flags) {
    if (second)
        second->SetPaintFlags(flags);
    if (inner)
        inner->SetPaintFlags(flags);
}

// Asks the routed renderer alone, although SetPaintFlags wrote to both; 0 also stands for no
// renderer.
u64 S3DHybridRenderContext::GetPaintFlags() {
    S3DRenderContextInterface* to = Routed();
    return to ? to->GetPaintFlags() : 0;
}

NBXError S3DHybridRenderContext::FillClearTarget(u32 argb, u64 flags) {
    S3DRenderContextInterface* to = Routed();
    return to ? to->FillClearTarget(argb, flags) : 1;
}

NBXError S3DHybridRenderContext::FillRectangle(i32 x, i32 y, i32 width, i32 height, u32 argb,
                                               double z, i32 flags) {
    S3DRenderContextInterface* to = Routed();
    return to ? to->FillRectangle(x, y, width, height, argb, z, flags) : 1;
}

NBXError S3DHybridRenderContext::FillPolygon(const float* points, u32 count, u32 argb, double z,
                                             i32 flags) {
    S3DRenderContextInterface* to = Routed();
    return to ? to->FillPolygon(points, count, argb, z, flags) : 1;
}

NBXError S3DHybridRenderContext::DrawImage(const ZGLPaintParameter* param, ZGLImageObject* source,
                                           const Rect* sourceClip) {
    if (RoutedToSecond())
        return second->DrawImage(param, source, sourceClip);
    ZGLImageObject* native =
        Unwrap(source, "failed to GetImageObject at ZGLRenderContext::DrawImage\n");
    // A source that is given but cannot be unwrapped stops the draw; a null source is not an error
    // here.
    if (source && !native)
        return 1;
    return inner ? inner->DrawImage(param, native, sourceClip) : 1;
}

NBXError S3DHybridRenderContext::DrawMesh(const float* dstMesh, const float* srcMesh, u32 meshWidth,
                                          u32 meshHeight, const ZGLPaintParameter* param,
                                          ZGLImageObject* source, const Rect* sourceClip) {
    if (RoutedToSecond())
        return second->DrawMesh(dstMesh, srcMesh, meshWidth, meshHeight, param, source, sourceClip);
    ZGLImageObject* native =
        Unwrap(source, "failed to GetImageObject at ZGLRenderContext::DrawMesh\n");
    return inner
               ? inner->DrawMesh(dstMesh, srcMesh, meshWidth, meshHeight, param, native, sourceClip)
               : 1;
}

NBXError S3DHybridRenderContext::Flush() {
    S3DRenderContextInterface* to = Routed();
    return to ? to->Flush() : 1;
}

NBXError S3DHybridRenderContext::Finish() {
    S3DRenderContextInterface* to = Routed();
    return to ? to->Finish() : 1;
}

NBXError S3DHybridRenderContext::Begin3DRenderer(u64 flags) {
    if (!inner)
        return 1;
    // The second renderer is finished and detached before inner attaches the same images. Its own
    // DetachTargetImage is called rather than this class's, which would clear the record needed
    // just below.
    if (RoutedToSecond()) {
        (void)second->Finish();
        (void)second->DetachTargetImage();
        phase3D = true;
        ZGLImageObject* t =
            Unwrap(attachedTarget,
                   "failed to GetImageObject for target at ZGLRenderContext::AttachTargetImage\n");
        ZGLImageObject* z = Unwrap(
            attachedZBuffer,
            "failed to GetImageObject for z buffer at ZGLRenderContext::AttachTargetImage\n");
        (void)inner->AttachTargetImage(t, z, rectSet ? &rect : nullptr);
    }
    return inner->Begin3DRenderer(flags);
}

NBXError S3DHybridRenderContext::End3DRenderer(u64 flags) {
    if (!inner)
        return 1;
    const NBXError result = inner->End3DRenderer(flags);
    // Undoes the switch of Begin3DRenderer in the same order: finish, detach, attach. The second
    // renderer gets the recorded images themselves, not the unwrapped ones. Failures in this step
    // are not reported; the result is that of inner's end call.
    if (phase3D && second && !standardTarget) {
        (void)inner->Finish();
        (void)inner->DetachTargetImage();
        (void)second->AttachTargetImage(attachedTarget, attachedZBuffer, rectSet ? &rect : nullptr);
        phase3D = false;
    }
    return result;
}

}  // namespace ZerovaGL
