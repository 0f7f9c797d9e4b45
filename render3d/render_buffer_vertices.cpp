// S3DRenderBuffer: storing a primitive's vertex data, its state snapshot
// and sort key, and the in-place updates.
#include <cstring>

#include "render3d/render_buffer.h"
#include "render3d/vertex_box.h"

namespace ZerovaGL {

namespace {

// Skipping equal pointers lets a caller hand back the primitive's own array, and skipping zero
// bytes means a null pointer with nothing to copy never reaches memmove. memmove rather than
// memcpy keeps overlapping ranges correct.
void Copy(void* target, const void* source, u64 bytes) {
    if (target != source && bytes)
        std::memmove(target, source, bytes);
}

}  // namespace

// Each array is copied only when the caller passes it and the primitive has room for it. Null
// positions, normals or uvs leave the stored ones alone, whereas null colours reset the stored
// colours to the default. The copies come first because the normal and tangent generators below
// read the stored arrays.
void S3DRenderBuffer::StorePrimitiveVertices(Primitive* p, const float* positions,
                                             const float* normals, const float* uvs,
                                             const S3DColor* colours) {
    const u64 n = p->vertexCount;
    if (positions) {
        float low[3], high[3];
        S3DCopyPositionsWithBox(p->positions, positions, p->vertexCount, low, high);
        S3DSphereOfBox(low, high, p->sphere);
        // New positions make two derived results stale: the primitive's boned data and the
        // bounding sphere of the whole buffer. The primitive's own sphere has just been rebuilt
        // from the box gathered during the copy.
        p->bonesDirty = 1;
        sphereValid = false;
    }
    if (normals && p->normals) {
        Copy(p->normals, normals, n * 16);
        p->bonesDirty = 1;
    }
    if (uvs && p->uvs)
        Copy(p->uvs, uvs, n * 8);
    if (colours && p->colours) {
        // A primitive's own colours given back stay as they are, default
        // or not.
        if (colours != p->colours) {
            Copy(p->colours, colours, n * 8);
            p->defaultColours = 0;
        }
    } else if (p->colours) {
        // Without colours from the caller, the array gets default values and the vertex colour
        // flag is cleared, so the flag and defaultColours keep describing what the array holds.
        for (u64 i = 0; i < n; ++i)
            p->colours[i] = S3DColor{};
        p->flags &= ~kSubmitVertexColours;
        p->defaultColours = 1;
    }
    const auto* stored = reinterpret_cast<const float*>(p->positions);
    // Normals given by the caller win over generated ones. Only indexed lists and strips can be
    // generated from; for another kind, or when the generator fails, the stored normals stay as
    // they are.
    if (!normals && (p->flags & kSubmitGenerateNormals) && p->normals) {
        const bool made =
            p->kind == Primitive::kIndexedList
                ? S3DNormalGenerator::FromIndexedList(normalWork, p->indexCount, p->vertexCount,
                                                      stored, p->indices)
                : p->kind == Primitive::kStrip &&
                      S3DNormalGenerator::FromStrip(normalWork, p->indexCount, stored);
        if (made) {
            Copy(p->normals, normalWork.GetData(), n * 16);
            p->bonesDirty = 1;
        }
    }
    // Tangents and binormals are rebuilt only in a call that brings uvs, and they are computed
    // from the stored copy made above.
    if ((p->flags & kSubmitGenerateTangents) && uvs && p->uvs && p->tangents && p->binormals) {
        const bool made = p->kind == Primitive::kIndexedList
                              ? tangentWork.FromIndexedList(p->indexCount, p->vertexCount, stored,
                                                            p->uvs, p->indices)
                              : p->kind == Primitive::kStrip &&
                                    tangentWork.FromStrip(p->indexCount, stored, p->uvs);
        if (made) {
            Copy(p->tangents, tangentWork.Tangents().GetData(), n * 16);
            Copy(p->binormals, tangentWork.Binormals().GetData(), n * 16);
        }
    }
}

// The order matters: the depth below reads the stored positions and the snapshot, so the vertices
// are stored and the state is taken before the sort key is made.
bool S3DRenderBuffer::InitializePrimitive(Primitive* p, const float* positions,
                                          const float* normals, const float* uvs,
                                          const S3DColor* colours) {
    StorePrimitiveVertices(p, positions, normals, uvs, colours);
    TakeState(p);
    // The average of four vertices spread over the array.
    const u64 n = p->vertexCount;
    double point[3] = {0, 0, 0};
    if (n) {
        // For 10 vertices the picks are 0, 2, 5 and 7; for a single vertex all four are 0. Each
        // pick is below n whenever n is at least 1, and with no vertices the point stays at the
        // origin.
        const u64 picks[4] = {0, n / 4, (n & ~u64{1}) / 2, 3 * n / 4};
        for (u64 pick : picks) {
            point[0] += p->positions[pick].x;
            point[1] += p->positions[pick].y;
            point[2] += p->positions[pick].z;
        }
        for (double& c : point)
            c /= 4;
    }
    double depth = point[2];
    // The snapshot moves the point into the camera's input space, and the product with the
    // camera's third row gives its depth. The camera position is not subtracted, which under one
    // camera shifts all depths equally. Without a snapshot the plain z is used.
    if (const TransformState::Snapshot* s = p->snapshot) {
        const S3DVector moved = s->matrix * S3DVector{point[0], point[1], point[2]};
        const double x = moved.x + s->translation.x, y = moved.y + s->translation.y,
                     z = moved.z + s->translation.z;
        depth = x * camera.m[2][0] + y * camera.m[2][1] + z * camera.m[2][2];
    }
    SetSortKey(p, static_cast<float>(depth));
    return true;
}

void S3DRenderBuffer::SetSortKey(Primitive* p, float depth) {
    // A reference is identified by its source address plus its first mesh, so two ranges of the
    // same source get different identities. Other kinds are identified by their material.
    const std::uintptr_t identity = p->kind == Primitive::kReference
                                        ? reinterpret_cast<std::uintptr_t>(p->source) + p->firstMesh
                                        : reinterpret_cast<std::uintptr_t>(p->material);
    p->keyLow = S3DDepthSortWord(depth);
    p->keyHigh =
        S3DMaterialSortWord(p->material, identity, p->snapshot && p->snapshot->transparency != 0);
}

// The primitive must match in kind and in both counts, and an array may be passed only where one
// was stored at creation. These tests and the index range test run before the first write, so a
// refused call changes nothing. The sort key and the snapshot are not renewed here.
NBXError S3DRenderBuffer::UpdateIndexedTriangleList(u32 index, u32, u32 triangleCount,
                                                    u32 vertexCount, const float* positions,
                                                    const float* normals, const float* uvs,
                                                    const S3DColor* colours, const u32* indices) {
    Primitive* p = At(index);
    if (!p || p->kind != Primitive::kIndexedList || p->indexCount != triangleCount ||
        p->vertexCount != vertexCount || (normals && !p->normals) || (uvs && !p->uvs) ||
        (colours && !p->colours) || (indices && !p->indices))
        return 1;
    if (indices) {
        if (!S3DIndicesInRange(indices, triangleCount, vertexCount))
            return 1;
        // One triangle is three 4-byte indices, and the u64 product cannot wrap. The indices go in
        // before the vertices because generated normals and tangents read them.
        Copy(p->indices, indices, u64{triangleCount} * 12);
    }
    // Passing the primitive's own colours when none are given keeps them, since null would reset
    // them to the default.
    StorePrimitiveVertices(p, positions, normals, uvs, colours ? colours : p->colours);
    return 0;
}

// There is no vertex count to compare, so the arrays passed must hold as many vertices as the
// primitive was made with.
NBXError S3DRenderBuffer::UpdateTriangleStrip(u32 index, u32, u32 triangleCount,
                                              const float* positions, const float* normals,
                                              const float* uvs, const S3DColor* colours) {
    Primitive* p = At(index);
    if (!p || p->kind != Primitive::kStrip || p->indexCount != triangleCount ||
        (normals && !p->normals) || (uvs && !p->uvs) || (colours && !p->colours))
        return 1;
    StorePrimitiveVertices(p, positions, normals, uvs, colours);
    return 0;
}

NBXError S3DRenderBuffer::UpdateSubIndexedTriangleList(u32 index, u32 subList, u32 triangleCount,
                                                       const u32* indices) {
    Primitive* p = At(index);
    if (!p || subList > 3 || (triangleCount && !indices) ||
        (p->kind != Primitive::kIndexedList && p->kind != Primitive::kStrip) ||
        !S3DIndicesInRange(indices, triangleCount, p->vertexCount))
        return 1;
    // A reference to the slot, so that assigning a new array below also updates the primitive.
    u32*& list = p->subIndices[subList];
    const u64 bytes = u64{triangleCount} * 12;
    // A slot that is empty or still shares the main index list gets an array of its own; writing
    // through the shared pointer would change the main list too.
    if (!list || list == p->indices) {
        auto* own = static_cast<u32*>(Allocate(bytes));
        if (!own)
            return 1;
        list = own;
    } else if (triangleCount > p->subIndexCounts[subList]) {
        // The room in an own array is known only by the count last stored. After 100 and then 40
        // triangles, a call with 60 is refused.
        return 1;
    }
    p->subIndexCounts[subList] = triangleCount;
    Copy(list, indices, bytes);
    return 0;
}

}  // namespace ZerovaGL
