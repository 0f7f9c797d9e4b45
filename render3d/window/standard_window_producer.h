// ZGLQuarnVKS3WindowProducer: the standard view producer of engine
// windows. It renders a view of the logical size with the polygon-device
// render context, fits it into the client area keeping its aspect (the
// bars around it belong to the exterior frame), and copies the frame to
// the window.
#pragma once

#include "graphics/object/image_holder.h"
#include "graphics/window/core/view_producer.h"
#include "raster/buffer/paint_buffer.h"
#include "render3d/polygon/render_polygon_interface.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

class ZGLQuarnVKS3WindowProducer : public ZGLWindowViewProducer {
    NBX_DECLARE_CLASS()

public:
    // The producer's render context: the polygon-device context over a
    // device of its own.
    class StandardRenderer : public ZGLRenderPolygonInterface {
    public:
        static const NBXClassInfo classInfo;
        const NBXClassInfo* GetClassInfo() const override { return &classInfo; }
        const char* GetClassName() const override { return classInfo.className; }
        bool IsKindOf(const NBXClassInfo* record) const override;
        void* DynamicCast(const NBXClassInfo* record) override;

        StandardRenderer();
        // The targets of stereo sides 0 and 1, which SelectParallaxView
        // attaches in turn.
        void SetStereoPair(ZGLImageObject* first, ZGLImageObject* firstDepth,
                           ZGLImageObject* second, ZGLImageObject* secondDepth);
        // True when the depth image was written since it was attached.
        bool DepthWritten() const { return depthDrawn != 0 || pending3D != 0; }
    };

    ZGLQuarnVKS3WindowProducer();
    ~ZGLQuarnVKS3WindowProducer() override;

    // The view rectangle of a view of viewWidth x viewHeight fitted into a
    // client area, aspect kept and centred (whole pixels).
    static Rect FitView(i32 viewWidth, i32 viewHeight, i32 clientWidth, i32 clientHeight);

    u64 GetProducerFlags() override { return kProducerRendersFrames; }
    void SetViewSize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    void SetClientSize(ZGLAbstractWindow* window, i32 width, i32 height) override;
    i32 AttachWindow(ZGLAbstractWindow* window) override;
    void DetachWindow(ZGLAbstractWindow* window) override;
    void OnWindowMoved(ZGLAbstractWindow*) override {}
    bool EnterFullScreen(ZGLAbstractWindow*, i32, i32, bool, const char16_t*) override {
        return false;
    }
    void LeaveFullScreen(ZGLAbstractWindow*) override {}
    void GetViewRect(Rect* out) override;
    bool GetDisplayRect(Rect*) override { return false; }
    void GetViewTransform(ZGLAffine* out) override;
    i32 BeginRender(ZGLAbstractWindow*) override { return 0; }
    void EndRender(ZGLAbstractWindow*) override {}
    ZGLPaintContextInterface* GetRenderContext(ZGLAbstractWindow* window, i32 flag, u32 paintFlags,
                                               ZGLImageObject* target, ZGLImageObject* depthTarget,
                                               ZGLImageObject* secondTarget,
                                               ZGLImageObject* secondDepthTarget) override;
    // Finishes the frame; a view of another size than the client area is
    // then drawn scaled into the client image.
    void ReleaseRenderContext(ZGLAbstractWindow* window, ZGLPaintContextInterface* context,
                              i32 flag) override;
    ZGLPaintContextInterface* GetDirectRenderContext(ZGLAbstractWindow* window, i32 flag,
                                                     u32 paintFlags, ZGLImageObject* target,
                                                     ZGLImageObject* depthTarget,
                                                     ZGLImageObject* secondTarget,
                                                     ZGLImageObject* secondDepthTarget) override;
    void ReleaseDirectRenderContext(ZGLAbstractWindow* window, ZGLPaintContextInterface* context,
                                    i32 flag) override;
    // Copies the view image (same sizes) or the client image to the window.
    void Present(ZGLAbstractWindow* window, bool verticalSync, i32 flag) override;
    [[nodiscard]] NBXError EnableZBuffer(ZGLAbstractWindow* window, bool enable) override;
    [[nodiscard]] NBXError SetLayered(ZGLAbstractWindow*, bool) override { return 0; }
    [[nodiscard]] NBXError SetStereoDisplayMode(ZGLAbstractWindow*, const char16_t*, i64) override {
        return 0;
    }
    bool IsStereo() override { return false; }
    // Only the empty id (no stereo method).
    bool IsSupportedStereoDisplayMode(ZGLAbstractWindow* window, const char16_t* methodId) override;
    i32* GetAspectSize(i32 (*out)[2]) override;
    i32 GetProducerStatus() override { return 0; }

    StandardRenderer& GetRenderer() { return renderer; }
    ZGLImageObject* GetViewImage() { return &viewImage; }
    ZGLImageObject* GetClientImage() { return &clientImage; }
    // The image Present shows.
    ZGLImageObject* PresentedImage();

private:
    void Refit();
    bool SameSizes() const { return viewWidth == clientWidth && viewHeight == clientHeight; }

    SSystem::SSmartReference<ZGLAbstractWindow> window;
    void* windowHandle = nullptr;
    StandardRenderer renderer;
    ZGLPaintBuffer paintBuffer;
    bool zBufferEnabled = false;
    bool pendingClear = false;
    i32 viewWidth = 0;
    i32 viewHeight = 0;
    i32 clientWidth = 0;
    i32 clientHeight = 0;
    Rect viewRect;
    ZGLImage viewImage;
    ZGLImage viewDepthImage;
    ZGLImage clientImage;
    ZGLImage clientDepthImage;
};

// Installs the standard producer as ZGLWindow's and the frame painter of
// the view framework; run at start-up (again is harmless).
void RegisterStandardWindowProducer();

}  // namespace ZerovaGL
