// ZGLWindowDisplayMethodProducer: wraps a window's view producer when a
// stereo display method is chosen. The inner producer renders into the
// wrapper's two view images (one for a mono method) and the display method
// presents them; everything else is the inner producer's.
#pragma once

#include "graphics/object/image_holder.h"
#include "graphics/window/core/view_producer.h"
#include "graphics/window/display/display_method.h"

namespace ZerovaGL {

class ZGLWindowDisplayMethodProducer : public ZGLWindowViewProducer {
    NBX_DECLARE_CLASS()

public:
    // Takes over the inner producer (and later the method).
    ZGLWindowDisplayMethodProducer(ZGLAbstractWindow* window, ZGLWindowViewProducer* inner);
    // Deletes the method (detached) and the inner producer.
    ~ZGLWindowDisplayMethodProducer() override;
    ZGLWindowDisplayMethodProducer(const ZGLWindowDisplayMethodProducer&) = delete;
    ZGLWindowDisplayMethodProducer& operator=(const ZGLWindowDisplayMethodProducer&) = delete;

    // Replaces the method: the old one is detached and deleted, the new one
    // (owned from now on; may be null) attached, sized and told the
    // window's place.
    void SetDisplayMethod(ZGLWindowDisplayMethod* method);
    ZGLWindowDisplayMethod* GetDisplayMethod() const { return method; }
    ZGLWindowViewProducer* GetInnerProducer() const { return inner; }
    // Gives the inner producer back (no longer owned) for unwrapping.
    ZGLWindowViewProducer* TakeInnerProducer();

    ZGLImageObject* GetFirstView() { return &firstView; }
    ZGLImageObject* GetSecondView() { return &secondView; }
    ZGLImageObject* GetDepthView() { return &depthView; }

    u64 GetProducerFlags() override;
    void SetViewSize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    void SetClientSize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    i32 AttachWindow(ZGLAbstractWindow* window) override;
    void DetachWindow(ZGLAbstractWindow* window) override;
    void OnWindowMoved(ZGLAbstractWindow* window) override;
    bool EnterFullScreen(ZGLAbstractWindow* window, i32 bitsPerPixel, i32 frequency,
                         bool physicalModeAllowed, const char16_t* monitorDevice) override;
    void LeaveFullScreen(ZGLAbstractWindow* window) override;
    void GetViewRect(Rect* out) override;
    bool GetDisplayRect(Rect* out) override;
    void GetViewTransform(ZGLAffine* out) override;
    i32 BeginRender(ZGLAbstractWindow* window) override;
    void EndRender(ZGLAbstractWindow* window) override;
    ZGLPaintContextInterface* GetRenderContext(ZGLAbstractWindow* window, i32 flag, u32 paintFlags,
                                               ZGLImageObject* target, ZGLImageObject* depthTarget,
                                               ZGLImageObject* secondTarget,
                                               ZGLImageObject* secondDepthTarget) override;
    void ReleaseRenderContext(ZGLAbstractWindow* window, ZGLPaintContextInterface* context,
                              i32 flag) override;
    ZGLPaintContextInterface* GetDirectRenderContext(ZGLAbstractWindow* window, i32 flag,
                                                     u32 paintFlags, ZGLImageObject* target,
                                                     ZGLImageObject* depthTarget,
                                                     ZGLImageObject* secondTarget,
                                                     ZGLImageObject* secondDepthTarget) override;
    void ReleaseDirectRenderContext(ZGLAbstractWindow* window, ZGLPaintContextInterface* context,
                                    i32 flag) override;
    void Present(ZGLAbstractWindow* window, bool verticalSync, i32 flag) override;
    [[nodiscard]] NBXError EnableZBuffer(ZGLAbstractWindow* window, bool enable) override;
    [[nodiscard]] NBXError SetLayered(ZGLAbstractWindow* window, bool layered) override;
    [[nodiscard]] NBXError SetStereoDisplayMode(ZGLAbstractWindow* window, const char16_t* methodId,
                                                i64 parameter) override;
    bool IsStereo() override;
    bool IsSupportedStereoDisplayMode(ZGLAbstractWindow* window, const char16_t* methodId) override;
    i32* GetAspectSize(i32 (*out)[2]) override;
    i32 GetProducerStatus() override;

    // The method made for a method id ("AnaglyphView", "InterleavedView",
    // "NVStereoBLT"), or null for any other id.
    static ZGLWindowDisplayMethod* MakeDisplayMethod(const char16_t* methodId);

private:
    ZGLAbstractWindow* window;
    i32 viewWidth = 0;
    i32 viewHeight = 0;
    i32 clientWidth = 0;
    i32 clientHeight = 0;
    ZGLWindowDisplayMethod* method = nullptr;
    ZGLWindowViewProducer* inner;
    ZGLImage firstView;
    ZGLImage secondView;
    ZGLImage depthView;
};

}  // namespace ZerovaGL
