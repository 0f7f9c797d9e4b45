// Per-vertex data derived from triangle meshes: smooth normals, tangents
// and binormals, and the index triples of a triangle strip. Positions are
// 16-byte records (x, y, z floats and a fourth word), texture coordinates
// (u, v) float pairs, triangles triples of u32 indices.
//
// A strip of t triangles over t + 2 vertices has triangle i = (i, i+1, i+2)
// for even i and (i, i+2, i+1) for odd i.
//
// A triangle that names a vertex at or beyond the vertex count is skipped.
// Every routine answers false, with its output left empty, when the sizes
// cannot be had.
#pragma once

#include "base/types.h"
#include "runtime/memory/array.h"

namespace ZerovaGL {

// A 16-byte vector: x, y, z and a fourth word.
struct S3DVector4F {
    float x, y, z, w;
};
static_assert(sizeof(S3DVector4F) == 16);

// Vertex normals as averages of the unit face normals (not weighted by
// area); zero for vertices without a non-degenerate triangle.
class S3DNormalGenerator {
public:
    [[nodiscard]] static bool FromIndexedList(SSystem::SArray<S3DVector4F>& normals,
                                              u32 triangleCount, u32 vertexCount,
                                              const float* positions, const u32* indices);
    [[nodiscard]] static bool FromStrip(SSystem::SArray<S3DVector4F>& normals, u32 triangleCount,
                                        const float* positions);
};

// Tangents and binormals averaged over the triangles that use a vertex (a
// triangle whose texture mapping is mirrored or degenerate adds zero but
// still counts); a vertex no triangle uses gets zero.
class S3DTangentGenerator {
public:
    [[nodiscard]] bool FromIndexedList(u32 triangleCount, u32 vertexCount, const float* positions,
                                       const float* uvs, const u32* indices);
    [[nodiscard]] bool FromStrip(u32 triangleCount, const float* positions, const float* uvs);

    const SSystem::SArray<S3DVector4F>& Tangents() const { return tangents; }
    const SSystem::SArray<S3DVector4F>& Binormals() const { return binormals; }

private:
    // `triangle(i, out)` gives the indices of triangle i.
    template <class Triangles>
    bool Run(u32 triangleCount, u32 vertexCount, const float* positions, const float* uvs,
             Triangles triangle);

    SSystem::SArray<S3DVector4F> tangents;
    SSystem::SArray<S3DVector4F> binormals;
    SSystem::SArray<u32> uses;
};

// Whether every index of `triangleCount` triples is below the vertex count.
inline bool S3DIndicesInRange(const u32* indices, u64 triangleCount, u32 vertexCount) {
    for (u64 i = 0; i < triangleCount * 3; ++i) {
        if (indices[i] >= vertexCount)
            return false;
    }
    return true;
}

// Fills `indices` (grown to at least 3 x triangleCount) with the strip's
// triples; false when that size cannot be had.
[[nodiscard]] bool S3DStripToIndexList(SSystem::SArray<u32>& indices, u32 triangleCount);

}  // namespace ZerovaGL
