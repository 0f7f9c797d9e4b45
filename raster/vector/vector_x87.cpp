// The x87 set of the vector table: every sum and product in extended
// precision (long double), rounded to float when stored. The fourth float
// of a matrix row is left alone.
#include <cmath>
#include <cstring>

#include "raster/vector/vector_sets.h"

namespace e3d_detail {
namespace {

using Real = long double;

// Provides the scalar set of the vector table, keeping intermediates in long double until the
// final store. Matrix addition, subtraction and scaling run the vector routines on each row, while
// rotations share Turn, multiplications share Product, and transformations share Transform.
// Product and Transform finish their results in locals before storing, so an output may be one of
// their inputs. Minimum and maximum do no floating-point arithmetic: they compare integer keys
// from SortKey and turn the winners back with FromSortKey.
float* VectorAdd(float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        a[i] = static_cast<float>(static_cast<Real>(a[i]) + b[i]);
    return a;
}

float* VectorSubtract(float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        a[i] = static_cast<float>(static_cast<Real>(a[i]) - b[i]);
    return a;
}

float* VectorScale(float* v, float s) {
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(static_cast<Real>(v[i]) * s);
    return v;
}

float* VectorDivide(float* v, float s) {
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(static_cast<Real>(v[i]) / s);
    return v;
}

// Returns Real so that callers take the root of an unrounded sum. For (1e20, 0, 0) the square 1e40
// exceeds the float range, yet VectorLength still stores 1e20.
Real SquaredLength(const float* v) {
    return static_cast<Real>(v[0]) * v[0] + static_cast<Real>(v[1]) * v[1] +
           static_cast<Real>(v[2]) * v[2];
}

float* VectorLength(float* out, const float* v) {
    *out = static_cast<float>(std::sqrt(SquaredLength(v)));
    return out;
}

float* VectorCross(float* a, const float* b) {
    // Holding a in Real both preserves it during the stores and promotes every product below. b
    // must be a different vector, since it is read after a[0] has changed.
    const Real x = a[0], y = a[1], z = a[2];
    a[0] = static_cast<float>(y * b[2] - z * b[1]);
    a[1] = static_cast<float>(z * b[0] - x * b[2]);
    a[2] = static_cast<float>(x * b[1] - y * b[0]);
    return a;
}

float* VectorDot(float* out, const float* a, const float* b) {
    *out = static_cast<float>(static_cast<Real>(a[0]) * b[0] + static_cast<Real>(a[1]) * b[1] +
                              static_cast<Real>(a[2]) * b[2]);
    return out;
}

float* VectorNormalize(float* v) {
    const Real squared = SquaredLength(v);
    // Only the test uses the rounded square. A square too large for float becomes infinity, which
    // passes, and the division then uses the Real length: (1e20, 0, 0) becomes (1, 0, 0).
    if (!AboveSmallestNormal(static_cast<float>(squared)))
        return v;
    const Real length = std::sqrt(squared);
    for (int i = 0; i < 3; ++i)
        v[i] = static_cast<float>(v[i] / length);
    return v;
}

E3DMatrix* MatrixAdd(E3DMatrix* a, const E3DMatrix* b) {
    for (int r = 0; r < 3; ++r)
        VectorAdd(a->m[r], b->m[r]);
    return a;
}

E3DMatrix* MatrixSubtract(E3DMatrix* a, const E3DMatrix* b) {
    for (int r = 0; r < 3; ++r)
        VectorSubtract(a->m[r], b->m[r]);
    return a;
}

E3DMatrix* MatrixScale(E3DMatrix* m, float s) {
    for (int r = 0; r < 3; ++r)
        VectorScale(m->m[r], s);
    return m;
}

// Expands along the first row. One cast per product is enough, because the other factor is
// converted to match. The Real result lets MatrixInverse divide by the unrounded determinant.
Real Determinant(const E3DMatrix* m) {
    const auto& a = m->m;
    return a[0][0] * (static_cast<Real>(a[1][1]) * a[2][2] - static_cast<Real>(a[1][2]) * a[2][1]) -
           a[0][1] * (static_cast<Real>(a[1][0]) * a[2][2] - static_cast<Real>(a[1][2]) * a[2][0]) +
           a[0][2] * (static_cast<Real>(a[1][0]) * a[2][1] - static_cast<Real>(a[1][1]) * a[2][0]);
}

float* MatrixDeterminant(float* out, const E3DMatrix* m) {
    *out = static_cast<float>(Determinant(m));
    return out;
}

E3DMatrix* MatrixInverse(E3DMatrix* d, const E3DMatrix* s) {
    const auto& a = s->m;
    const Real det = Determinant(s);
    // Holds every cofactor before d is touched; a refers to s directly, so with d equal to s an
    // early store would corrupt later cofactors.
    Real adjugate[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Cofactor of a[c][r], transposed.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3;
            // The cyclic indices also supply the alternating signs, so no separate sign factor is
            // needed.
            const int c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            adjugate[r][c] =
                static_cast<Real>(a[r1][c1]) * a[r2][c2] - static_cast<Real>(a[r1][c2]) * a[r2][c1];
        }
    }
    // Each entry is rounded once, after the division. For the diagonal matrix (2, 4, 5) the
    // determinant is 40 and the first cofactor 20, giving 0.5. The rows' fourth floats are not
    // written.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            d->m[r][c] = static_cast<float>(adjugate[r][c] / det);
    }
    return d;
}

