// The SSE set of the vector table: single precision throughout, whole rows
// and points as four float lanes (the fourth float of a row is carried
// along).
#include <immintrin.h>

#include <cmath>
#include <cstdint>

#include "raster/vector/point_transform.h"
#include "raster/vector/vector_sets.h"

namespace e3d_detail {
namespace {

// Implements the SSE table's operations in float: scalar loops for vectors of three floats,
// four-lane arithmetic for most matrix rows and for points. Rotations go through Turn, both matrix
// multiplications through Product, and the transformations through ColumnsOf or TransformLanes.
// TransformPointArray repacks its matrix and translation as columns and hands the run to
// TransformPointsByColumns, which is also callable from outside. Loads are unaligned, so inputs
// need no 16-byte alignment; only streamed output does.
float* VectorAdd(float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        a[i] += b[i];
    return a;
}

float* VectorSubtract(float* a, const float* b) {
    for (int i = 0; i < 3; ++i)
        a[i] -= b[i];
    return a;
}

float* VectorScale(float* v, float s) {
    for (int i = 0; i < 3; ++i)
        v[i] *= s;
    return v;
}

float* VectorDivide(float* v, float s) {
    for (int i = 0; i < 3; ++i)
        v[i] /= s;
    return v;
}

float SquaredLength(const float* v) {
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

float* VectorLength(float* out, const float* v) {
    *out = std::sqrt(SquaredLength(v));
    return out;
}

float* VectorCross(float* a, const float* b) {
    // The old a is kept because its entries are overwritten one by one. b is still read after the
    // first store, so it must not be the same vector as a.
    const float x = a[0], y = a[1], z = a[2];
    a[0] = y * b[2] - z * b[1];
    a[1] = z * b[0] - x * b[2];
    a[2] = x * b[1] - y * b[0];
    return a;
}

float* VectorDot(float* out, const float* a, const float* b) {
    *out = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return out;
}

float* VectorNormalize(float* v) {
    const float squared = SquaredLength(v);
    // The test is on the square, so vectors no longer than 2^-63 (about 1.1e-19), the zero vector
    // included, come back unchanged instead of being divided by a vanishing length. (3, 0, 4) has
    // square 25 and becomes (0.6, 0, 0.8).
    if (!AboveSmallestNormal(squared))
        return v;
    const float length = std::sqrt(squared);
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return v;
}

// Whole rows, the fourth lane included.
template <class Operation>
E3DMatrix* EachRow(E3DMatrix* a, const E3DMatrix* b, Operation operation) {
    // Both rows are loaded before the store, so a and b may be the same matrix.
    for (int r = 0; r < 3; ++r)
        _mm_storeu_ps(a->m[r], operation(_mm_loadu_ps(a->m[r]), _mm_loadu_ps(b->m[r])));
    return a;
}

E3DMatrix* MatrixAdd(E3DMatrix* a, const E3DMatrix* b) {
    return EachRow(a, b, [](__m128 x, __m128 y) { return _mm_add_ps(x, y); });
}

E3DMatrix* MatrixSubtract(E3DMatrix* a, const E3DMatrix* b) {
    return EachRow(a, b, [](__m128 x, __m128 y) { return _mm_sub_ps(x, y); });
}

E3DMatrix* MatrixScale(E3DMatrix* m, float s) {
    // The factor fills all four lanes, so the fourth float of each row is scaled too, unlike in
    // MatrixScaleColumns.
    const __m128 factor = _mm_set1_ps(s);
    for (auto& row : m->m)
        _mm_storeu_ps(row, _mm_mul_ps(_mm_loadu_ps(row), factor));
    return m;
}

float Determinant(const E3DMatrix* m) {
    const auto& a = m->m;
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

float* MatrixDeterminant(float* out, const E3DMatrix* m) {
    *out = Determinant(m);
    return out;
}

E3DMatrix* MatrixInverse(E3DMatrix* d, const E3DMatrix* s) {
    // Works from a copy because d may be s and is overwritten entry by entry.
    const E3DMatrix a = *s;
    const float det = Determinant(&a);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Stepping the indices cyclically builds the cofactor's sign into the order of the
            // products. For r = 0, c = 1 it yields a21 a02 - a22 a01, already the negated minor.
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3;
            const int c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            d->m[r][c] = (a.m[r1][c1] * a.m[r2][c2] - a.m[r1][c2] * a.m[r2][c1]) / det;
        }
        // The inverse clears the fourth float rather than carrying it along.
        d->m[r][3] = 0;
    }
    return d;
}

// Multiplies m on the right by a rotation mixing columns p and q; the other columns stay as they
// are. Both entries are read first because the second result needs the old first one. With sin 1
// and cos 0, entries (2, 5) become (-5, 2).
void Turn(E3DMatrix* m, int p, int q, float sin, float cos) {
    for (auto& row : m->m) {
        const float first = row[p], second = row[q];
        row[p] = first * cos - second * sin;
        row[q] = first * sin + second * cos;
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
    // The negated sine reverses Turn's sense: x becomes x cos + y sin, and y becomes y cos - x
    // sin.
    Turn(m, 0, 1, -sin, cos);
    return m;
}

// Appends a rotation that carries the direction v, as a column vector, onto the positive z axis.
// For (3, 0, 4), h and length are 5; the X turn is the identity and the Y turn, with sine -0.6 and
// cosine 0.8, takes v to (0, 0, 5). A turn whose divisor is too small is skipped, so a zero vector
// leaves m unchanged.
E3DMatrix* MatrixRotateToward(E3DMatrix* m, const float* v) {
    const float x = v[0], y = v[1], z = v[2];
    const float h = std::sqrt(x * x + z * z);
    const float length = std::sqrt(y * y + h * h);
    if (AboveSmallestNormal(length))
        MatrixRotateX(m, -y / length, h / length);
    if (AboveSmallestNormal(h))
        MatrixRotateY(m, -x / h, z / h);
    return m;
}

// The inverse of MatrixRotateToward for the same v: the same turns with opposite sines, in reverse
// order. Changing the order or a sign in one routine breaks the pair.
E3DMatrix* MatrixRotateFrom(E3DMatrix* m, const float* v) {
    const float x = v[0], y = v[1], z = v[2];
    const float h = std::sqrt(x * x + z * z);
    const float length = std::sqrt(y * y + h * h);
    if (AboveSmallestNormal(h))
        MatrixRotateY(m, x / h, z / h);
    if (AboveSmallestNormal(length))
        MatrixRotateX(m, y / length, h / length);
    return m;
}

E3DMatrix* MatrixScaleColumns(E3DMatrix* m, const float* s) {
    // The factor 1 in the last lane keeps each row's fourth float as it was.
    const __m128 factors = _mm_setr_ps(s[0], s[1], s[2], 1.0f);
    for (auto& row : m->m)
        _mm_storeu_ps(row, _mm_mul_ps(_mm_loadu_ps(row), factors));
    return m;
}

// Row r of a times b: a[r][0] b0 + a[r][1] b1 + a[r][2] b2 over whole rows.
__m128 RowTimes(const float* row, const __m128 b[3]) {
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(_mm_set1_ps(row[0]), b[0]), _mm_mul_ps(_mm_set1_ps(row[1]), b[1])),
        _mm_mul_ps(_mm_set1_ps(row[2]), b[2]));
}

void Product(E3DMatrix* out, const E3DMatrix* a, const E3DMatrix* b) {
    // All of b is loaded and a is copied before the first store, since both multiply routines pass
    // one of their inputs as out. The fourth floats of out are combined from those of b; a's are
    // not used.
    const __m128 rows[3] = {_mm_loadu_ps(b->m[0]), _mm_loadu_ps(b->m[1]), _mm_loadu_ps(b->m[2])};
    const E3DMatrix left = *a;
    for (int r = 0; r < 3; ++r)
        _mm_storeu_ps(out->m[r], RowTimes(left.m[r], rows));
}

const E3DMatrix* MatrixMultiplyLeft(const E3DMatrix* a, E3DMatrix* b) {
    Product(b, a, b);
    // Returns the untouched left factor; the product is in b.
    return a;
}

E3DMatrix* MatrixMultiply(E3DMatrix* a, const E3DMatrix* b) {
    Product(a, a, b);
    return a;
}

// The columns of m as lanes, for transforming points.
struct Columns {
    __m128 c[3];
};

Columns ColumnsOf(const E3DMatrix* m) {
    __m128 r0 = _mm_loadu_ps(m->m[0]), r1 = _mm_loadu_ps(m->m[1]), r2 = _mm_loadu_ps(m->m[2]);
    // The zero row becomes the fourth lane of every column. The transposed r3 holds the rows'
    // fourth floats and is dropped.
    __m128 r3 = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return {{r0, r1, r2}};
}

// v[3] is never read: the translation is added in full whatever the point's w is.
__m128 TransformLanes(const Columns& m, const float* v, __m128 t) {
    return _mm_add_ps(
        _mm_add_ps(_mm_mul_ps(m.c[0], _mm_set1_ps(v[0])), _mm_mul_ps(m.c[1], _mm_set1_ps(v[1]))),
        _mm_add_ps(_mm_mul_ps(m.c[2], _mm_set1_ps(v[2])), t));
}

void MatrixTransformVector(const E3DMatrix* m, float* v) {
    // v has room for three floats only, so the four-lane store goes to a local first.
    alignas(16) float result[4];
    _mm_store_ps(result, TransformLanes(ColumnsOf(m), v, _mm_setzero_ps()));
    for (int i = 0; i < 3; ++i)
        v[i] = result[i];
}

void TransformPointArray(const E3DMatrix* m, float* dst, const float* src, const float* t,
                         u32 count) {
    const Columns columns = ColumnsOf(m);
    alignas(16) float packed[16];
    for (int c = 0; c < 3; ++c)
        _mm_store_ps(packed + 4 * c, columns.c[c]);
    // A null translation becomes zeros, so the point loop needs no test for it.
    for (int i = 0; i < 3; ++i)
        packed[12 + i] = t != nullptr ? t[i] : 0.0f;
    packed[15] = 0;
    // Long aligned outputs bypass the cache.
    const bool aligned = (reinterpret_cast<std::uintptr_t>(dst) & 15) == 0;
    // Streaming stores fault on unaligned addresses; dst advances 16 bytes a point, so checking
    // its start is enough. Runs of 32 points (512 bytes) or fewer use ordinary stores.
    TransformPointsByColumns(packed, dst, src, count, aligned && count >= 33);
}

template <bool kMinimum>
float* PointsExtreme(float* out, const float* points, u32 count) {
    if (count == 0)
        return out;
    // Starting from the first point avoids an artificial limit value. The w lanes are compared
    // along with the rest but discarded at the end.
    __m128 extreme = _mm_loadu_ps(points);
    for (u32 i = 1; i < count; ++i) {
        const __m128 point = _mm_loadu_ps(points + 4 * i);
        extreme = kMinimum ? _mm_min_ps(extreme, point) : _mm_max_ps(extreme, point);
    }
    alignas(16) float result[4];
    _mm_store_ps(result, extreme);
    for (int c = 0; c < 3; ++c)
        out[c] = result[c];
    out[3] = 0;
    return out;
}

}  // namespace

void TransformPointsByColumns(const float* columns, float* dst, const float* src, u32 count,
                              bool streamed) {
    const Columns m{{_mm_loadu_ps(columns), _mm_loadu_ps(columns + 4), _mm_loadu_ps(columns + 8)}};
    const __m128 t = _mm_loadu_ps(columns + 12);
    // _mm_set_epi32 lists the highest lane first, so the 0 clears w and the three -1 keep x, y and
    // z.
    const __m128 keepXYZ = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    for (u32 i = 0; i < count; ++i, dst += 4, src += 4) {
        // Fetches 16 points ahead; a prefetch past the end of the array does not fault.
        _mm_prefetch(reinterpret_cast<const char*>(src) + 256, _MM_HINT_NTA);
        const __m128 r = _mm_and_ps(TransformLanes(m, src, t), keepXYZ);
        if (streamed)
            _mm_stream_ps(dst, r);
        else
            _mm_storeu_ps(dst, r);
    }
    // Streaming stores are weakly ordered; without the fence, another thread could see a later
    // store before these results.
    if (streamed)
        _mm_sfence();
}

// Entries are matched to the table's fields by position. Many share a signature, so two swapped
// entries would still compile.
const E3DVectorFunctionTable kVectorFunctionsSSE = {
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
