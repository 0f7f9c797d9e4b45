// The small geometry records the window operations take: a point and a size
// in whole pixels and a position in doubles (view or client coordinates).
// Rectangles are the image layer's Rect {x, y, w, h}.
#pragma once

#include "base/types.h"
#include "pixel/image_buffer.h"

namespace ZerovaGL {

struct Point {
    i32 x = 0;
    i32 y = 0;
};

struct Size {
    i32 width = 0;
    i32 height = 0;
};

struct Vector2D {
    double x = 0;
    double y = 0;
};

}  // namespace ZerovaGL
