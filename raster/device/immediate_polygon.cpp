// One polygon drawn outside a frame: described by its caller, it runs
// through the geometry stages and the draw set-up with the device's own
// stack heap and a temporary material, then DrawPrepared paints it.
#include <bit>
#include <cstring>

#include "raster/device/polygon_device_internal.h"

namespace e3d_detail {
namespace {

// Turns a caller's polygon description into a render entry and prepares the device to paint it.
// The description first fills the device's temporary material, then its vertices are placed in one
// of two ways, wrapped as a primitive, and passed through PreparePrimitive, ProjectEntry and
// PrepareDraw by way of the device's entries. Scratch memory comes from the device's stack heap,
// which is emptied before and after the work, so individual blocks are not freed.
constexpr std::size_t kStackChunk = 16384;
constexpr u32 kMaterialFlagBits = 0x700;
constexpr u32 kTexturedMaterial = 0x1000;
constexpr u32 kNoDepthBuffer = 0x20000;

void SetTemporaryMaterial(E3DPolygonDevice* d, const E3DPolygonDescription& p) {
    E3DSurfaceMaterial& m = d->temporaryMaterial;
    // Clears what the previous immediate polygon left, since the fields not set below would
    // otherwise carry over.
    m = {};
    m.flags = (p.flags & kMaterialFlagBits) | (p.texture != nullptr ? kTexturedMaterial : 0);
    // Drawn without the depth buffer unless asked: as if none were attached.
    if ((p.flags & kE3DPolygonDepthBuffer) == 0)
        m.flags |= kNoDepthBuffer;
    m.defaultMultiplier = p.colourPair[0];
    m.defaultAdditive = p.colourPair[1];
    // Near and far slots hold the same texture, so the polygon looks the same whichever is chosen.
    m.mainTexture = m.mainTextureFar = p.texture;
    m.secondTexture = m.secondTextureFar = p.secondTexture;
    m.blendWord1 = p.blend[0];
    m.blendWord2 = p.blend[1];
    m.lodDistance = std::bit_cast<float>(u32{0x7F000000});  // never reached
    m.transparency = p.opacity;
}

// Positions (four floats each) and texture coordinates of the polygon's
// vertices; false when the description gives none.
bool PlaceVertices(E3DPolygonDevice* d, const E3DPolygonDescription& p, u32 n, float* positions,
                   float* uv) {
    const E3DProjection& projection = d->projection;
    const bool centred = (p.flags & kE3DPolygonCentred) != 0;
    const bool atScale = (p.flags & kE3DPolygonAtProjectionScale) != 0;
    // Without the texture-space flag the caller supplies positions directly; with it, positions
    // are derived from texture coordinates further down.
    if ((p.flags & kE3DPolygonTextureSpace) == 0) {
        const auto& v = p.explicitVertices;
        if (v.vertices == nullptr)
            return false;
        for (u32 i = 0; i < n; ++i) {
            const float* source = v.vertices + 4 * u64{i};
            float* out = positions + 4 * u64{i};
            // Moves image coordinates to ones relative to the projection centre: with the centre
            // at 320, x = 330 becomes 10. Vertices flagged as centred are already relative to it.
            out[0] = centred ? source[0] : source[0] - projection.centreX;
            out[1] = centred ? source[1] : source[1] - projection.centreY;
            out[2] = atScale ? projection.scale : source[2];
            out[3] = 0;
            uv[2 * i] = v.texCoords != nullptr ? v.texCoords[2 * u64{i}] : 0.0f;
            uv[2 * i + 1] = v.texCoords != nullptr ? v.texCoords[2 * u64{i} + 1] : 0.0f;
        }
        return true;
    }
    const auto& t = p.textureSpace;
    // Fewer than three points means the whole texture. MakeEntry has then chosen n = 4, which
    // matches the eight floats copied here; a 256 x 128 texture gives corners from (0, 0) to (255,
    // 127).
    if (t.count < 3) {
        if (p.texture == nullptr)
            return false;
        const float right = static_cast<float>(p.texture->width - 1);
        const float bottom = static_cast<float>(p.texture->height - 1);
        const float corners[8] = {0, 0, right, 0, right, bottom, 0, bottom};
        std::memcpy(uv, corners, sizeof(corners));
    } else {
        if (t.points == nullptr)
            return false;
        std::memcpy(uv, t.points, std::size_t{n} * 8);
    }
    float offset[3] = {t.position[0], t.position[1], atScale ? projection.scale : t.position[2]};
    if (!centred) {
        offset[0] -= projection.centreX;
        offset[1] -= projection.centreY;
    }
    for (u32 i = 0; i < n; ++i) {
        float* out = positions + 4 * u64{i};
        // The texture coordinates double as positions, shifted so that the anchor becomes the
        // local zero point. With anchor (128, 64), position (10, 20) and no transform, texel (128,
        // 64) lands on (10, 20), less the projection centre if not centred.
        out[0] = uv[2 * i] - t.anchor[0];
        out[1] = uv[2 * i + 1] - t.anchor[1];
        out[2] = 0;
        out[3] = 0;
    }
    // With a matrix, the offset is handed over as its translation and the points are transformed
    // in place; otherwise the offset is simply added.
    if (t.transform != nullptr) {
        (void)d->entries.SetModelTransform(d, t.transform, offset, nullptr);
        (void)d->entries.TransformPoints(d, positions, positions, n);
    } else {
        for (u32 i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                positions[4 * u64{i} + k] += offset[k];
    }
    return true;
}

E3DRenderEntry* MakeEntry(E3DPolygonDevice* d, NBXStackHeap heap, const E3DPolygonDescription& p) {
    const bool textureSpace = (p.flags & kE3DPolygonTextureSpace) != 0;
    const u32 given = textureSpace ? p.textureSpace.count : p.explicitVertices.count;
    const u32 n = textureSpace && given < 3 ? 4 : given;
    // Fewer than three vertices make no polygon. The upper limit bounds the allocations below:
    // 2^26 positions of 16 bytes are 1 GiB.
    if (n < 3 || n > (u32{1} << 26))
        return nullptr;
    // Header and vertex records share one block, the records starting right behind the header,
    // where primitive + 1 points.
    auto* primitive = static_cast<E3DPrimitive*>(nbxStackHeapAllocate(
        heap, sizeof(E3DPrimitive) + std::size_t{n} * sizeof(E3DPrimitiveVertex)));
    auto* positions = static_cast<float*>(nbxStackHeapAllocate(heap, std::size_t{n} * 16));
    auto* uv = static_cast<float*>(nbxStackHeapAllocate(heap, std::size_t{n} * 8));
    // PlaceVertices comes last in the test so that it runs only when the arrays exist.
    if (primitive == nullptr || positions == nullptr || uv == nullptr ||
        !PlaceVertices(d, p, n, positions, uv))
        return nullptr;
    primitive->kind = p.texture != nullptr ? kE3DPrimitiveTextured : 0;
    primitive->material = &d->temporaryMaterial;
    primitive->count = n;
    primitive->reserved = 0;
    auto* vertices = reinterpret_cast<E3DPrimitiveVertex*>(primitive + 1);
    for (u32 i = 0; i < n; ++i) {
        vertices[i].position = positions + 4 * u64{i};
        vertices[i].normal = nullptr;
        std::memcpy(vertices[i].extra, uv + 2 * u64{i}, 8);
    }
    E3DRenderEntry* entry = d->entries.PreparePrimitive(d, heap, primitive);
    if (entry == nullptr)
        return nullptr;
    entry->opacity = p.opacity;
    const u32* pairs = textureSpace ? p.textureSpace.colourPairs : p.explicitVertices.colourPairs;
    // The prepared entry may have a different vertex count from the description, so the smaller
    // one bounds both the read and the write. With 5 given and 4 in the entry, 32 bytes are
    // copied.
    if (pairs != nullptr && entry->colourPairs != nullptr)
        std::memcpy(entry->colourPairs, pairs, std::size_t{std::min(n, entry->count)} * 8);
    return d->entries.ProjectEntry(d, heap, entry);
}

}  // namespace

i32 DrawPolygonImmediate(E3DPolygonDevice* d, const void* description) {
    // Reset before anything can fail, so that an early return or a rejected polygon does not leave
    // an earlier polygon's painter in place.
    d->entries.DrawPrepared = e3dDrawNoSpans;
    // The stack heap is made on first use and kept until the device is destroyed; later calls only
    // empty it.
    if (d->stackHeap == nullptr) {
        d->stackHeap = nbxStackHeapCreate(kStackChunk, kStackChunk, 0);
        if (d->stackHeap == nullptr)
            return 1;
    } else {
        nbxStackHeapFree(d->stackHeap);
    }
    // A null description thus just resets the painter and empties the heap.
    if (description == nullptr)
        return 0;
    const auto& p = *static_cast<const E3DPolygonDescription*>(description);
    SetTemporaryMaterial(d, p);
    E3DRenderEntry* entry = MakeEntry(d, d->stackHeap, p);
    // A rejected polygon also gives 0, so the result alone does not tell whether there is
    // something to paint.
    const i32 result = entry != nullptr ? d->entries.PrepareDraw(d, entry) : 0;
    // The entry and its vertices end here, so painting afterwards must not rely on them. The
    // temporary material is part of the device and stays.
    nbxStackHeapFree(d->stackHeap);
    return result;
}

}  // namespace e3d_detail
