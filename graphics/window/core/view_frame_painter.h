// What the view framework needs of the libraries above the graphics core:
// the frame painter, which runs the render-context operations of a frame
// (stereo side, transformation reset, the exterior frame's fills and
// tiles), and the maker of the standard view producer that ZGLWindow
// starts with. Those libraries install both at start-up; without them a
// frame only calls the paint listeners and ZGLWindow starts without a
// producer.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

class ZGLImageObject;
class ZGLPaintContextInterface;
class ZGLWindowViewProducer;

struct ZGLViewFramePainter {
    // Side 0, 1, or -1 for both.
    void (*SelectStereoSide)(ZGLPaintContextInterface* context, i32 side);
    void (*ResetTransformation)(ZGLPaintContextInterface* context);
    // An opaque fill of the rectangle with the colour (0xRRGGBB).
    void (*FillRectangle)(ZGLPaintContextInterface* context, const Rect& area, u32 rgb);
    // The image drawn at (x, y) scaled by `scale`.
    void (*DrawImage)(ZGLPaintContextInterface* context, ZGLImageObject* image, double x, double y,
                      double scale);
};

// Installs the painter (null removes it); the record must outlive its use.
void zglSetViewFramePainter(const ZGLViewFramePainter* painter);
const ZGLViewFramePainter* zglGetViewFramePainter();

using ZGLViewProducerMaker = ZGLWindowViewProducer* (*)();
// Installs the maker of the standard producer (null removes it).
void zglSetStandardViewProducerMaker(ZGLViewProducerMaker maker);
// A new standard producer, or null without a maker.
ZGLWindowViewProducer* zglMakeStandardViewProducer();

}  // namespace ZerovaGL
