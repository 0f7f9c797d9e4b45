/*
 * Computes per-vertex vectors for triangle meshes and expands strips into index lists. The indexed
 * and strip entry points share one loop and differ in the callable that yields a triangle's three
 * indices. The loops clear their output, add the contribution of a triangle to its three vertices,
 * then turn the sums into unit normals or plain averages. S3DTangentGenerator keeps its arrays
 * between calls, so a new run replaces the earlier results.
 */
#include "render3d/mesh_generators.h"

#include <cmath>
#include <cstring>

namespace ZerovaGL {

namespace {

// Vertices of a strip of `triangleCount` triangles, 0 when it cannot be
// counted.
u32 StripVertexCount(u32 triangleCount) {
    // The limit is lowered rather than the count raised, because 0xFFFFFFFF + 2 would wrap to 1.
    // Zero can mean failure since a valid answer is at least 2.
    return triangleCount <= SSystem::kMaxArrayLength - 2 ? triangleCount + 2 : 0;
}

// Neighbouring strip triangles run in opposite directions; swapping the last two indices for odd i
// gives them the same winding, so their face normals agree: (0, 1, 2), (1, 3, 2), (2, 3, 4).
void StripTriangle(u32 i, u32 out[3]) {
    out[0] = i;
    out[1] = (i & 1) ? i + 2 : i + 1;
    out[2] = (i & 1) ? i + 1 : i + 2;
}

struct Vec {
    float x, y, z;
};

Vec PositionOf(const float* positions, u32 index) {
    // Widened first: 4 * index overflows 32 bits from index 0x40000000.
    const float* p = positions + 4 * static_cast<u64>(index);
    return {p[0], p[1], p[2]};
}

// Sized to `count` and zeroed; false when the size cannot be had.
template <class T>
bool Zeroed(SSystem::SArray<T>& array, u32 count) {
    if (!array.SetLength(count)) {
        array.RemoveAll();
        return false;
    }
    if (count)
        std::memset(array.GetData(), 0, sizeof(T) * count);
    return true;
}

template <class Triangles>
bool Normals(SSystem::SArray<S3DVector4F>& normals, u32 triangleCount, u32 vertexCount,
             const float* positions, Triangles triangle) {
    if (!Zeroed(normals, vertexCount))
        return false;
    S3DVector4F* sums = normals.GetData();
    for (u32 i = 0; i < triangleCount; ++i) {
        u32 t[3];
        triangle(i, t);
        // Tested before positions are read or sums written, as both hold vertexCount records.
        if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount)
            continue;
        const Vec a = PositionOf(positions, t[0]), b = PositionOf(positions, t[1]),
                  c = PositionOf(positions, t[2]);
        const Vec e1 = {b.x - a.x, b.y - a.y, b.z - a.z}, e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
        Vec n = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        // Edges (2, 0, 0) and (0, 2, 0) give (0, 0, 4), scaled to (0, 0, 1), so size does not
        // weigh. A zero-area triangle keeps the zero vector and adds nothing.
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (length > 0)
            n = {n.x / length, n.y / length, n.z / length};
        for (const u32 v : t) {
            sums[v].x += n.x;
            sums[v].y += n.y;
            sums[v].z += n.z;
        }
    }
    for (u32 v = 0; v < vertexCount; ++v) {
        S3DVector4F& s = sums[v];
        // Face normals (0, 0, 1) and (1, 0, 0) sum to (1, 0, 1) and become about (0.71, 0, 0.71).
        // Opposite ones cancel, and the zero sum is left undivided.
        const float length = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
        if (length > 0) {
            s.x /= length;
            s.y /= length;
            s.z /= length;
        }
        s.w = 0;
    }
    return true;
}

}  // namespace

bool S3DNormalGenerator::FromIndexedList(SSystem::SArray<S3DVector4F>& normals, u32 triangleCount,
                                         u32 vertexCount, const float* positions,
                                         const u32* indices) {
    return Normals(normals, triangleCount, vertexCount, positions, [indices](u32 i, u32 out[3]) {
        const u32* t = indices + 3 * static_cast<u64>(i);
        out[0] = t[0];
        out[1] = t[1];
        out[2] = t[2];
    });
}

bool S3DNormalGenerator::FromStrip(SSystem::SArray<S3DVector4F>& normals, u32 triangleCount,
                                   const float* positions) {
    // The positions must hold triangleCount + 2 records. Zero triangles still succeed, with two
    // zero normals.
    const u32 vertexCount = StripVertexCount(triangleCount);
    if (!vertexCount) {
        normals.RemoveAll();
        return false;
    }
    return Normals(normals, triangleCount, vertexCount, positions, StripTriangle);
}

