// The SSE point transformation both the vector table and the polygon
// device run.
#pragma once

#include "base/types.h"

namespace e3d_detail {

// dst[i] = c0 x + c1 y + c2 z + t with w = 0, over points of four floats;
// `columns` holds c0, c1, c2 and t as four floats each (fourth lanes 0).
// With `streamed` (dst 16-byte aligned) the results bypass the cache and a
// store fence ends the run.
void TransformPointsByColumns(const float* columns, float* dst, const float* src, u32 count,
                              bool streamed);

}  // namespace e3d_detail