// In every row, entries p and q become (p cos - q sin, p sin + q cos).
void Turn(E3DMatrix* m, int p, int q, Real sin, Real cos) {
    for (auto& row : m->m) {
        // Both old values are needed for both results, so they are read before the first store.
        const Real first = row[p], second = row[q];
        row[p] = static_cast<float>(first * cos - second * sin);
        row[q] = static_cast<float>(first * sin + second * cos);
    }
}

E3DMatrix* MatrixRotateX(E3DMatrix* m, float sin, float cos) {
    Turn(m, 1, 2, sin, cos);
    return m;
}

E3DMatrix* MatrixRotateY(E3DMatrix* m, float sin, float cos) {
    Turn(m, 0, 2, sin, cos);
    return m;
}

E3DMatrix* MatrixRotateZ(E3DMatrix* m, float sin, float cos) {
    // Passing the sine negated gives (x cos + y sin, y cos - x sin), the opposite sense to the X
    // and Y turns' use of Turn.
    Turn(m, 0, 1, -static_cast<Real>(sin), cos);
    return m;
}

// Turns about X by the elevation of v and then about Y by its heading, which together carry v onto
// the positive z axis. For (0, 2, 0), h is 0 and length 2: the X turn gets sine -1 and cosine 0,
// and the Y turn is skipped because -x / h would be 0 / 0.
E3DMatrix* MatrixRotateToward(E3DMatrix* m, const float* v) {
    const Real x = v[0], y = v[1], z = v[2];
    const Real h = std::sqrt(x * x + z * z);
    const Real length = std::sqrt(y * y + h * h);
    if (AboveSmallestNormal(static_cast<float>(length)))
        MatrixRotateX(m, static_cast<float>(-y / length), static_cast<float>(h / length));
    if (AboveSmallestNormal(static_cast<float>(h)))
        MatrixRotateY(m, static_cast<float>(-x / h), static_cast<float>(z / h));
    return m;
}

// Undoes MatrixRotateToward for the same v, up to rounding, so the Y turn must come first here.
// The two guards are independent: a vertical v still gets its X turn, and a zero v gets neither.
E3DMatrix* MatrixRotateFrom(E3DMatrix* m, const float* v) {
    const Real x = v[0], y = v[1], z = v[2];
    const Real h = std::sqrt(x * x + z * z);
    const Real length = std::sqrt(y * y + h * h);
    if (AboveSmallestNormal(static_cast<float>(h)))
        MatrixRotateY(m, static_cast<float>(x / h), static_cast<float>(z / h));
    if (AboveSmallestNormal(static_cast<float>(length)))
        MatrixRotateX(m, static_cast<float>(y / length), static_cast<float>(h / length));
    return m;
}

// Column c is multiplied by s[c], as if m were multiplied on the right by a diagonal matrix.
E3DMatrix* MatrixScaleColumns(E3DMatrix* m, const float* s) {
    for (auto& row : m->m) {
        for (int c = 0; c < 3; ++c)
            row[c] = static_cast<float>(static_cast<Real>(row[c]) * s[c]);
    }
    return m;
}

