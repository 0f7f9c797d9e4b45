// The view framework's frame painter over render contexts, and the
// start-up registration of the standard producer.
#include <new>

#include "graphics/window/core/view_frame_painter.h"
#include "render3d/render_context_interface.h"
#include "render3d/window/standard_window_producer.h"

namespace ZerovaGL {

namespace {

// A context that is not an S3DRenderContextInterface answers null and is left alone. DynamicCast
// returns a void pointer, so the record asked for and the type in the static_cast must name the
// same class.
void SelectStereoSide(ZGLPaintContextInterface* context, i32 side) {
    if (auto* render = static_cast<S3DRenderContextInterface*>(
            context->DynamicCast(&S3DRenderContextInterface::classInfo)))
        (void)render->SelectParallaxView(side);
}

void ResetTransformation(ZGLPaintContextInterface* context) {
    (void)context->ResetTransformation();
}

// The top byte of rgb is dropped and replaced by full alpha: 0x00123456 is filled as 0xFF123456.
void FillRectangle(ZGLPaintContextInterface* context, const Rect& area, u32 rgb) {
    (void)context->FillRectangle(area.x, area.y, area.w, area.h, 0xFF000000u | (rgb & 0xFFFFFF), 0,
                                 0);
}

void DrawImage(ZGLPaintContextInterface* context, ZGLImageObject* image, double x, double y,
               double scale) {
    // Equal scale on both axes, then the offset: with scale 2, x 5 and y 7, image point (10, 20)
    // lands on (25, 47).
    const ZGLAffine placed{
        static_cast<float>(scale), 0, 0, static_cast<float>(scale), static_cast<float>(x),
        static_cast<float>(y)};
    ZGLPaintParameter parameter;
    // The parameter holds only the address of placed, which must therefore live until DrawImage
    // returns.
    parameter.pAffine = &placed;
    (void)context->DrawImage(&parameter, image, nullptr);
}

// Initialised by position, so the order must match the fields of ZGLViewFramePainter. It has
// static lifetime because its address is handed out at registration.
const ZGLViewFramePainter kFramePainter = {SelectStereoSide, ResetTransformation, FillRectangle,
                                           DrawImage};

ZGLWindowViewProducer* MakeStandardProducer() {
    return new (std::nothrow) ZGLQuarnVKS3WindowProducer;
}

}  // namespace

void RegisterStandardWindowProducer() {
    zglSetViewFramePainter(&kFramePainter);
    zglSetStandardViewProducerMaker(&MakeStandardProducer);
}

}  // namespace ZerovaGL
