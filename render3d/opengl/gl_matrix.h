// Small numeric routines of the OpenGL renderers: the projection matrices the
// view set-up loads, the 4 x 4 product, the composition of a rotation and a
// translation, and equality tests of 3 x 3 blocks.
#pragma once

#include "graphics/math/math3d.h"

// 4 x 4 floats, row-major (element (r, c) at 4r + c); points are column
// vectors, so the translation is the fourth column.
struct E3DMatrix4 {
    float m[16];

    float& At(int row, int column) { return m[4 * row + column]; }
    float At(int row, int column) const { return m[4 * row + column]; }
    // Zero-fills the matrix.
    void Clear();
};
static_assert(sizeof(E3DMatrix4) == 64, "an E3DMatrix4 is sixteen floats");

namespace ZerovaGL {

// A 2-D screen transform mapping (x, y) to (a x + c y + e, b x + d y + f).
struct ZGLScreenTransform {
    float a, b, c, d, e, f;
};

// The orthographic projection of the window (left, right, bottom, top, near,
// far), y negated when `flipY`, then times the screen transform (when given)
// and a translation by (tx, ty).
void MakeOrthographic(E3DMatrix4& out, bool flipY, const ZGLScreenTransform* screen, double left,
                      double right, double bottom, double top, double nearZ, double farZ, double tx,
                      double ty);

// The perspective projection of a screen `distance` away whose centre is
// (x0 + dx, y0 + dy) on a target of width x height pixels whose origin is
// (originX, originY). With `perspectiveDepth` depth maps near..2 far;
// without it depth stays linear (m(2,2) = 1, m(2,3) = -distance).
void MakeScreenPerspective(E3DMatrix4& out, bool perspectiveDepth, const ZGLScreenTransform* screen,
                           double x0, double y0, double distance, double width, double height,
                           double nearZ, double farZ, double originX, double originY, double dx,
                           double dy);

// m = m x n.
void MultiplyMatrix(E3DMatrix4& m, const E3DMatrix4& n);

// Rows (R, t) over (0, 0, 0, 1), in floats.
void ComposeRotationTranslation(E3DMatrix4& out, const S3DMatrix& rotation,
                                const S3DVector& translation);

// True when any of the nine elements differs (the fourth column of an
// E3DMatrix row is not compared).
bool Differs3x3(const E3DMatrix& a, const E3DMatrix& b);
bool Differs3x3(const S3DMatrix& a, const S3DMatrix& b);

}  // namespace ZerovaGL
