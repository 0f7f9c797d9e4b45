// A 32-bit ARGB picture put together from skin pieces through a paint
// context: the frame, the progress bar and the scroll bar compose their
// images with it.
#pragma once

#include <memory>

#include "graphics/object/image_holder.h"
#include "raster/paint/paint_context.h"
#include "sprite/skin/image_clip.h"

namespace ZerovaGL {

class ImageComposer {
public:
    // The longest side composed: sizes come from skin descriptions, and a
    // larger picture would only exhaust memory (a failed creation, as the
    // widgets treat it).
    static constexpr i64 kMaxExtent = 8192;

    // A transparent picture of the size; Ok() is false when it could not be
    // made (a side below 1 or above kMaxExtent included).
    ImageComposer(i32 width, i32 height);
    ImageComposer(const ImageComposer&) = delete;
    ImageComposer& operator=(const ImageComposer&) = delete;

    bool Ok() const { return image != nullptr && attached; }
    // The piece (its clip, or the whole image) with its top-left corner at
    // (x, y); a piece without an image draws nothing.
    void Draw(const ZGLImageClip& piece, i32 x, i32 y);
    // The same, scaled by (sx, sy) about its top-left corner.
    void DrawScaled(const ZGLImageClip& piece, double x, double y, double sx, double sy);
    // A part {x, y, w, h} of the piece's picture (in clip coordinates)
    // drawn to fill {dx, dy, dw, dh}.
    void DrawPart(const ZGLImageClip& piece, const Rect& part, double dx, double dy, double dw,
                  double dh);
    // Ends the drawing and hands the picture over (null when it failed).
    std::unique_ptr<ZGLImage> Finish();

private:
    std::unique_ptr<ZGLImage> image;
    ZGLPaintContext context;
    bool attached = false;
};

}  // namespace ZerovaGL
