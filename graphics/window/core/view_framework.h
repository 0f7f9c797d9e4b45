// ZGLWindowViewFramework: embedded in every generic window; owns the view
// producer and keeps the exterior background frame (the bars outside the
// view). Render draws one frame through the producer and the window's
// paint listeners.
#pragma once

#include "base/object/object.h"
#include "base/types.h"
#include "graphics/object/image_object.h"
#include "graphics/window/core/view_frame_painter.h"
#include "graphics/window/core/view_producer.h"
#include "runtime/object/reference.h"

namespace ZerovaGL {

class ZGLAbstractWindow;
class ZGLPaintInterface;

class ZGLWindowViewFramework : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // Bits of the exterior flags.
    static constexpr u32 exteriorFillColor = 1;
    static constexpr u32 exteriorStretch = 2;

    // Takes over the producer (may be null).
    explicit ZGLWindowViewFramework(ZGLWindowViewProducer* producer);
    ~ZGLWindowViewFramework() override;
    ZGLWindowViewFramework(const ZGLWindowViewFramework&) = delete;
    ZGLWindowViewFramework& operator=(const ZGLWindowViewFramework&) = delete;

    ZGLWindowViewProducer* GetProducer() const { return producer; }
    // Puts another producer in place; the old one is returned and no longer
    // owned (the caller deletes or wraps it).
    ZGLWindowViewProducer* ReplaceProducer(ZGLWindowViewProducer* next);

    // Called under the graphics lock; the references are re-pointed under
    // ProcessCriticalSection.
    void SetExteriorBackgroundFrame(u32 flags, u32 rgbColor, ZGLImageObject* tile,
                                    ZGLImageObject* left, ZGLImageObject* right,
                                    ZGLImageObject* upper, ZGLImageObject* under);

    // One frame, under the graphics lock: the paint listener draws into the
    // producer's render context, then the exterior frame and the direct
    // paint listener into its direct context (layered windows pass their
    // layered images as targets). A stereo producer gets each pass twice,
    // for side 0 and side 1.
    void Render(ZGLAbstractWindow* window, ZGLPaintInterface* paintListener,
                ZGLPaintInterface* directPaintListener, ZGLImageObject* layeredImage,
                ZGLImageObject* layeredDepth);

    // The bars outside the view: filled with the exterior colour and tiled
    // with their images.
    void PaintExterior(ZGLAbstractWindow* window, const ZGLViewFramePainter& painter,
                       ZGLPaintContextInterface* context);

    ZGLWindowViewProducer* producer = nullptr;
    bool ownsProducer = false;
    u32 exteriorFlags = 0;
    u32 exteriorColor = 0;
    SSystem::SSmartReference<ZGLImageObject> exteriorTile;
    SSystem::SSmartReference<ZGLImageObject> exteriorLeft;
    SSystem::SSmartReference<ZGLImageObject> exteriorRight;
    SSystem::SSmartReference<ZGLImageObject> exteriorUpper;
    SSystem::SSmartReference<ZGLImageObject> exteriorUnder;
};

}  // namespace ZerovaGL
