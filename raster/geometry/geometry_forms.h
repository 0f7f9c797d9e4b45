// The two forms of the geometry stages and the small vector helpers they
// share.
#pragma once

#include <cmath>

#include "base/heap/heap.h"
#include "raster/e3d_device.h"

namespace e3d_geometry {

enum class Form { kX87, kSSE };

struct Vec3 {
    float x, y, z;
};

inline Vec3 Load3(const float* p) {
    return {p[0], p[1], p[2]};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator*(Vec3 a, float k) {
    return {a.x * k, a.y * k, a.z * k};
}
inline float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Unit length; a vector of zero (or non-finite) length stays as it is.
inline Vec3 Normalised(Vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    return length > 0 && std::isfinite(length) ? v * (1.0f / length) : v;
}
inline void Store4(float* out, Vec3 v, float w = 0) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}

// `count` elements of T from the stack heap; null when it has no room (or
// the size is beyond reason).
template <class T>
T* Take(NBXStackHeap heap, u64 count) {
    if (count > (u64{1} << 40) / sizeof(T))
        return nullptr;
    return static_cast<T*>(nbxStackHeapAllocate(heap, static_cast<std::size_t>(count * sizeof(T))));
}

// A zeroed entry of the primitive's kind and material from the stack heap;
// null without a heap, a primitive or room.
E3DRenderEntry* NewEntry(NBXStackHeap heap, const E3DPrimitive* primitive);
// The entry's colour flags: the material's through the device's masks; a
// material without lighting bits stays unlit.
u32 ColourFlags(const E3DPolygonDevice* device, const E3DSurfaceMaterial* material);
// `count` copies of the material's default colour pair.
u32* DefaultPairs(NBXStackHeap heap, const E3DSurfaceMaterial* material, u32 count);
// Box, centre and radius of a mesh's n positions; true when the box lies
// inside the depth range and (projected at its far side) the clip rectangle.
bool MeshBounds(Form form, const E3DPolygonDevice* device, const float* positions, u32 n,
                E3DRenderEntry* entry);
// A mesh primitive into its entry. Without `visible` an entry outside the
// depth range or the screen is rejected; with it (the ray-tracing form) it
// is kept, *visible tells which, normals are made unit length and the faces
// become a triangle list.
bool PrepareMesh(Form form, const E3DPolygonDevice* device, NBXStackHeap heap,
                 const E3DPrimitive* primitive, E3DRenderEntry* entry, bool* visible);
// The face block {size, count, faces (n, indices...)} as a triangle list in
// the same layout (each face a fan (i0, i(k-1), ik)), from the stack heap.
// Null when the faces do not fit the stated size, an index is not below
// vertexCount, or no room is left.
const u32* TriangulateFaces(NBXStackHeap heap, const u32* faces, u32 vertexCount);

// The texture frame of either form.
void TextureFrame(Form form, float* frame, const float* a, const float* b, const float* c,
                  const float* ta, const float* tb, const float* tc);

}  // namespace e3d_geometry
