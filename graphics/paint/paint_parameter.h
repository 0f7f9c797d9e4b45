// The record every drawing call carries between the sprites, their drawers
// and filters and the paint contexts (ZGLPaintParameter), and the 2-D affine
// transformation that goes with it (ZGLAffine). Header only: the paint
// buffers, render contexts and sprites all use them.
#pragma once

#include "base/types.h"

namespace ZerovaGL {

// Six floats in the order a11, a21, a12, a22, a13, a23: a point (x, y)
// maps to (a11 x + a12 y + a13, a21 x + a22 y + a23).
struct ZGLAffine {
    float a11;
    float a21;
    float a12;
    float a22;
    float a13;
    float a23;

    // dst[i] = this affine applied to src[i] for count (x, y) float pairs;
    // dst may be the same memory as src.
    void TransformVectors(float* dst, const float* src, u32 count) const {
        for (u32 i = 0; i < count; ++i) {
            const float x = src[2 * i];
            const float y = src[2 * i + 1];
            dst[2 * i] = a11 * x + a12 * y + a13;
            dst[2 * i + 1] = a21 * x + a22 * y + a23;
        }
    }
};
static_assert(sizeof(ZGLAffine) == 24, "a ZGLAffine is six 32-bit floats");

// One drawing call's parameters; a new record is all zero. The script
// structure PaintContext.PaintParam mirrors it field by field.
struct ZGLPaintParameter {
    struct Point {
        i32 x;
        i32 y;
    };

    u32 nFlags = 0;                      // paint flags; the low word of the script's 64-bit flags
    u32 reserved0 = 0;                   // always 0
    Point ptPaint = {};                  // paint position (16.16 fixed point with flag 0x40)
    i32 nTransparency = 0;               // 0 opaque .. 256 invisible; above 255 not visible
    float zOrder = 0;                    // depth written with the drawing
    u32 rgbColorParam = 0;               // colour operand of the colour modes
    u32 reserved1 = 0;                   // copied with the record, not evaluated
    const ZGLAffine* pAffine = nullptr;  // transformation to apply, or null
    const float* pVertices = nullptr;    // (x, y) pairs of a polygon outline, or null
    u32 countVertex = 0;                 // pairs in pVertices

    ZGLPaintParameter() = default;

    // The affine (the identity when none is given) with the paint point
    // added to its translation: in 16.16 fixed point with flag 0x40, else
    // as whole pixels.
    void GetAffine(ZGLAffine* out) const {
        *out = pAffine ? *pAffine : ZGLAffine{1, 0, 0, 1, 0, 0};
        if (nFlags & 0x40) {
            out->a13 += static_cast<float>(ptPaint.x / 65536.0);
            out->a23 += static_cast<float>(ptPaint.y / 65536.0);
        } else {
            out->a13 += static_cast<float>(ptPaint.x);
            out->a23 += static_cast<float>(ptPaint.y);
        }
    }
};

}  // namespace ZerovaGL
