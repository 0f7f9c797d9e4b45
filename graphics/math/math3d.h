// The 3D mathematics that the rasteriser, the render contexts, the models
// and the sprites share: the 3 x 3 rotation matrices in double and single
// precision, quaternions, the conversion of a rotation matrix into a unit
// quaternion, spherical interpolation and the turn of a matrix toward a
// direction. Header only, so that every library from the rasteriser up
// includes it without linking anything.
//
// Matrices are read as m[row][column] and act on column vectors: a point p
// of a node lies at M * p + position in its parent's coordinates.
#pragma once

#include <cmath>

namespace ZerovaGL {

// Positions, translations and directions: three doubles.
struct S3DVector {
    double x, y, z;
};
static_assert(sizeof(S3DVector) == 24, "an S3DVector is three doubles");

// 3 x 3 doubles, row-major.
struct S3DMatrix {
    double m[3][3];

    static S3DMatrix Identity() { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

    S3DVector operator*(const S3DVector& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    S3DMatrix operator*(const S3DMatrix& b) const {
        S3DMatrix r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
        }
        return r;
    }

    // The inverse as adjugate over determinant; the determinant is not
    // tested (a singular matrix gives non-finite entries).
    S3DMatrix Inverse() const {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        S3DMatrix r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Cofactor of entry (j, i), taken from cyclic neighbours so
                // that the sign comes out right without a table.
                const int r0 = (j + 1) % 3, r1 = (j + 2) % 3;
                const int c0 = (i + 1) % 3, c1 = (i + 2) % 3;
                r.m[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
            }
        }
        return r;
    }

    void RotateToward(const S3DVector& direction) {
        RotateToward(direction.x, direction.y, direction.z);
    }

    // Makes this the camera rotation that looks from `eye` at `target` with
    // the projection of `up` on view space's negative y axis, and returns in
    // `position` (also the result) the position to give SetCamera with it.
    S3DVector* LookAt(S3DVector* position, const S3DVector* target, const S3DVector* eye,
                      const S3DVector* up) {
        *this = Identity();
        RotateToward(target->x - eye->x, target->y - eye->y, target->z - eye->z);
        const double b = m[0][0] * up->x + m[0][1] * up->y + m[0][2] * up->z;
        const double a = m[1][0] * up->x + m[1][1] * up->y + m[1][2] * up->z;
        const double g = std::sqrt(a * a + b * b);
        if (g > 1e-8) {
            const S3DMatrix turn = {{{-a / g, b / g, 0}, {-b / g, -a / g, 0}, {0, 0, 1}}};
            *this = turn * *this;
        }
        *position = *this * *eye;
        return position;
    }

    // `view` is a shadow view as floats: its viewing direction axis, screen
    // x step and screen y step start at floats 4, 12 and 16. Writes to `out`
    // the inverse B of the matrix with those rows, its columns in rotated
    // order: out row 0 = column 1 of B, row 1 = column 2, row 2 = column 0.
    static void InvertShadowAxes(const float* view, S3DMatrix* out) {
        S3DMatrix a;
        const int rows[3] = {4, 12, 16};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j)
                a.m[i][j] = view[rows[i] + j];
        }
        const S3DMatrix b = a.Inverse();
        for (int i = 0; i < 3; ++i) {
            const int column = (i + 1) % 3;
            for (int j = 0; j < 3; ++j)
                out->m[i][j] = b.m[j][column];
        }
    }

    // Turns the matrix so that the direction (x, y, z) is carried onto its z
    // axis: first by the elevation (y against the length in the x-z plane),
    // then by the azimuth (x against z). A step whose length is at most
    // 1e-10 is skipped. Applied to the identity this gives the rotation that
    // turns (x, y, z) onto +z.
    void RotateToward(double x, double y, double z) {
        const double h = std::sqrt(x * x + z * z);
        const double l = std::sqrt(y * y + h * h);
        if (l > 1e-10)
            TurnColumns(1, 2, h / l, -y / l);
        if (h > 1e-10)
            TurnColumns(0, 2, z / h, -x / h);
    }

private:
    // In every row, entries a and b become (c a - s b, c b + s a).
    void TurnColumns(int a, int b, double c, double s) {
        for (auto& row : m) {
            const double first = row[a];
            const double second = row[b];
            row[a] = c * first - s * second;
            row[b] = c * second + s * first;
        }
    }
};
static_assert(sizeof(S3DMatrix) == 72, "an S3DMatrix is nine doubles");

// Rotation quaternions: w, x, y, z.
struct S3DQuaternion {
    double w, x, y, z;
};
static_assert(sizeof(S3DQuaternion) == 32, "an S3DQuaternion is four doubles");

struct S3DQuaternionF {
    float w, x, y, z;
};
static_assert(sizeof(S3DQuaternionF) == 16, "an S3DQuaternionF is four floats");

}  // namespace ZerovaGL

// 3 x 3 floats stored as three rows of four; the fourth float of a row is
// not part of the matrix (routines that move whole rows carry it along).
struct E3DMatrix {
    float m[3][4];

