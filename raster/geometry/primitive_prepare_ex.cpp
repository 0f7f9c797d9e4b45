// The ray-tracing form of the first geometry stage: meshes and plain
// polygons become mesh entries with triangle lists that rays can be cast
// against, kept even off screen when a ray list wants them; the flag word
// tells the render queue which lists take the entry.
#include <cstring>

#include "raster/device/polygon_device_internal.h"
#include "raster/geometry/geometry_forms.h"

namespace e3d_geometry {
namespace {

// Turns meshes and polygons into entries whose faces are all triangles, in one block layout: a
// byte size, a triangle count, then a 3 and three indices per triangle. PreparePrimitiveExSSE
// sends meshes through PrepareMesh, which calls TriangulateFaces, and polygons through
// PreparePolygonMesh. Afterwards ListFlags weighs device flags, colour flags and visibility to
// decide whether the entry is worth keeping. Other kinds go to the ordinary first stage.
constexpr u32 kFaceWordsPerTriangle = 4;

// Writes only the two header words; the caller fills in the triangles. Two triangles take 2 + 2 *
// 4 = 10 words, so the size word is 40. A size too large for that 32-bit word gives null.
u32* TakeTriangleList(NBXStackHeap heap, u64 triangles) {
    const u64 words = 2 + triangles * kFaceWordsPerTriangle;
    if (words * 4 > 0xFFFFFFFFu)
        return nullptr;
    u32* block = Take<u32>(heap, words);
    if (block != nullptr) {
        block[0] = static_cast<u32>(words * 4);
        block[1] = static_cast<u32>(triangles);
    }
    return block;
}

// Flag word bits.
constexpr u32 kVisible = 1;
constexpr u32 kNoShadowList = 2;
constexpr u32 kNoVisibleList = 4;

// The list bits are exclusions. With rayFlags 0x51, colour flags 0 and a visible entry the result
// is 5: 0x1 admits the shadow list, but 0x40 demands colour flag 0x8000000, so the visible list is
// barred although 0x10 asks for it.
u32 ListFlags(const E3DPolygonDevice* device, u32 colourFlags, bool visible) {
    const u32 ray = device->rayFlags;
    u32 word = visible ? kVisible : 0;
    if ((colourFlags & 0x1000000) != 0 || (ray & 0x1) == 0)
        word |= kNoShadowList;
    const bool barred =
        (colourFlags & 0x4000000) != 0 || ((ray & 0x40) != 0 && (colourFlags & 0x8000000) == 0);
    if (barred || (ray & 0x30) == 0)
        word |= kNoVisibleList;
    return word;
}

// A polygon as the mesh of the fan (0, k, k + 1).
bool PreparePolygonMesh(const E3DPolygonDevice* device, NBXStackHeap heap,
                        const E3DPrimitive* primitive, E3DRenderEntry* entry, bool* visible) {
    const u32 n = primitive->count;
    if (n < 3)
        return false;
    const E3DPrimitiveVertex* vertices = e3dPrimitiveVertices(primitive);
    float* positions = Take<float>(heap, u64{n} * 4);
    if (positions == nullptr)
        return false;
    for (u32 i = 0; i < n; ++i) {
        if (vertices[i].position == nullptr)
            return false;
        Store4(positions + 4 * u64{i}, Load3(vertices[i].position));
    }
    *visible = MeshBounds(Form::kSSE, device, positions, n, entry);
    entry->positions = positions;
    // Without normals the pointer stays null and the projection stage skips lighting, whereas
    // PreparePolygon would fill in the face normal.
    if ((primitive->kind & kE3DPrimitiveNormals) != 0) {
        entry->normals = Take<float>(heap, u64{n} * 4);
        if (entry->normals == nullptr)
            return false;
        for (u32 i = 0; i < n; ++i) {
            if (vertices[i].normal == nullptr)
                return false;
            Store4(entry->normals + 4 * u64{i}, Normalised(Load3(vertices[i].normal)));
        }
    }
    if ((entry->kind & kE3DPrimitiveTextured) != 0 && (entry->colourFlags & 0x1000) != 0) {
        auto* coordinates = Take<float>(heap, u64{n} * 2);
        if (coordinates == nullptr)
            return false;
        for (u32 i = 0; i < n; ++i)
            std::memcpy(coordinates + 2 * u64{i}, vertices[i].extra, 8);
        entry->block3.mesh.texCoords = coordinates;
    } else {
        entry->kind &= ~kE3DPrimitiveTextured;
        entry->colourFlags &= ~u32{0x1000};
    }
    if ((primitive->kind & kE3DPrimitiveColours) != 0) {
        entry->colourPairs = Take<u32>(heap, u64{n} * 2);
        if (entry->colourPairs == nullptr)
            return false;
        for (u32 i = 0; i < n; ++i)
            std::memcpy(entry->colourPairs + 2 * u64{i}, vertices[i].extra, 8);
    } else {
        entry->colourPairs = DefaultPairs(heap, entry->material, n);
        if (entry->colourPairs == nullptr)
            return false;
    }
    u32* faces = TakeTriangleList(heap, n - 2);
    if (faces == nullptr)
        return false;
    for (u32 k = 1; k + 1 < n; ++k) {
        u32* t = faces + 2 + u64{k - 1} * kFaceWordsPerTriangle;
        t[0] = 3;
        t[1] = 0;
        t[2] = k;
        t[3] = k + 1;
    }
    entry->block3.mesh.faceBlock = faces;
    // Sends the entry down the mesh branch of the later stages, which makes no screen points for
    // it.
    entry->kind |= kE3DPrimitiveMesh;
    return true;
}

}  // namespace

// The first pass checks each face against the block size and each index against vertexCount while
// counting triangles, so the second can write unchecked. A face (5, 6, 7, 8) becomes (5, 6, 7) and
// (5, 7, 8); a face with fewer than three indices adds nothing.
const u32* TriangulateFaces(NBXStackHeap heap, const u32* faces, u32 vertexCount) {
    const u32 size = faces[0];
    if (size < 8 || size % 4 != 0)
        return nullptr;
    const u64 words = size / 4;
    const u32 faceCount = faces[1];
    u64 triangles = 0;
    u64 at = 2;
    for (u32 f = 0; f < faceCount; ++f) {
        if (at >= words)
            return nullptr;
        const u32 n = faces[at];
        // at is below words here, so the subtraction cannot wrap.
        if (n > words - at - 1)
            return nullptr;
        for (u32 i = 0; i < n; ++i)
            if (faces[at + 1 + i] >= vertexCount)
                return nullptr;
        if (n >= 3)
            triangles += n - 2;
        at += u64{n} + 1;
    }
    u32* list = TakeTriangleList(heap, triangles);
    if (list == nullptr)
        return nullptr;
    u32* out = list + 2;
    at = 2;
    for (u32 f = 0; f < faceCount; ++f) {
        const u32 n = faces[at];
        const u32* indices = faces + at + 1;
        for (u32 k = 2; k < n; ++k, out += kFaceWordsPerTriangle) {
            out[0] = 3;
            out[1] = indices[0];
            out[2] = indices[k - 1];
            out[3] = indices[k];
        }
        at += u64{n} + 1;
    }
    return list;
}

}  // namespace e3d_geometry

