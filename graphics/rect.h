// ZGLRect: the inclusive pixel rectangle of the graphics library. The empty
// rectangle is (0, 0, -1, -1); areas given as (x, y, width, height) are
// turned into it where a primitive needs corners.
#pragma once

#include <algorithm>

#include "base/types.h"

struct ZGLRect {
    i32 left;
    i32 top;
    i32 right;
    i32 bottom;

    // Grows this rectangle to cover `other` too: left and top the smaller,
    // right and bottom the larger of the two. Empty rectangles take part
    // like any other.
    void Union(const ZGLRect& other) {
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }

    // The three-argument spelling of the same union: out = a united with b
    // (out may be either of them).
    static void Union(ZGLRect& out, const ZGLRect& a, const ZGLRect& b) {
        const ZGLRect second = b;
        out = a;
        out.Union(second);
    }
};
static_assert(sizeof(ZGLRect) == 16, "a ZGLRect is four 32-bit corners");