template <class Triangles>
bool S3DTangentGenerator::Run(u32 triangleCount, u32 vertexCount, const float* positions,
                              const float* uvs, Triangles triangle) {
    // If one array fails, the three are emptied together so that their lengths agree.
    if (!Zeroed(tangents, vertexCount) || !Zeroed(binormals, vertexCount) ||
        !Zeroed(uses, vertexCount)) {
        tangents.RemoveAll();
        binormals.RemoveAll();
        uses.RemoveAll();
        return false;
    }
    S3DVector4F* tangent = tangents.GetData();
    S3DVector4F* binormal = binormals.GetData();
    u32* use = uses.GetData();
    for (u32 i = 0; i < triangleCount; ++i) {
        u32 t[3];
        triangle(i, t);
        if (t[0] >= vertexCount || t[1] >= vertexCount || t[2] >= vertexCount)
            continue;
        const Vec a = PositionOf(positions, t[0]), b = PositionOf(positions, t[1]),
                  c = PositionOf(positions, t[2]);
        const float* ta = uvs + 2 * static_cast<u64>(t[0]);
        const float* tb = uvs + 2 * static_cast<u64>(t[1]);
        const float* tc = uvs + 2 * static_cast<u64>(t[2]);
        const float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
        const float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
        const float det = du1 * dv2 - du2 * dv1;
        float tx = 0, ty = 0, tz = 0, bx = 0, by = 0, bz = 0;
        // Solves the two edges for the directions of u and v. With edges (1, 0, 0) and (0, 1, 0)
        // and texture steps (1, 0) and (0, 1), det is 1, the tangent (1, 0, 0) and the binormal
        // (0, -1, 0): the binormal points towards falling v. Exchanging the texture steps makes
        // det -1 and leaves zeros.
        if (det > 0) {
            const double k = 1.0 / det;
            const Vec e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
            const Vec e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
            tx = static_cast<float>((e1.x * dv2 - e2.x * dv1) * k);
            ty = static_cast<float>((e1.y * dv2 - e2.y * dv1) * k);
            tz = static_cast<float>((e1.z * dv2 - e2.z * dv1) * k);
            bx = static_cast<float>((e1.x * du2 - e2.x * du1) * k);
            by = static_cast<float>((e1.y * du2 - e2.y * du1) * k);
            bz = static_cast<float>((e1.z * du2 - e2.z * du1) * k);
        }
        for (const u32 v : t) {
            tangent[v].x += tx;
            tangent[v].y += ty;
            tangent[v].z += tz;
            binormal[v].x += bx;
            binormal[v].y += by;
            binormal[v].z += bz;
            ++use[v];
        }
    }
    for (u32 v = 0; v < vertexCount; ++v) {
        if (!use[v])
            continue;  // unused: stays zero
        // An average, not a unit vector: (1, 0, 0) from one triangle and zero from a mirrored one
        // give (0.5, 0, 0).
        const float n = static_cast<float>(use[v]);
        tangent[v] = {tangent[v].x / n, tangent[v].y / n, tangent[v].z / n, 0};
        binormal[v] = {binormal[v].x / n, binormal[v].y / n, binormal[v].z / n, 0};
    }
    return true;
}

bool S3DTangentGenerator::FromIndexedList(u32 triangleCount, u32 vertexCount,
                                          const float* positions, const float* uvs,
                                          const u32* indices) {
    return Run(triangleCount, vertexCount, positions, uvs, [indices](u32 i, u32 out[3]) {
        const u32* t = indices + 3 * static_cast<u64>(i);
        out[0] = t[0];
        out[1] = t[1];
        out[2] = t[2];
    });
}

bool S3DTangentGenerator::FromStrip(u32 triangleCount, const float* positions, const float* uvs) {
    const u32 vertexCount = StripVertexCount(triangleCount);
    if (!vertexCount) {
        tangents.RemoveAll();
        binormals.RemoveAll();
        uses.RemoveAll();
        return false;
    }
    return Run(triangleCount, vertexCount, positions, uvs, StripTriangle);
}

bool S3DStripToIndexList(SSystem::SArray<u32>& indices, u32 triangleCount) {
    const u64 count = 3 * static_cast<u64>(triangleCount);
    if (count > SSystem::kMaxArrayLength)
        return false;
    // The array is not shrunk, so a longer one keeps old entries past the end; go by 3 *
    // triangleCount, not by its length.
    if (indices.GetLength() < count && !indices.SetLength(static_cast<u32>(count)))
        return false;
    u32* out = indices.GetData();
    for (u32 i = 0; i < triangleCount; ++i)
        StripTriangle(i, out + 3 * static_cast<u64>(i));
    return true;
}

}  // namespace ZerovaGL