    // dst[i] = M src[i] + translation for `count` points of four floats
    // (x, y, z read and written; the fourth float of each destination
    // point is left as it was). dst may be src.
    void TransformPoints(float* dst, const float* src, unsigned count,
                         const float translation[3]) const {
        for (unsigned i = 0; i < count; ++i, dst += 4, src += 4) {
            const float x = src[0], y = src[1], z = src[2];
            for (int row = 0; row < 3; ++row)
                dst[row] = m[row][0] * x + m[row][1] * y + m[row][2] * z + translation[row];
        }
    }
};
static_assert(sizeof(E3DMatrix) == 48, "an E3DMatrix is three rows of four floats");

namespace ZerovaGL {

namespace math3d_detail {

// The conversion over either precision. The magnitudes come from the
// diagonal (w^2 = (m00 + m11 + m22 + 1) / 4 and so on); w below 1e-10
// counts as 0, and then x below 1e-10 too. The signs come from the
// off-diagonal sums and differences, which hold the products of two
// components (m21 - m12 = 4wx, m01 + m10 = 4xy, ...), each taken against
// the largest component: near a half turn w is only the root of a rounding
// residue, about 1e-8, and the products 4w*x would carry the residue's
// signs. Of the equal answers q and -q the one whose first non-zero
// component is positive is given (w >= 0, or x >= 0 when w is 0, ...).
// Last, the length is normalised when it is at least 1e-10.
template <class Real, class Quaternion, class Matrix>
inline void MatrixToQuaternion(Quaternion& out, const Matrix& a) {
    const Real tiny = static_cast<Real>(1e-10);
    const Real m00 = a.m[0][0], m01 = a.m[0][1], m02 = a.m[0][2];
    const Real m10 = a.m[1][0], m11 = a.m[1][1], m12 = a.m[1][2];
    const Real m20 = a.m[2][0], m21 = a.m[2][1], m22 = a.m[2][2];
    auto root = [](Real square) { return square < 0 ? Real(0) : std::sqrt(square); };
    Real q[4] = {root((m00 + m11 + m22 + 1) / 4), root((m00 - m11 - m22 + 1) / 4),
                 root((m11 - m00 - m22 + 1) / 4), root((m22 - m00 - m11 + 1) / 4)};
    if (q[0] < tiny) {
        q[0] = 0;
        if (q[1] < tiny)
            q[1] = 0;
    }
    // products[i][j]: 4 q_i q_j read off the matrix.
    const Real products[4][4] = {{0, m21 - m12, m02 - m20, m10 - m01},
                                 {m21 - m12, 0, m01 + m10, m02 + m20},
                                 {m02 - m20, m01 + m10, 0, m12 + m21},
                                 {m10 - m01, m02 + m20, m12 + m21, 0}};
    int largest = 0;
    for (int i = 1; i < 4; ++i) {
        if (q[i] > q[largest])
            largest = i;
    }
    for (int i = 0; i < 4; ++i) {
        if (i != largest && products[largest][i] < 0)
            q[i] = -q[i];
    }
    for (const Real component : q) {
        if (component != 0) {
            if (component < 0) {
                for (Real& c : q) {
                    if (c != 0)  // zeros stay +0
                        c = -c;
                }
            }
            break;
        }
    }
    const Real length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (length >= tiny) {
        for (Real& c : q)
            c /= length;
    }
    out.w = q[0];
    out.x = q[1];
    out.y = q[2];
    out.z = q[3];
}

}  // namespace math3d_detail

// The unit quaternion of a rotation matrix.
inline void S3DMatrixToQuaternion(S3DQuaternion& out, const S3DMatrix& m) {
    math3d_detail::MatrixToQuaternion<double>(out, m);
}

// The same steps in single precision.
inline void S3DMatrixToQuaternionF(S3DQuaternionF& out, const E3DMatrix& m) {
    math3d_detail::MatrixToQuaternion<float>(out, m);
}

// Spherical interpolation from q0 (t = 0) to q1 (t = 1). Nearly parallel
// inputs (c^2 >= 0.9999999999) give q0 unchanged. The angle is that of the
// signed dot product c; when c < 0 the second term is subtracted, which
// takes the path toward -q1 with weights of the obtuse angle.
inline void S3DQuaternionSlerp(S3DQuaternion& out, const S3DQuaternion& q0, const S3DQuaternion& q1,
                               double t) {
    const double c = q0.w * q1.w + q0.x * q1.x + q0.y * q1.y + q0.z * q1.z;
    if (c * c >= 0.9999999999) {
        out = q0;
        return;
    }
    const double theta = std::acos(c);
    const double sine = std::sin(theta);
    const double s0 = std::sin((1 - t) * theta) / sine;
    const double s1 = (c >= 0 ? 1.0 : -1.0) * std::sin(t * theta) / sine;
    S3DQuaternion r = {s0 * q0.w + s1 * q1.w, s0 * q0.x + s1 * q1.x, s0 * q0.y + s1 * q1.y,
                       s0 * q0.z + s1 * q1.z};
    const double length = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
    if (length >= 1e-10) {
        r.w /= length;
        r.x /= length;
        r.y /= length;
        r.z /= length;
    }
    out = r;
}

}  // namespace ZerovaGL
