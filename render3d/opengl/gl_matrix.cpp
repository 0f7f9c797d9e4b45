/*
 * Builds its matrices element by element, computing in double and narrowing to float on storing.
 * An optional screen transform is multiplied in from the right, so a point passes through it
 * before the projection. The functions keep no state between calls and work only on the matrices
 * handed to them. The projection builders call Clear first, because they set just the elements
 * that differ from zero.
 */
#include "render3d/opengl/gl_matrix.h"

#include <cstring>

void E3DMatrix4::Clear() {
    std::memset(m, 0, sizeof(m));
}

namespace ZerovaGL {

namespace {

// The screen transform as a 4 x 4 matrix; the translation column only when
// `withTranslation`.
E3DMatrix4 ScreenMatrix(const ZGLScreenTransform& s, bool withTranslation) {
    E3DMatrix4 out;
    out.Clear();
    out.At(0, 0) = s.a;
    out.At(0, 1) = s.c;
    out.At(1, 0) = s.b;
    out.At(1, 1) = s.d;
    if (withTranslation) {
        out.At(0, 3) = s.e;
        out.At(1, 3) = s.f;
    }
    out.At(2, 2) = 1.0f;
    out.At(3, 3) = 1.0f;
    return out;
}

}  // namespace

void MakeOrthographic(E3DMatrix4& out, bool flipY, const ZGLScreenTransform* screen, double left,
                      double right, double bottom, double top, double nearZ, double farZ, double tx,
                      double ty) {
    out.Clear();
    const double ySign = flipY ? -1.0 : 1.0;
    // Maps left to -1 and right to 1. For left 0 and right 800 the scale is 0.0025 and the offset
    // -1, so x = 800 gives 2 - 1 = 1. An empty range (right equal to left) would divide by zero.
    out.At(0, 0) = static_cast<float>(2.0 / (right - left));
    out.At(0, 3) = static_cast<float>(-(right + left) / (right - left));
    out.At(1, 1) = static_cast<float>(ySign * 2.0 / (top - bottom));
    out.At(1, 3) = static_cast<float>(ySign * -(top + bottom) / (top - bottom));
    out.At(2, 2) = static_cast<float>(-2.0 / (farZ - nearZ));
    out.At(2, 3) = static_cast<float>(-(farZ + nearZ) / (farZ - nearZ));
    out.At(3, 3) = 1.0f;
    if (screen)
        MultiplyMatrix(out, ScreenMatrix(*screen, true));
    // Multiplies by a translation from the right. Only the fourth column changes in such a
    // product, so it can be done in place; a point is moved by (tx, ty) first, then turned, then
    // projected.
    for (int r = 0; r < 4; ++r)
        out.At(r, 3) = static_cast<float>(out.At(r, 3) + out.At(r, 0) * tx + out.At(r, 1) * ty);
}

void MakeScreenPerspective(E3DMatrix4& out, bool perspectiveDepth, const ZGLScreenTransform* screen,
                           double x0, double y0, double distance, double width, double height,
                           double nearZ, double farZ, double originX, double originY, double dx,
                           double dy) {
    out.Clear();
    const double x = x0 + dx;
    const double y = y0 + dy;
    double hw = width * 0.5;
    double hh = height * 0.5;
    double sx = x;
    double sy = y;
    if (screen) {
        // The screen is turned: its halves exchange.
        hw = height * 0.5;
        hh = width * 0.5;
        sx = screen->a * x + screen->c * y + screen->e;
        sy = screen->b * x + screen->d * y + screen->f;
    }
    // After the division by w (which is z) the first column scales x by distance / z, and the
    // third becomes a constant shift. With width 800, hw is 400: a centre at 400 shifts by 0, one
    // at 600 by 0.5.
    out.At(0, 0) = static_cast<float>(distance / hw);
    out.At(1, 1) = static_cast<float>(-distance / hh);
    out.At(0, 2) = static_cast<float>((sx - originX - hw) / hw);
    out.At(1, 2) = static_cast<float>(-(sy - originY - hh) / hh);
    if (perspectiveDepth) {
        // For nearZ 1 and farZ 50, f is 100 and the elements are 101/99 and -200/99: z = 1 gives
        // depth -1 and z = 100 gives depth 1.
        const double f = 2.0 * farZ;
        out.At(2, 2) = static_cast<float>((f + nearZ) / (f - nearZ));
        out.At(2, 3) = static_cast<float>(-2.0 * f * nearZ / (f - nearZ));
    } else {
        out.At(2, 2) = 1.0f;
        out.At(2, 3) = static_cast<float>(-distance);
    }
    out.At(3, 2) = 1.0f;
    // The e and f of the screen already went into the centre through sx and sy, so only the turn
    // is multiplied in here.
    if (screen)
        MultiplyMatrix(out, ScreenMatrix(*screen, false));
}

void MultiplyMatrix(E3DMatrix4& m, const E3DMatrix4& n) {
    for (int r = 0; r < 4; ++r) {
        // The row is copied first because its elements are overwritten while later columns still
        // need them. n must be another matrix than m, or rows already replaced would enter the
        // sums.
        float row[4];
        for (int c = 0; c < 4; ++c)
            row[c] = m.At(r, c);
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += row[k] * n.At(k, c);
            m.At(r, c) = sum;
        }
    }
}

void ComposeRotationTranslation(E3DMatrix4& out, const S3DMatrix& rotation,
                                const S3DVector& translation) {
    const double t[3] = {translation.x, translation.y, translation.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out.At(r, c) = static_cast<float>(rotation.m[r][c]);
        out.At(r, 3) = static_cast<float>(t[r]);
    }
    out.At(3, 0) = out.At(3, 1) = out.At(3, 2) = 0.0f;
    out.At(3, 3) = 1.0f;
}

namespace {
template <class Matrix>
bool Differs3x3Of(const Matrix& a, const Matrix& b) {
    // The comparison is exact, without tolerance: rounding noise counts as a difference, and a NaN
    // differs even from itself.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (a.m[r][c] != b.m[r][c])
                return true;
        }
    }
    return false;
}
}  // namespace

bool Differs3x3(const E3DMatrix& a, const E3DMatrix& b) {
    return Differs3x3Of(a, b);
}

bool Differs3x3(const S3DMatrix& a, const S3DMatrix& b) {
    return Differs3x3Of(a, b);
}

}  // namespace ZerovaGL
