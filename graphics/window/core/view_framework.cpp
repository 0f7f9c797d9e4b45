// The view framework: producer ownership, exterior settings, one frame.
#include "graphics/window/core/view_framework.h"

#include "graphics/window/core/abstract_window.h"
#include "graphics/window/core/exterior_frame.h"
#include "graphics/window/core/window_listeners.h"
#include "runtime/thread/process_locks.h"

namespace ZerovaGL {

NBX_IMPLEMENT_CLASS(ZGLWindowViewFramework, NBXObject);

// A null producer is not marked as owned; Render then returns at once until ReplaceProducer
// supplies one.
ZGLWindowViewFramework::ZGLWindowViewFramework(ZGLWindowViewProducer* producer)
    : producer(producer), ownsProducer(producer != nullptr) {}

ZGLWindowViewFramework::~ZGLWindowViewFramework() {
    if (ownsProducer)
        delete producer;
}

// Deletes nothing: the ownership flag follows the incoming producer, and the outgoing one leaves
// with the return value. Passing null therefore leaves the destructor with nothing to delete.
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
    // The lock covers only the references, since PaintExterior takes its own copies of them under
    // the same lock. Flags and colour are written before it and read there without it, so they
    // rely on the caller's graphics lock.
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

namespace {

// Runs one paint pass, or two (side 0, then side 1) for a stereo producer:
// each with the transformation reset. Without a painter the pass runs once
// as it is.
template <class Pass>
void PaintPasses(ZGLWindowViewProducer* producer, const ZGLViewFramePainter* painter,
                 ZGLPaintContextInterface* context, Pass pass) {
    if (!painter) {
        pass();
        return;
    }
    if (producer->IsStereo()) {
        // Only the first stereo pass runs inside this branch. The second shares the tail below
        // with the single mono pass, so a stereo frame goes select 0, reset, pass, select 1,
        // reset, pass.
        painter->SelectStereoSide(context, 0);
        painter->ResetTransformation(context);
        pass();
        painter->SelectStereoSide(context, 1);
    } else {
        painter->SelectStereoSide(context, -1);
    }
    // Needed again for side 1, because the first pass may have left its own transformation in the
    // context.
    painter->ResetTransformation(context);
    pass();
}

}  // namespace

void ZGLWindowViewFramework::PaintExterior(ZGLAbstractWindow* window,
                                           const ZGLViewFramePainter& painter,
                                           ZGLPaintContextInterface* context) {
    Rect client, view;
    // Without a client and view rectangle there are no bars to work out, so the exterior is left
    // unpainted and Render goes on to the direct listener.
    if (window->GetInternalDisplayPosition(&client, &view) != NBX_SUCCESS)
        return;
    ZGLExteriorBarArea bars[4];
    const u32 count = zglExteriorBars(view, client.w, client.h, bars);
    for (u32 i = 0; i < count; ++i) {
        const ZGLExteriorBarArea& bar = bars[i];
        // Bars hold edges while the fill takes a width and height: x0 = 600 and x1 = 800 give x =
        // 600, w = 200. The fill comes before the images, so it shows wherever they leave the bar
        // uncovered.
        if (exteriorFlags & exteriorFillColor)
            painter.FillRectangle(context, {bar.x0, bar.y0, bar.x1 - bar.x0, bar.y1 - bar.y0},
                                  exteriorColor);
        // A reference of our own keeps the image while it is drawn.
        SSystem::SSmartReference<ZGLImageObject> held;
        {
            // Held just long enough to choose an image and take a reference. Drawing happens after
            // the release, so a slow draw does not block other users of this process-wide lock.
            SSystem::SCriticalSectionLock guard(SSystem::ProcessCriticalSection);
            const SSystem::SSmartReference<ZGLImageObject>* own[4] = {
                &exteriorLeft, &exteriorRight, &exteriorUpper, &exteriorUnder};
            // The value of bar.bar is the index, so the array order left, right, upper, under must
            // match that enumeration. A side without its own image falls back to the common tile.
            ZGLImageObject* chosen = own[static_cast<int>(bar.bar)]->Get();
            held.Attach(chosen ? chosen : exteriorTile.Get());
        }
        ZGLImageObject* image = held.Get();
        if (!image)
            continue;
        const ZGLImageObject::Size size = image->GetImageSize();
        const double scale = zglExteriorTileScale(bar, size.width, size.height,
                                                  (exteriorFlags & exteriorStretch) != 0);
        zglForEachExteriorTile(bar, size.width, size.height, scale, [&](double x, double y) {
            painter.DrawImage(context, image, x, y, scale);
        });
    }
}

void ZGLWindowViewFramework::Render(ZGLAbstractWindow* window, ZGLPaintInterface* paintListener,
                                    ZGLPaintInterface* directPaintListener,
                                    ZGLImageObject* layeredImage, ZGLImageObject* layeredDepth) {
    if (!producer)
        return;
    // Read once, so both contexts of this frame use the same painter even if another is installed
    // meanwhile.
    const ZGLViewFramePainter* painter = zglGetViewFramePainter();
    // Asked for even when there is no paint listener; a context that was obtained is released in
    // either case, and a null one skips the whole step.
    if (ZGLPaintContextInterface* context = producer->GetRenderContext(
            window, 1, 0, layeredImage, layeredDepth, nullptr, nullptr)) {
        if (paintListener)
            PaintPasses(producer, painter, context,
                        [&] { paintListener->OnPaint(window, context); });
        producer->ReleaseRenderContext(window, context, 1);
    }
    if (ZGLPaintContextInterface* direct = producer->GetDirectRenderContext(
            window, 1, 0, layeredImage, layeredDepth, nullptr, nullptr)) {
        // The exterior is painted inside the pass, so a stereo frame gets it on both sides, and
        // before the listener, whose drawing therefore lands on top.
        PaintPasses(producer, painter, direct, [&] {
            if (painter)
                PaintExterior(window, *painter, direct);
            if (directPaintListener)
                directPaintListener->OnPaint(window, direct);
        });
        producer->ReleaseDirectRenderContext(window, direct, 1);
    }
}

}  // namespace ZerovaGL
