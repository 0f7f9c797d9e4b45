// The two routine sets of the vector table.
#pragma once

#include "raster/vector/vector_functions.h"

namespace e3d_detail {

extern const E3DVectorFunctionTable kVectorFunctionsX87;
extern const E3DVectorFunctionTable kVectorFunctionsSSE;

// The routines both sets share: sign bits flipped.
float* VectorNegate(float* v);
E3DMatrix* MatrixNegate(E3DMatrix* m);

// Whether a non-negative float is above the smallest normal float, read
// from its bit pattern.
bool AboveSmallestNormal(float value);

}  // namespace e3d_detail
