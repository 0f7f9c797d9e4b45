// The standard view producer: images, fitting, render contexts, present.
#include "render3d/window/standard_window_producer.h"

#include <new>

#include "graphics/window/core/abstract_window.h"
#include "graphics/window/display/display_method.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/process_locks.h"

NBX_IMPLEMENT_CLASS(ZerovaGL::ZGLQuarnVKS3WindowProducer, NBXObject);

namespace ZerovaGL {

const NBXClassInfo ZGLQuarnVKS3WindowProducer::StandardRenderer::classInfo = {
    "ZerovaGL::ZGLQuarnVKS3WindowProducer::StandardRenderer", &ZGLRenderPolygonInterface::classInfo,
    nullptr};

ZGLQuarnVKS3WindowProducer::StandardRenderer::StandardRenderer()
    : ZGLRenderPolygonInterface(e3dCreatePolygonDevice(), true) {}

bool ZGLQuarnVKS3WindowProducer::StandardRenderer::IsKindOf(const NBXClassInfo* record) const {
    return record == &classInfo || ZGLRenderPolygonInterface::IsKindOf(record);
}

void* ZGLQuarnVKS3WindowProducer::StandardRenderer::DynamicCast(const NBXClassInfo* record) {
    // The void pointer carries the address of the ZGLPaintContextInterface base. A caller that
    // asks for this record must cast it back to that type before going down to StandardRenderer.
    if (record == &classInfo)
        return static_cast<ZGLPaintContextInterface*>(this);
    return ZGLRenderPolygonInterface::DynamicCast(record);
}

// The arguments alternate image and depth, while the arrays are indexed by stereo side, the number
// that SelectParallaxView takes.
void ZGLQuarnVKS3WindowProducer::StandardRenderer::SetStereoPair(ZGLImageObject* first,
                                                                 ZGLImageObject* firstDepth,
                                                                 ZGLImageObject* second,
                                                                 ZGLImageObject* secondDepth) {
    stereoImages[0] = first;
    stereoImages[1] = second;
    stereoZBuffers[0] = firstDepth;
    stereoZBuffers[1] = secondDepth;
    stereoPairSet = true;
}

ZGLQuarnVKS3WindowProducer::ZGLQuarnVKS3WindowProducer() = default;

// The images are declared after the renderer, so they are destroyed before it. Detaching first
// keeps the renderer from still holding one of them as its target at that point.
ZGLQuarnVKS3WindowProducer::~ZGLQuarnVKS3WindowProducer() {
    (void)renderer.DetachTargetImage();
    // The window reference is changed only under this process-wide lock, here as in AttachWindow
    // and DetachWindow.
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    window.Attach(nullptr);
}

Rect ZGLQuarnVKS3WindowProducer::FitView(i32 w, i32 h, i32 cw, i32 ch) {
    // A view without an area takes the whole client area, which also keeps the divisions below
    // from dividing by zero.
    if (w <= 0 || h <= 0)
        return {0, 0, cw, ch};
    const i64 W = w, H = h, CW = cw, CH = ch;
    // Compares ch / h with cw / w by cross-multiplying, in 64 bits so that the products cannot
    // overflow. When the height is the tighter limit, the bars go left and right: 640 x 480 in
    // 1920 x 1080 gives 691200 < 921600, a width of 691200 / 480 = 1440 and x = (1920 - 1440) / 2
    // = 240.
    if (CH * W < CW * H) {
        const i64 width = CH * W / H;
        return {static_cast<i32>((CW - width) / 2), 0, static_cast<i32>(width), ch};
    }
    // The width is the limit, or the aspects are equal and no bars remain. A view of 1280 x 720 in
    // 1024 x 768 gets a height of 720 * 1024 / 1280 = 576 and y = 96.
    const i64 height = H * CW / W;
    return {0, static_cast<i32>((CH - height) / 2), cw, static_cast<i32>(height)};
}

void ZGLQuarnVKS3WindowProducer::Refit() {
    viewRect = FitView(viewWidth, viewHeight, clientWidth, clientHeight);
}

void ZGLQuarnVKS3WindowProducer::SetViewSize(ZGLAbstractWindow*, i32 width, i32 height) {
    // An unchanged size keeps the existing images and what is drawn in them.
    if (width == viewWidth && height == viewHeight)
        return;
    viewWidth = width;
    viewHeight = height;
    (void)viewImage.CreateImage(width, height, formatRGB, 32, 0, 1, 0);
    (void)viewDepthImage.CreateImage(width, height, formatZ, 32, 0, 1, 0);
    // The rectangle depends on both sizes, so each setter refits it. While the client area is
    // still 0 x 0 the result is empty, and SetClientSize corrects it later, so the two setters may
    // be called in either order.
    Refit();
}

void ZGLQuarnVKS3WindowProducer::SetClientSize(ZGLAbstractWindow*, i32 width, i32 height) {
    if (width == clientWidth && height == clientHeight)
        return;
    clientWidth = width;
    clientHeight = height;
    (void)clientImage.CreateImage(width, height, formatRGB, 32, 0, 1, 0);
    (void)clientDepthImage.CreateImage(width, height, formatZ, 32, 0, 1, 0);
    Refit();
}

i32 ZGLQuarnVKS3WindowProducer::AttachWindow(ZGLAbstractWindow* w) {
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        window.Attach(w);
    }
    // Read after the lock is released, which covers only the change of the reference. A null
    // window gives a null handle and a return value of 0.
    windowHandle = w ? w->GetWindowHandle() : nullptr;
    return static_cast<i32>(reinterpret_cast<std::intptr_t>(windowHandle));
}

