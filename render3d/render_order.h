// The drawing order of recorded primitives: the 64-bit sort key (high word:
// group, blend class and material hash; low word: depth, farther first),
// the sort over runs of primitives, and the merging of bounding spheres.
// The render buffer keeps its primitives in this order.
#pragma once

#include <cstdint>

#include "base/types.h"

namespace ZerovaGL {

class S3DMaterial;

// The low word of a key: larger depths give smaller words.
u32 S3DDepthSortWord(float depth);

// The high word of a key. `identity` is the material's address (for a
// reference to another buffer's meshes: the source's address plus the
// first mesh); `transparent` is whether the primitive's state has a
// non-zero transparency. A null material sorts as an untextured opaque
// one. Classes in order: opaque (1), alpha hints and translucent (2, 3),
// then no-z-write and no-z-buffer materials.
u32 S3DMaterialSortWord(const S3DMaterial* material, std::uintptr_t identity, bool transparent);

// Sorts `count` keys ascending, carrying a pointer with each; the order of
// equal keys is not kept. Recursion depth stays logarithmic whatever the
// keys' order.
struct S3DSortEntry {
    u64 key;
    void* item;
};
void S3DSortByKey(S3DSortEntry* run, u32 count);

// Merges the sphere (c2, r2) into (c, r): the smallest sphere around both
// that keeps its centre on the line through the two centres.
void S3DMergeSphere(float c[3], double& r, const float c2[3], double r2);

}  // namespace ZerovaGL