namespace e3d_detail {

E3DRenderEntry* PreparePrimitiveExSSE(E3DPolygonDevice* device, NBXStackHeap heap,
                                      const E3DPrimitive* primitive, u32* flags) {
    using namespace e3d_geometry;
    u32 ignored = 0;
    u32& word = flags != nullptr ? *flags : ignored;
    // Set before the first return, so failures and the fallback below all leave the caller with 6.
    word = kNoShadowList | kNoVisibleList;
    if (heap == nullptr || primitive == nullptr)
        return nullptr;
    const bool mesh = (primitive->kind & kE3DPrimitiveMesh) != 0 &&
                      primitive->kind != kE3DPrimitiveSprite &&
                      primitive->kind != kE3DPrimitivePlane;
    const bool polygon = (primitive->kind & ~u32{0x7}) == 0;
    if (!mesh && !polygon)
        return PreparePrimitiveSSE(device, heap, primitive);
    if (primitive->material == nullptr)
        return nullptr;
    E3DRenderEntry* entry = NewEntry(heap, primitive);
    if (entry == nullptr)
        return nullptr;
    entry->colourFlags = ColourFlags(device, primitive->material);
    entry->count = primitive->count;
    bool visible = false;
    const bool kept = mesh ? PrepareMesh(Form::kSSE, device, heap, primitive, entry, &visible)
                           : PreparePolygonMesh(device, heap, primitive, entry, &visible);
    const u32 lists = ListFlags(device, entry->colourFlags, visible);
    // Only an entry that is off screen and barred from both lists equals 6. A visible one gives 7
    // and is kept. Visibility is known only after preparation, hence the order.
    if (!kept || lists == (kNoShadowList | kNoVisibleList)) {
        nbxStackHeapLeave(heap, entry);
        return nullptr;
    }
    word = lists;
    return entry;
}

}  // namespace e3d_detail
