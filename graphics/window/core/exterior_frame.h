// The exterior frame of a window: the bars between the view and the edges
// of the client area, and how their images tile them.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

enum class ZGLExteriorBar { kLeft, kRight, kUpper, kUnder };

struct ZGLExteriorBarArea {
    ZGLExteriorBar bar;
    // The bar from (x0, y0) to (x1, y1).
    i32 x0, y0, x1, y1;
};

// The bars present for a view rectangle inside a client area of
// clientWidth x clientHeight, in the order left, right, upper, under;
// returns how many (at most 4).
u32 zglExteriorBars(const Rect& view, i32 clientWidth, i32 clientHeight, ZGLExteriorBarArea out[4]);

// The scale of an image of imageWidth x imageHeight in a bar: with
// stretching, the bar's thickness over the image's (its height for the
// side bars, its width for the upper and under bars), else 1.
double zglExteriorTileScale(const ZGLExteriorBarArea& area, i32 imageWidth, i32 imageHeight,
                            bool stretch);

// Calls draw(x, y) for every tile of an image of imageWidth x imageHeight
// at `scale` covering the bar: the left bar is tiled from its right edge,
// the upper from its bottom edge, the others from their top-left corner.
// A tile under 0.1 pixel (or not finite) would never cover the bar: such
// a bar draws nothing. Returns the number of tiles.
template <class Draw>
u64 zglForEachExteriorTile(const ZGLExteriorBarArea& area, i32 imageWidth, i32 imageHeight,
                           double scale, Draw draw) {
    const double w = imageWidth * scale, h = imageHeight * scale;
    if (!(w >= 0.1) || !(h >= 0.1) || w > 1e9 || h > 1e9)
        return 0;
    double left = area.x0, top = area.y0;
    if (area.bar == ZGLExteriorBar::kLeft) {
        left = area.x1 - w;
        while (left > area.x0)
            left -= w;
    }
    if (area.bar == ZGLExteriorBar::kUpper) {
        top = area.y1 - h;
        while (top > area.y0)
            top -= h;
    }
    u64 tiles = 0;
    for (double y = top; area.y1 - y > 0.1; y += h) {
        for (double x = left; area.x1 - x > 0.1; x += w) {
            draw(x, y);
            ++tiles;
        }
    }
    return tiles;
}

}  // namespace ZerovaGL