void ZGLQuarnVKS3WindowProducer::DetachWindow(ZGLAbstractWindow*) {
    {
        SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
        window.Attach(nullptr);
    }
    windowHandle = nullptr;
}

void ZGLQuarnVKS3WindowProducer::GetViewRect(Rect* out) {
    if (out)
        *out = viewRect;
}

void ZGLQuarnVKS3WindowProducer::GetViewTransform(ZGLAffine* out) {
    if (!out)
        return;
    // Scales view points into the client area, with a scale of 1 for an empty side. For 640 x 480
    // in 1920 x 1080 both scales are 2.25 and the offset is (240, 0), so view centre (320, 240)
    // maps to (960, 540), the client centre.
    const float a = viewWidth > 0 ? static_cast<float>(viewRect.w) / viewWidth : 1.0f;
    const float d = viewHeight > 0 ? static_cast<float>(viewRect.h) / viewHeight : 1.0f;
    *out = {a, 0, 0, d, static_cast<float>(viewRect.x), static_cast<float>(viewRect.y)};
}

ZGLPaintContextInterface* ZGLQuarnVKS3WindowProducer::GetRenderContext(
    ZGLAbstractWindow*, i32, u32 paintFlags, ZGLImageObject* target, ZGLImageObject* depthTarget,
    ZGLImageObject* secondTarget, ZGLImageObject* secondDepthTarget) {
    // Zero leaves the renderer's flags from an earlier call in force.
    if (paintFlags)
        renderer.SetPaintFlags(paintFlags);
    if (secondTarget) {
        (void)renderer.AttachTargetImage(secondTarget, secondDepthTarget, nullptr);
        // Both sides are recorded before a side is selected, since SelectParallaxView attaches
        // from this pair. Painting begins on side 1, the second target.
        renderer.SetStereoPair(target, depthTarget, secondTarget, secondDepthTarget);
        (void)renderer.SelectParallaxView(1);
    } else if (target) {
        (void)renderer.AttachTargetImage(target, depthTarget, nullptr);
        (void)renderer.SelectParallaxView(0);
    } else {
        (void)renderer.AttachTargetImage(&viewImage, zBufferEnabled ? &viewDepthImage : nullptr,
                                         nullptr);
        (void)renderer.SelectParallaxView(0);
    }
    (void)renderer.ResetTransformation();
    // This is the producer's own member, so the caller must not delete it. The direct context is
    // the same object, so one use has to be released before the other begins.
    return &renderer;
}

