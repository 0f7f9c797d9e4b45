/*
 * Stands between a window and its view producer so that a display method can put the finished
 * frame on screen. A frame starts with a render context request, which is redirected to the
 * wrapper's own view and depth images; Present then hands those views to the method. Size, move
 * and attach calls go to the inner producer first and then to the method. The last client size is
 * remembered, so a method chosen later can be sized at once. Either partner may be absent, and
 * calls then fall back to fixed answers.
 */
#include "graphics/window/display/display_method_producer.h"

#include <new>

#include "graphics/window/display/stereo_display_method.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLWindowDisplayMethodProducer, NBXObject);

namespace ZerovaGL {

ZGLWindowDisplayMethodProducer::ZGLWindowDisplayMethodProducer(ZGLAbstractWindow* window,
                                                               ZGLWindowViewProducer* inner)
    : window(window), inner(inner) {}

ZGLWindowDisplayMethodProducer::~ZGLWindowDisplayMethodProducer() {
    // Removing the method through SetDisplayMethod detaches it before it is deleted. The inner
    // producer may already be null after TakeInnerProducer, which delete accepts.
    SetDisplayMethod(nullptr);
    delete inner;
}

// The caller owns the new method until it passes it to SetDisplayMethod. Null can mean an unknown
// id or, because of nothrow, a failed allocation.
ZGLWindowDisplayMethod* ZGLWindowDisplayMethodProducer::MakeDisplayMethod(const char16_t* id) {
    if (ZGLWindowDisplayMethod::IsMethodId(id, kAnaglyphViewId))
        return new (std::nothrow) ZGLAnaglyphGDIDisplayMethod;
    if (ZGLWindowDisplayMethod::IsMethodId(id, kInterleavedViewId))
        return new (std::nothrow) ZGLInterleavedGDIDisplayMethod;
    if (ZGLWindowDisplayMethod::IsMethodId(id, kNVStereoBltId))
        return new (std::nothrow) ZGLNvidia3DVisionDisplayMethod;
    return nullptr;
}

// The old method is gone before the new one is touched, so next must not be the method already
// set. The new one is attached first, then gets the stored client size, which is 0 by 0 until
// SetClientSize has run, and last works out its position.
void ZGLWindowDisplayMethodProducer::SetDisplayMethod(ZGLWindowDisplayMethod* next) {
    if (method) {
        method->Detach(window);
        delete method;
    }
    method = next;
    if (method) {
        method->Attach(window);
        method->Resize(window, clientWidth, clientHeight);
        method->OnWindowMoved(window);
    }
}

ZGLWindowViewProducer* ZGLWindowDisplayMethodProducer::TakeInnerProducer() {
    ZGLWindowViewProducer* taken = inner;
    // Clearing the pointer keeps the destructor from deleting a producer that now belongs to the
    // caller.
    inner = nullptr;
    return taken;
}

u64 ZGLWindowDisplayMethodProducer::GetProducerFlags() {
    return inner ? inner->GetProducerFlags() : 0;
}

void ZGLWindowDisplayMethodProducer::SetViewSize(ZGLAbstractWindow* w, i32 width, i32 height) {
    if (inner)
        inner->SetViewSize(w, width, height);
    // Kept for GetAspectSize, which answers with this size when there is no inner producer.
    viewWidth = width;
    viewHeight = height;
}

void ZGLWindowDisplayMethodProducer::SetClientSize(ZGLAbstractWindow* w, i32 width, i32 height) {
    if (inner)
        inner->SetClientSize(w, width, height);
    if (method)
        method->Resize(w, width, height);
    // SetDisplayMethod passes this size to a method set later. The three images below match the
    // client size, not the view size, and unlike the GDI method's Resize there is no test for an
    // unchanged size, so CreateImage runs on all of them at each call.
    clientWidth = width;
    clientHeight = height;
    (void)firstView.CreateImage(width, height, formatABGR, 32, 0, 1, 0);
    (void)secondView.CreateImage(width, height, formatABGR, 32, 0, 1, 0);
    (void)depthView.CreateImage(width, height, formatDepth, 32, ZGLImageObject::bufferOnDeviceOnly,
                                1, 0);
}

i32 ZGLWindowDisplayMethodProducer::AttachWindow(ZGLAbstractWindow* w) {
    window = w;
    // Only the inner producer's answer is returned, 0 without one; the method's Attach has no
    // result to report.
    const i32 result = inner ? inner->AttachWindow(w) : 0;
    if (method)
        method->Attach(w);
    return result;
}

void ZGLWindowDisplayMethodProducer::DetachWindow(ZGLAbstractWindow* w) {
    if (inner)
        inner->DetachWindow(w);
    if (method)
        method->Detach(w);
}

void ZGLWindowDisplayMethodProducer::OnWindowMoved(ZGLAbstractWindow* w) {
    if (inner)
        inner->OnWindowMoved(w);
    if (method)
        method->OnWindowMoved(w);
}

bool ZGLWindowDisplayMethodProducer::EnterFullScreen(ZGLAbstractWindow* w, i32 bitsPerPixel,
                                                     i32 frequency, bool physicalModeAllowed,
                                                     const char16_t* monitorDevice) {
    // False, also without a method, means the method did not take over full screen.
    return method &&
           method->EnterFullScreen(w, static_cast<u32>(bitsPerPixel), static_cast<u32>(frequency),
                                   physicalModeAllowed, monitorDevice);
}

void ZGLWindowDisplayMethodProducer::LeaveFullScreen(ZGLAbstractWindow* w) {
    if (method)
        method->LeaveFullScreen(w);
}

void ZGLWindowDisplayMethodProducer::GetViewRect(Rect* out) {
    if (inner)
        inner->GetViewRect(out);
    else if (out)
        *out = {};
}

bool ZGLWindowDisplayMethodProducer::GetDisplayRect(Rect* out) {
    return inner && inner->GetDisplayRect(out);
}

// Without an inner producer the result is the identity transform, and a null out is then
// tolerated.
void ZGLWindowDisplayMethodProducer::GetViewTransform(ZGLAffine* out) {
    if (inner)
        inner->GetViewTransform(out);
    else if (out)
        *out = {1, 0, 0, 1, 0, 0};
}

i32 ZGLWindowDisplayMethodProducer::BeginRender(ZGLAbstractWindow* w) {
    // Without an inner producer the answer is 1, unlike the 0 that AttachWindow gives.
    return inner ? inner->BeginRender(w) : 1;
}

void ZGLWindowDisplayMethodProducer::EndRender(ZGLAbstractWindow* w) {
    if (inner)
        inner->EndRender(w);
}

ZGLPaintContextInterface* ZGLWindowDisplayMethodProducer::GetRenderContext(
    ZGLAbstractWindow* w, i32 flag, u32 paintFlags, ZGLImageObject* target,
    ZGLImageObject* depthTarget, ZGLImageObject* secondTarget, ZGLImageObject* secondDepthTarget) {
    if (!inner)
        return nullptr;
    // Without a method the caller's targets pass through unchanged. With one they are ignored, and
    // the inner producer gets the wrapper's images, because Present shows only those.
    if (!method)
        return inner->GetRenderContext(w, flag, paintFlags, target, depthTarget, secondTarget,
                                       secondDepthTarget);
    const bool stereo = method->IsStereo();
    // Both views of a stereo frame share one depth image. For a mono method the second pair is
    // null.
    return inner->GetRenderContext(w, flag, paintFlags, &firstView, &depthView,
                                   stereo ? &secondView : nullptr, stereo ? &depthView : nullptr);
}

void ZGLWindowDisplayMethodProducer::ReleaseRenderContext(ZGLAbstractWindow* w,
                                                          ZGLPaintContextInterface* context,
                                                          i32 flag) {
    if (inner)
        inner->ReleaseRenderContext(w, context, flag);
}

ZGLPaintContextInterface* ZGLWindowDisplayMethodProducer::GetDirectRenderContext(
    ZGLAbstractWindow* w, i32 flag, u32 paintFlags, ZGLImageObject* target,
    ZGLImageObject* depthTarget, ZGLImageObject* secondTarget, ZGLImageObject* secondDepthTarget) {
    if (!inner)
        return nullptr;
    if (!method)
        return inner->GetDirectRenderContext(w, flag, paintFlags, target, depthTarget, secondTarget,
                                             secondDepthTarget);
    // The same redirection as in GetRenderContext, so directly rendered content also ends up in
    // the images that Present shows.
    const bool stereo = method->IsStereo();
    return inner->GetDirectRenderContext(w, flag, paintFlags, &firstView, &depthView,
                                         stereo ? &secondView : nullptr,
                                         stereo ? &depthView : nullptr);
}

void ZGLWindowDisplayMethodProducer::ReleaseDirectRenderContext(ZGLAbstractWindow* w,
                                                                ZGLPaintContextInterface* context,
                                                                i32 flag) {
    if (inner)
        inner->ReleaseDirectRenderContext(w, context, flag);
}

// The inner producer never presents: the method shows the views.
void ZGLWindowDisplayMethodProducer::Present(ZGLAbstractWindow* w, bool, i32) {
    // Must come after rendering into the views. A null second view makes the GDI methods copy the
    // first one unchanged. The method's shown or not shown answer is dropped, since this call
    // returns nothing.
    if (method)
        (void)method->Present(w, &firstView, method->IsStereo() ? &secondView : nullptr);
}

// Answers 0 without passing the request on, as SetLayered does.
NBXError ZGLWindowDisplayMethodProducer::EnableZBuffer(ZGLAbstractWindow*, bool) {
    return 0;
}

NBXError ZGLWindowDisplayMethodProducer::SetLayered(ZGLAbstractWindow*, bool) {
    return 0;
}

NBXError ZGLWindowDisplayMethodProducer::SetStereoDisplayMode(ZGLAbstractWindow* w,
                                                              const char16_t* methodId,
                                                              i64 parameter) {
    // Only the current method is asked. It gives 0 or, for an id that is not its own, -1; 1 means
    // no method is set. Changing to another kind of method takes MakeDisplayMethod and
    // SetDisplayMethod.
    return method ? static_cast<NBXError>(method->SetMode(w, methodId, parameter)) : 1;
}

bool ZGLWindowDisplayMethodProducer::IsStereo() {
    return method && method->IsStereo();
}

bool ZGLWindowDisplayMethodProducer::IsSupportedStereoDisplayMode(ZGLAbstractWindow* w,
                                                                  const char16_t* methodId) {
    return method && method->IsSupported(w, methodId);
}

// The returned pointer is the first element of the caller's array when no inner producer exists,
// so out must not be null then. A view size of 1920 by 1080 gives {1920, 1080}, not a reduced
// ratio.
i32* ZGLWindowDisplayMethodProducer::GetAspectSize(i32 (*out)[2]) {
    if (inner)
        return inner->GetAspectSize(out);
    (*out)[0] = viewWidth;
    (*out)[1] = viewHeight;
    return *out;
}

i32 ZGLWindowDisplayMethodProducer::GetProducerStatus() {
    return inner ? inner->GetProducerStatus() : 0;
}

}  // namespace ZerovaGL
