// The process-wide table of small single-precision vector and matrix
// routines, in an x87 form (extended precision inside, long double) and an
// SSE form (four float lanes), and four free routines of the same family.
//
// Vectors are three floats (12 bytes read and written); points are four
// floats (x, y, z, w) 16 bytes apart; E3DMatrix is three rows of four
// floats whose fourth is not part of the matrix. Every routine returns its
// first argument unless noted.
#pragma once

#include "base/types.h"
#include "graphics/math/math3d.h"

struct E3DVectorFunctionTable {
    float* (*VectorNegate)(float* v);
    float* (*VectorAdd)(float* a, const float* b);
    float* (*VectorSubtract)(float* a, const float* b);
    float* (*VectorScale)(float* v, float s);
    float* (*VectorDivide)(float* v, float s);
    float* (*VectorLength)(float* out, const float* v);
    float* (*VectorCross)(float* a, const float* b);
    float* (*VectorDot)(float* out, const float* a, const float* b);
    // Unchanged unless the squared length is above the smallest normal float.
    float* (*VectorNormalize)(float* v);
    E3DMatrix* (*MatrixNegate)(E3DMatrix* m);
    E3DMatrix* (*MatrixAdd)(E3DMatrix* a, const E3DMatrix* b);
    E3DMatrix* (*MatrixSubtract)(E3DMatrix* a, const E3DMatrix* b);
    E3DMatrix* (*MatrixScale)(E3DMatrix* m, float s);
    float* (*MatrixDeterminant)(float* out, const E3DMatrix* m);
    // The adjugate over the determinant, without a test for 0.
    E3DMatrix* (*MatrixInverse)(E3DMatrix* d, const E3DMatrix* s);
    E3DMatrix* (*MatrixRotateX)(E3DMatrix* m, float sin, float cos);
    E3DMatrix* (*MatrixRotateY)(E3DMatrix* m, float sin, float cos);
    E3DMatrix* (*MatrixRotateZ)(E3DMatrix* m, float sin, float cos);
    E3DMatrix* (*MatrixRotateToward)(E3DMatrix* m, const float* direction);
    E3DMatrix* (*MatrixRotateFrom)(E3DMatrix* m, const float* direction);
    E3DMatrix* (*MatrixScaleColumns)(E3DMatrix* m, const float* s);
    // b = a x b; a and b may be the same matrix.
    const E3DMatrix* (*MatrixMultiplyLeft)(const E3DMatrix* a, E3DMatrix* b);
    // a = a x b.
    E3DMatrix* (*MatrixMultiply)(E3DMatrix* a, const E3DMatrix* b);
    void (*MatrixTransformVector)(const E3DMatrix* m, float* v);
    // dst[i] = m x src[i] + translation (or 0), w = 0; points of four floats.
    void (*TransformPointArray)(const E3DMatrix* m, float* dst, const float* src,
                                const float* translation, u32 count);
    // Per-component minimum (maximum) of x, y, z, w = 0; nothing written for 0 points.
    float* (*PointsMinimum)(float* out, const float* points, u32 count);
    float* (*PointsMaximum)(float* out, const float* points, u32 count);
};
static_assert(sizeof(E3DVectorFunctionTable) == 27 * sizeof(void*), "27 entries");

// The table every caller goes through: the x87 set until
// e3dInitializeVectorFunctions has run, then the set of the processor word.
extern E3DVectorFunctionTable E3DVectorFunctions;

// A 2-D mapping: x' = m0 x + m2 y + t0, y' = m1 x + m3 y + t1.
struct E3DMapping2D {
    float m[4];
};

extern "C" {

// Fills E3DVectorFunctions from the SSE bit of the processor word; runs at
// start-up and after every change of the word.
void e3dInitializeVectorFunctions();

// out = (cos angle, sin angle).
void e3dSinCos(float* out, float angle);
// The mapping that carries the source triangle onto the destination one
// (three (x, y) pairs each): 0, or 1 for a degenerate source triangle.
[[nodiscard]] i32 e3dTriangleMapping(E3DMapping2D* matrix, float* translation,
                                     const float* destination, const float* source);
// dst[i] = the mapping of src[i], (x, y) pairs.
void e3dTransform2DPoints(const E3DMapping2D* matrix, const float* translation, float* dst,
                          const float* src, u32 count);

}  // extern "C"
