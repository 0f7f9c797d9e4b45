// ZGLWindowViewProducer: what a generic window draws through. A producer
// keeps the images a frame is rendered into, hands out render contexts,
// converts between view (logical) and client coordinates and presents the
// frame; the window's view framework owns it.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "graphics/paint/paint_parameter.h"
#include "graphics/window/core/window_geometry.h"

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLImageObject;
class ZGLPaintContextInterface;

class ZGLWindowViewProducer : public NBXObject {
public:
    // Bit of GetProducerFlags: the producer renders frames itself, so an
    // update with a record draws through it.
    static constexpr u64 kProducerRendersFrames = 1;

    virtual u64 GetProducerFlags() = 0;
    virtual void SetViewSize(ZGLAbstractWindow* window, i32 width, i32 height) = 0;
    virtual void SetClientSize(ZGLAbstractWindow* window, i32 width, i32 height) = 0;
    virtual i32 AttachWindow(ZGLAbstractWindow* window) = 0;
    virtual void DetachWindow(ZGLAbstractWindow* window) = 0;
    virtual void OnWindowMoved(ZGLAbstractWindow* window) = 0;
    // True: the producer took over full screen itself.
    virtual bool EnterFullScreen(ZGLAbstractWindow* window, i32 bitsPerPixel, i32 frequency,
                                 bool physicalModeAllowed, const char16_t* monitorDevice) = 0;
    virtual void LeaveFullScreen(ZGLAbstractWindow* window) = 0;
    // The view inside the client area.
    virtual void GetViewRect(Rect* out) = 0;
    // False: there is none.
    virtual bool GetDisplayRect(Rect* out) = 0;
    virtual void GetViewTransform(ZGLAffine* out) = 0;
    // Through GetViewTransform: (x, y) -> (a x + c y + tx, b x + d y + ty),
    // in place.
    virtual Vector2D* ViewToClient(Vector2D* position);
    // The inverse; a determinant within 1e-8 of 0 is used itself in place
    // of its reciprocal, so a degenerate transform stays finite.
    virtual Vector2D* ClientToView(Vector2D* position);
    // 0: go on rendering (EndRender follows).
    virtual i32 BeginRender(ZGLAbstractWindow* window) = 0;
    virtual void EndRender(ZGLAbstractWindow* window) = 0;
    virtual ZGLPaintContextInterface* GetRenderContext(ZGLAbstractWindow* window, i32 flag,
                                                       u32 paintFlags, ZGLImageObject* target,
                                                       ZGLImageObject* depthTarget,
                                                       ZGLImageObject* secondTarget,
                                                       ZGLImageObject* secondDepthTarget) = 0;
    virtual void ReleaseRenderContext(ZGLAbstractWindow* window, ZGLPaintContextInterface* context,
                                      i32 flag) = 0;
    virtual ZGLPaintContextInterface* GetDirectRenderContext(ZGLAbstractWindow* window, i32 flag,
                                                             u32 paintFlags, ZGLImageObject* target,
                                                             ZGLImageObject* depthTarget,
                                                             ZGLImageObject* secondTarget,
                                                             ZGLImageObject* secondDepthTarget) = 0;
    virtual void ReleaseDirectRenderContext(ZGLAbstractWindow* window,
                                            ZGLPaintContextInterface* context, i32 flag) = 0;
    virtual void Present(ZGLAbstractWindow* window, bool verticalSync, i32 flag) = 0;
    [[nodiscard]] virtual NBXError EnableZBuffer(ZGLAbstractWindow* window, bool enable) = 0;
    // 0: accepted.
    [[nodiscard]] virtual NBXError SetLayered(ZGLAbstractWindow* window, bool layered) = 0;
    [[nodiscard]] virtual NBXError SetStereoDisplayMode(ZGLAbstractWindow* window,
                                                        const char16_t* methodId,
                                                        i64 parameter) = 0;
    virtual bool IsStereo() = 0;
    virtual bool IsSupportedStereoDisplayMode(ZGLAbstractWindow* window,
                                              const char16_t* methodId) = 0;
    // out[0], out[1]: the width and height whose ratio sizing keeps.
    virtual i32* GetAspectSize(i32 (*out)[2]) = 0;
    virtual i32 GetProducerStatus() = 0;
};

}  // namespace ZerovaGL