void ZGLQuarnVKS3WindowProducer::ReleaseRenderContext(ZGLAbstractWindow*, ZGLPaintContextInterface*,
                                                      i32) {
    (void)renderer.Finish();
    (void)renderer.DetachTargetImage();
    // With equal sizes Present shows the view image itself, and no scaled copy is needed.
    if (SameSizes())
        return;
    // The view scaled into the client image, by the paint buffer where
    // enough processors share its rows.
    ZGLPaintContextInterface* drawer = &renderer;
    if (SSystem::GetProcessorCount() >= 4)
        drawer = &paintBuffer;
    // On failure the client image keeps its former contents, and Present shows those.
    if (drawer->AttachTargetImage(&clientImage, nullptr, nullptr) != 0)
        return;
    ZGLAffine transform;
    GetViewTransform(&transform);
    ZGLPaintParameter parameter;
    parameter.pAffine = &transform;
    (void)drawer->DrawImage(&parameter, &viewImage, nullptr);
    (void)drawer->Finish();
    (void)drawer->DetachTargetImage();
}

ZGLPaintContextInterface* ZGLQuarnVKS3WindowProducer::GetDirectRenderContext(
    ZGLAbstractWindow*, i32, u32 paintFlags, ZGLImageObject* target, ZGLImageObject* depthTarget,
    ZGLImageObject*, ZGLImageObject*) {
    // Unlike GetRenderContext, this draws at client resolution when the sizes differ, straight
    // into the client image over the scaled view. The two second-side targets are ignored.
    if (paintFlags)
        renderer.SetPaintFlags(paintFlags);
    if (target) {
        (void)renderer.AttachTargetImage(target, depthTarget, nullptr);
    } else if (SameSizes()) {
        (void)renderer.AttachTargetImage(&viewImage, &viewDepthImage, nullptr);
    } else {
        (void)renderer.AttachTargetImage(&clientImage, zBufferEnabled ? &clientDepthImage : nullptr,
                                         nullptr);
        // Set by the previous direct release if that pass wrote depth, and reset here so that one
        // such pass causes one fill.
        if (pendingClear) {
            (void)renderer.FillClearTarget(0, 2);
            pendingClear = false;
        }
    }
    (void)renderer.ResetTransformation();
    return &renderer;
}

void ZGLQuarnVKS3WindowProducer::ReleaseDirectRenderContext(ZGLAbstractWindow*,
                                                            ZGLPaintContextInterface*, i32) {
    // Read before Finish and DetachTargetImage, because DepthWritten answers for the depth image
    // attached at that moment.
    pendingClear = renderer.DepthWritten();
    (void)renderer.Finish();
    (void)renderer.DetachTargetImage();
}

ZGLImageObject* ZGLQuarnVKS3WindowProducer::PresentedImage() {
    // Must stay the same test as in ReleaseRenderContext, which fills the client image only when
    // the sizes differ.
    return SameSizes() ? static_cast<ZGLImageObject*>(&viewImage) : &clientImage;
}

void ZGLQuarnVKS3WindowProducer::Present(ZGLAbstractWindow* w, bool, i32) {
    ZGLWindowGDIDisplayMethod::CopyImageToWindow(w, PresentedImage());
}

NBXError ZGLQuarnVKS3WindowProducer::EnableZBuffer(ZGLAbstractWindow*, bool) {
    zBufferEnabled = true;
    return 0;
}

bool ZGLQuarnVKS3WindowProducer::IsSupportedStereoDisplayMode(ZGLAbstractWindow*,
                                                              const char16_t* methodId) {
    // A null id counts as empty.
    return !methodId || methodId[0] == 0;
}

i32* ZGLQuarnVKS3WindowProducer::GetAspectSize(i32 (*out)[2]) {
    (*out)[0] = viewWidth;
    (*out)[1] = viewHeight;
    // Points into the caller's own array, which must not be null; width comes first, then height.
    return *out;
}

}  // namespace ZerovaGL
