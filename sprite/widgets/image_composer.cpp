// Composing widget pictures from skin pieces.
#include "sprite/widgets/image_composer.h"

namespace ZerovaGL {

// Paints clipped source images into a single picture and then gives that picture away. The
// constructor creates the picture and attaches it to the context as target, and the draw calls do
// nothing unless both steps succeeded. Finish ends the context's work, detaches the target and
// moves the picture out, so after it draw calls have no effect and a second Finish returns null.
ImageComposer::ImageComposer(i32 width, i32 height) {
    if (width <= 0 || height <= 0 || width > kMaxExtent || height > kMaxExtent)
        return;
    auto made = std::make_unique<ZGLImage>();
    if (made->CreateImage(width, height, formatARGB, 32, 0, 1, 0) != NBX_SUCCESS)
        return;
    image = std::move(made);
    attached = context.AttachTargetImage(image.get(), nullptr, nullptr) == NBX_SUCCESS;
}

void ImageComposer::Draw(const ZGLImageClip& piece, i32 x, i32 y) {
    ZGLImageObject* source = piece.GetImage();
    if (!Ok() || !source)
        return;
    ZGLPaintParameter p;
    p.ptPaint = {x, y};
    NBX_IGNORE_STATUS(context.DrawImage(&p, source, piece.clip),
                      "a piece the context cannot draw is left transparent");
}

void ImageComposer::DrawScaled(const ZGLImageClip& piece, double x, double y, double sx,
                               double sy) {
    const Rect whole = {0, 0, piece.width, piece.height};
    DrawPart(piece, whole, x, y, piece.width * sx, piece.height * sy);
}

void ImageComposer::DrawPart(const ZGLImageClip& piece, const Rect& part, double dx, double dy,
                             double dw, double dh) {
    ZGLImageObject* source = piece.GetImage();
    if (!Ok() || !source || part.w <= 0 || part.h <= 0 || dw <= 0 || dh <= 0)
        return;
    // The part in the picture's own coordinates.
    Rect clip = part;
    // A part at x 3 of a piece whose clip starts at x 10 is read from x 13 of the source image.
    // Without a clip the part already counts from the image's own corner.
    if (piece.clip) {
        clip.x += piece.clip->x;
        clip.y += piece.clip->y;
    }
    // Ratios of target size to part size: a part 10 wide drawn into 25 is scaled by 2.5. The
    // checks above keep both divisors positive.
    const ZGLAffine scale = {static_cast<float>(dw / part.w),
                             0,
                             0,
                             static_cast<float>(dh / part.h),
                             static_cast<float>(dx),
                             static_cast<float>(dy)};
    ZGLPaintParameter p;
    p.pAffine = &scale;
    NBX_IGNORE_STATUS(context.DrawImage(&p, source, &clip),
                      "a piece the context cannot draw is left transparent");
}

std::unique_ptr<ZGLImage> ImageComposer::Finish() {
    if (!Ok())
        return nullptr;
    const bool done = context.Finish() == NBX_SUCCESS;
    NBX_IGNORE_STATUS(context.DetachTargetImage(), "the target was attached above");
    attached = false;
    return done ? std::move(image) : nullptr;
}

}  // namespace ZerovaGL
