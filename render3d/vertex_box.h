// The bounding box of 16-byte vertex positions, gathered while they are
// copied, and the sphere around a box. With SSE in the processor-feature
// word the box comes from four-wide float minimum and maximum; otherwise
// each float's bits are folded into a signed integer that orders like the
// float. Both forms give the same box for ordered values.
#pragma once

#include "base/types.h"
#include "render3d/mesh_generators.h"

namespace ZerovaGL {

// Copies `count` records from `source` to `target` and writes their box; a
// zero box for no records. `target` may equal `source`.
void S3DCopyPositionsWithBox(S3DVector4F* target, const float* source, u32 count, float low[3],
                             float high[3]);

// Centre (low + high) / 2 and the distance from it to `high` as radius.
void S3DSphereOfBox(const float low[3], const float high[3], float sphere[4]);

}  // namespace ZerovaGL