// out = a x b over the 3 x 3 parts; out may be a or b.
void Product(E3DMatrix* out, const E3DMatrix* a, const E3DMatrix* b) {
    // Each entry of the product needs a full row of a and a full column of b, so nothing may reach
    // out until all nine are done.
    Real result[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            result[r][c] = static_cast<Real>(a->m[r][0]) * b->m[0][c] +
                           static_cast<Real>(a->m[r][1]) * b->m[1][c] +
                           static_cast<Real>(a->m[r][2]) * b->m[2][c];
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            out->m[r][c] = static_cast<float>(result[r][c]);
    }
}

const E3DMatrix* MatrixMultiplyLeft(const E3DMatrix* a, E3DMatrix* b) {
    Product(b, a, b);
    // The return value is the first argument, not the matrix holding the product.
    return a;
}

E3DMatrix* MatrixMultiply(E3DMatrix* a, const E3DMatrix* b) {
    Product(a, a, b);
    return a;
}

// Writes m v, plus t when it is not null, to three floats of out. v is read completely before out
// is written, which MatrixTransformVector relies on when it passes the same vector for both.
void Transform(const E3DMatrix* m, float* out, const float* v, const float* t) {
    const Real x = v[0], y = v[1], z = v[2];
    Real result[3];
    for (int r = 0; r < 3; ++r) {
        result[r] = m->m[r][0] * x + m->m[r][1] * y + m->m[r][2] * z;
        if (t != nullptr)
            result[r] += t[r];
    }
    for (int r = 0; r < 3; ++r)
        out[r] = static_cast<float>(result[r]);
}

void MatrixTransformVector(const E3DMatrix* m, float* v) {
    Transform(m, v, v, nullptr);
}

void TransformPointArray(const E3DMatrix* m, float* dst, const float* src, const float* t,
                         u32 count) {
    // Each point is finished before the next is read, so dst may equal src. The source w is
    // ignored, and the translation is applied regardless of it.
    for (u32 i = 0; i < count; ++i, dst += 4, src += 4) {
        Transform(m, dst, src, t);
        dst[3] = 0;
    }
}

// Floats as integers that sort like the floats.
i32 SortKey(float value) {
    i32 bits;
    std::memcpy(&bits, &value, 4);
    // Negative floats store sign and magnitude, so their patterns rise as their values fall;
    // flipping the lower 31 bits reverses that. -1.0 (0xBF800000) becomes 0xC07FFFFF and -2.0
    // (0xC0000000) becomes 0xBFFFFFFF, which is the smaller signed integer. -0.0 gets key -1, just
    // below +0.0 with key 0.
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

float FromSortKey(i32 key) {
    // The flip leaves the sign bit alone and is its own inverse, so the same test and mask restore
    // the exact original bits.
    const i32 bits = key < 0 ? key ^ 0x7FFFFFFF : key;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Keeps one key per component, so the result can mix components of different points: the minimum
// of (1, 5, 0) and (2, 3, 4) is (1, 3, 0). A NaN with a clear sign bit sorts above infinity.
template <bool kMinimum>
float* PointsExtreme(float* out, const float* points, u32 count) {
    if (count == 0)
        return out;
    i32 keys[3] = {SortKey(points[0]), SortKey(points[1]), SortKey(points[2])};
    for (u32 i = 1; i < count; ++i) {
        for (int c = 0; c < 3; ++c) {
            const i32 key = SortKey(points[i * 4 + c]);
            if (kMinimum ? key < keys[c] : key > keys[c])
                keys[c] = key;
        }
    }
    // out is written only after all points are read, so it may lie inside the array.
    for (int c = 0; c < 3; ++c)
        out[c] = FromSortKey(keys[c]);
    out[3] = 0;
    return out;
}

}  // namespace

// The order must follow the field order of E3DVectorFunctionTable and match the SSE set; in the
// last two entries, true selects the minimum.
const E3DVectorFunctionTable kVectorFunctionsX87 = {
    VectorNegate,        VectorAdd,           VectorSubtract,
    VectorScale,         VectorDivide,        VectorLength,
    VectorCross,         VectorDot,           VectorNormalize,
    MatrixNegate,        MatrixAdd,           MatrixSubtract,
    MatrixScale,         MatrixDeterminant,   MatrixInverse,
    MatrixRotateX,       MatrixRotateY,       MatrixRotateZ,
    MatrixRotateToward,  MatrixRotateFrom,    MatrixScaleColumns,
    MatrixMultiplyLeft,  MatrixMultiply,      MatrixTransformVector,
    TransformPointArray, PointsExtreme<true>, PointsExtreme<false>,
};

}  // namespace e3d_detail
