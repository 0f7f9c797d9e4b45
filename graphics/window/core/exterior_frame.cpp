/*
 * Works out which strips of a client area a view leaves uncovered, and how far an image is scaled
 * for a strip. The areas from the first function feed the second, whose result is the scale that
 * zglForEachExteriorTile expects.
 */
#include "graphics/window/core/exterior_frame.h"

namespace ZerovaGL {

u32 zglExteriorBars(const Rect& view, i32 clientWidth, i32 clientHeight,
                    ZGLExteriorBarArea out[4]) {
    u32 n = 0;
    const i32 right = view.x + view.w, bottom = view.y + view.h;
    // A view of 640 x 480 at (80, 0) in a client area of 800 x 480 gives a left bar from 0 to 80
    // and a right bar from 720 to 800, so two are returned.
    if (view.x > 0)
        out[n++] = {ZGLExteriorBar::kLeft, 0, 0, view.x, clientHeight};
    if (right < clientWidth)
        out[n++] = {ZGLExteriorBar::kRight, right, 0, clientWidth, clientHeight};
    // The side bars run the full client height, so the corners belong to them. The upper and under
    // bars span only the view's width and never overlap them.
    if (view.y > 0)
        out[n++] = {ZGLExteriorBar::kUpper, view.x, 0, right, view.y};
    if (bottom < clientHeight)
        out[n++] = {ZGLExteriorBar::kUnder, view.x, bottom, right, clientHeight};
    return n;
}

double zglExteriorTileScale(const ZGLExteriorBarArea& area, i32 imageWidth, i32 imageHeight,
                            bool stretch) {
    if (!stretch)
        return 1.0;
    const bool side = area.bar == ZGLExteriorBar::kLeft || area.bar == ZGLExteriorBar::kRight;
    // A side bar 480 high with an image 240 high gives a scale of 2. The image's size is the
    // divisor, so it must not be zero when stretching.
    return side ? static_cast<double>(area.y1 - area.y0) / imageHeight
                : static_cast<double>(area.x1 - area.x0) / imageWidth;
}

}  // namespace ZerovaGL
