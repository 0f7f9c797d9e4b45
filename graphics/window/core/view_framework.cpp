// The view framework: producer ownership, exterior settings, one frame.
#include "graphics/window/core/view_framework.h"

#include "graphics/window/core/window_listeners.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(ZGLWindowViewFramework, NBXObject);

ZGLWindowViewFramework::ZGLWindowViewFramework(ZGLWindowViewProducer* producer)
    : producer(producer), ownsProducer(producer != nullptr) {}

ZGLWindowViewFramework::~ZGLWindowViewFramework() {
    if (ownsProducer)
        delete producer;
}

ZGLWindowViewProducer* ZGLWindowViewFramework::ReplaceProducer(ZGLWindowViewProducer* next) {
    ZGLWindowViewProducer* previous = producer;
    producer = next;
    ownsProducer = next != nullptr;
    return previous;
}

void ZGLWindowViewFramework::SetExteriorBackgroundFrame(u32 flags, u32 rgbColor,
                                                        ZGLImageObject* tile, ZGLImageObject* left,
                                                        ZGLImageObject* right,
                                                        ZGLImageObject* upper,
                                                        ZGLImageObject* under) {
    exteriorFlags = flags;
    exteriorColor = rgbColor;
    SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
    // An unchanged reference is left alone.
    const auto repoint = [](SSystem::SSmartReference<ZGLImageObject>& reference,
                            ZGLImageObject* image) {
        if (reference.GetTarget() != image)
            reference.Attach(image);
    };
    repoint(exteriorTile, tile);
    repoint(exteriorLeft, left);
    repoint(exteriorRight, right);
    repoint(exteriorUpper, upper);
    repoint(exteriorUnder, under);
}

void ZGLWindowViewFramework::Render(ZGLAbstractWindow* window, ZGLPaintInterface* paintListener,
                                    ZGLPaintInterface* directPaintListener,
                                    ZGLImageObject* layeredImage, ZGLImageObject* layeredDepth) {
    if (!producer)
        return;
    if (ZGLPaintContextInterface* context = producer->GetRenderContext(
            window, 1, 0, layeredImage, layeredDepth, nullptr, nullptr)) {
        if (paintListener)
            paintListener->OnPaint(window, context);
        producer->ReleaseRenderContext(window, context, 1);
    }
    if (ZGLPaintContextInterface* direct = producer->GetDirectRenderContext(
            window, 1, 0, layeredImage, layeredDepth, nullptr, nullptr)) {
        if (directPaintListener)
            directPaintListener->OnPaint(window, direct);
        producer->ReleaseDirectRenderContext(window, direct, 1);
    }
}

}  // namespace ZerovaGL
