// Draw ordering: a frame's entries are split into an opaque front part and
// a transparent back part, and either part is sorted far to near (painter's
// order); the faces of every mesh in a sorted part are sorted the same way.
#include <bit>
#include <cstring>

#include "raster/device/polygon_device_internal.h"
#include "raster/device/sort_keys.h"

namespace e3d_detail {
namespace {

constexpr i32 kPlaneKey = 0x7F000000;

bool HasAlpha(const void* image) {
    return image != nullptr &&
           (static_cast<const E3DImageDescriptor*>(image)->format & formatFlagAlpha) != 0;
}

bool IsMesh(const E3DRenderEntry* e) {
    return (e->kind & kE3DPrimitiveMesh) != 0 && e->kind != kE3DPrimitiveSprite &&
           e->kind != kE3DPrimitivePlane;
}

bool AnyTintedMultiplier(const E3DRenderEntry* e) {
    const u32 count = IsMesh(e) ? e->count : e->outputCount;
    if (e->colourPairs == nullptr)
        return false;
    for (u32 i = 0; i < count; ++i)
        if ((e->colourPairs[2 * u64{i}] & 0x00FFFFFFu) != 0)
            return true;
    return false;
}

bool IsTransparent(const E3DRenderEntry* e) {
    if (e->kind == kE3DPrimitiveSprite || e->kind == kE3DPrimitivePlane) {
        const void* image =
            e->kind == kE3DPrimitiveSprite ? e->block1.sprite.image : e->block1.planeTexture;
        return HasAlpha(image) || e->opacity != 0;
    }
    if ((e->colourFlags & 0x44) == 0x44)
        return false;
    const E3DSurfaceMaterial* m = e->material;
    const E3DTexture* texture =
        IsMesh(e) ? (m != nullptr ? m->mainTexture : nullptr) : e->block1.polygon.mainTexture;
    if ((e->kind & kE3DPrimitiveTextured) != 0 && texture != nullptr) {
        if (HasAlpha(texture) && (e->colourFlags & 0x200) == 0)
            return true;
        return e->opacity != 0;
    }
    bool value = e->opacity != 0;
    if ((e->colourFlags & 4) != 0)
        value = m != nullptr && (m->transparency != 0 || m->angularTransparency != 0);
    return value || AnyTintedMultiplier(e);
}

i32 EntryKey(const E3DRenderEntry* e) {
    return e->kind == kE3DPrimitivePlane ? kPlaneKey : SortableDepth(e->centre[2]);
}

// Grows `block` (never shrinking it) to `bytes` from the device heap.
void* Reserve(E3DPolygonDevice* d, void*& block, u32& capacity, u64 bytes) {
    if (bytes <= capacity && block != nullptr)
        return block;
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    void* grown = nbxHeapAllocate(d->heap, static_cast<std::size_t>(bytes), 0);
    if (grown == nullptr)
        return nullptr;
    if (block != nullptr)
        nbxHeapFree(d->heap, block, 0);
    block = grown;
    capacity = static_cast<u32>(bytes);
    return grown;
}

// The faces of a mesh, far to near by their average depth. A block whose
// faces run past it, or name a vertex the mesh does not have, keeps its
// order (the drawers skip what is malformed), and so does a mesh whose ray
// packets are built: they number its triangles in the block's order.
// False when memory ran out.
bool SortFaces(E3DPolygonDevice* d, E3DRenderEntry* mesh) {
    auto* block = static_cast<u32*>(const_cast<void*>(mesh->block3.mesh.faceBlock));
    if (block == nullptr || mesh->positions == nullptr ||
        mesh->block3.mesh.trianglePackets != nullptr)
        return true;
    const u64 words = block[0] / 4;
    if (words < 2)
        return true;
    const u32 faceCount = block[1];
    if (faceCount < 2 || faceCount > words)
        return true;
    const u64 bodyBytes = (words - 2) * 4;
    const u64 bytes = u64{faceCount} * (sizeof(i32) + sizeof(u32)) + bodyBytes;
    void* buffer = d->faceSortBuffer;
    u32 capacity = d->faceSortCapacity;
    if (Reserve(d, buffer, capacity, bytes) == nullptr)
        return false;
    d->faceSortBuffer = buffer;
    d->faceSortCapacity = capacity;
    auto* keys = static_cast<i32*>(buffer);
    auto* starts = reinterpret_cast<u32*>(keys + faceCount);  // word offsets into the copy
    auto* copy = starts + faceCount;
    u64 at = 2;
    for (u32 f = 0; f < faceCount; ++f) {
        if (at >= words)
            return true;
        const u32 n = block[at];
        if (n == 0 || n > words - at - 1)
            return true;
        float sum = 0;
        for (u32 i = 0; i < n; ++i) {
            const u32 index = block[at + 1 + i];
            if (index >= mesh->count)
                return true;
            sum += mesh->positions[4 * u64{index} + 2];
        }
        keys[f] = SortableDepth(sum / static_cast<float>(n));
        starts[f] = static_cast<u32>(at - 2);
        at += u64{n} + 1;
    }
    const u64 usedWords = at - 2;
    std::memcpy(copy, block + 2, usedWords * 4);
    SortByKeyDescending(keys, starts, faceCount);
    u32* out = block + 2;
    for (u32 f = 0; f < faceCount; ++f) {
        const u32* face = copy + starts[f];
        const u64 length = u64{face[0]} + 1;
        std::memcpy(out, face, length * 4);
        out += length;
    }
    return true;
}

// Sorts the faces of the part's meshes, then the part by key.
bool SortPart(E3DPolygonDevice* d, E3DRenderEntry** entries, i32* keys, u32 count) {
    bool complete = true;
    for (u32 i = 0; i < count; ++i)
        if (IsMesh(entries[i]))
            complete = SortFaces(d, entries[i]) && complete;
    SortByKeyDescending(keys, entries, count);
    return complete;
}

}  // namespace

i32 SortEntries(E3DPolygonDevice* d, E3DRenderEntry** entries, u32 count, u32 flags) {
    if (entries == nullptr || count == 0)
        return 0;
    void* block = d->sortKeys;
    u32 capacity = d->sortKeyCapacity * 4;
    if (Reserve(d, block, capacity, u64{count} * 4) == nullptr)
        return 1;
    d->sortKeys = static_cast<u32*>(block);
    d->sortKeyCapacity = capacity / 4;
    auto* keys = reinterpret_cast<i32*>(d->sortKeys);
    // Opaque entries to the front, transparent ones to the back.
    i64 left = 0, right = i64{count} - 1;
    while (true) {
        while (left <= right && !IsTransparent(entries[left])) {
            keys[left] = EntryKey(entries[left]);
            ++left;
        }
        while (right >= left && IsTransparent(entries[right])) {
            keys[right] = EntryKey(entries[right]);
            --right;
        }
        if (left >= right)
            break;
        std::swap(entries[left], entries[right]);
        keys[left] = EntryKey(entries[left]);
        keys[right] = EntryKey(entries[right]);
        ++left;
        --right;
    }
    const u32 opaque = static_cast<u32>(left);
    bool complete = true;
    if ((flags & 2) != 0)
        complete = SortPart(d, entries, keys, opaque) && complete;
    if ((flags & 1) != 0)
        complete = SortPart(d, entries + opaque, keys + opaque, count - opaque) && complete;
    return complete ? 0 : 1;
}

}  // namespace e3d_detail
