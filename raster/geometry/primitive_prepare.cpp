// The first geometry stage: a primitive becomes a render entry in the
// caller's stack heap, with bounds, centre and plane, or is rejected before
// any further work is spent on it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/device/polygon_device_internal.h"
#include "raster/geometry/geometry_forms.h"

namespace e3d_geometry {

// Builds one render entry per primitive. Prepare takes a zeroed entry from the heap, works out its
// colour flags and hands it to the routine for a sprite, plane, mesh or polygon, which fills it
// and returns whether it is kept. The entry is taken before any vertex array, so the early returns
// free nothing and leave the clean-up to one nbxStackHeapLeave at the entry. The form argument
// switches tolerances and edge rules within shared code. The ray-tracing stage also calls several
// of these helpers, so changes here reach both.
E3DRenderEntry* NewEntry(NBXStackHeap heap, const E3DPrimitive* primitive) {
    if (heap == nullptr || primitive == nullptr)
        return nullptr;
    auto* entry = static_cast<E3DRenderEntry*>(nbxStackHeapAllocate(heap, sizeof(E3DRenderEntry)));
    if (entry == nullptr)
        return nullptr;
    std::memset(entry, 0, sizeof(*entry));
    entry->kind = primitive->kind;
    entry->material = primitive->material;
    return entry;
}

// Fills box, centre and radius before any test, so they are valid even when the result is false;
// the ray-tracing path keeps such entries. Vertex 0 seeds the box, so n must be at least 1.
bool MeshBounds(Form form, const E3DPolygonDevice* device, const float* positions, u32 n,
                E3DRenderEntry* entry) {
    float lo[4], hi[4];
    double sum[4] = {};
    for (int k = 0; k < 4; ++k)
        lo[k] = hi[k] = positions[k];
    for (u32 i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            lo[k] = std::min(lo[k], positions[4 * i + k]);
            hi[k] = std::max(hi[k], positions[4 * i + k]);
            sum[k] += positions[4 * i + k];
        }
    std::memcpy(entry->block1.boxMin, lo, sizeof(lo));
    std::memcpy(entry->block2.boxMax, hi, sizeof(hi));
    const Vec3 diagonal{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    const float length = std::sqrt(Dot(diagonal, diagonal));
    // kX87 centres on the mean of the vertices and takes the full diagonal as radius; the other
    // form uses the middle of the box and half the diagonal. With x values 0, 0 and 3 the centres
    // are 1 and 1.5.
    for (int k = 0; k < 3; ++k)
        entry->centre[k] =
            form == Form::kX87 ? static_cast<float>(sum[k] / n) : (lo[k] + hi[k]) * 0.5f;
    entry->centre[3] = 0;
    entry->block3.mesh.radius = form == Form::kX87 ? length : length * 0.5f;
    // The negated comparisons reject NaN depths too. Once past them hi[2] exceeds zNear, so a
    // zNear of zero or more makes the divisor below positive.
    if (!(lo[2] < device->zFar) || !(hi[2] > device->zNear))
        return false;
    const E3DProjection& p = device->projection;
    const E3DImageDevice& clip = device->imageDevice;
    // Projecting at the far depth alone is enough. A box wholly right of the axis has its left
    // edge closest to the centre there, so if even that lies beyond clip.right, the whole box
    // does; the other sides work the same way.
    const float s = p.scale / hi[2];
    const float right = lo[0] * s + p.centreX, bottom = lo[1] * s + p.centreY;
    if (hi[0] * s + p.centreX < static_cast<float>(clip.left) ||
        hi[1] * s + p.centreY < static_cast<float>(clip.top))
        return false;
    return form == Form::kX87
               ? right < static_cast<float>(clip.right) && bottom < static_cast<float>(clip.bottom)
               : right <= static_cast<float>(clip.right) &&
                     bottom <= static_cast<float>(clip.bottom);
}

// The low byte counts only if the material itself sets a bit in it: material flags 0x1000, a full
// mask and forced bits 0x04 combine to 0x1004, which is cut back to 0x1000.
u32 ColourFlags(const E3DPolygonDevice* device, const E3DSurfaceMaterial* material) {
    u32 flags = (material->flags & device->materialMask) | device->forcedMaterialBits;
    if ((material->flags & 0xFF) == 0)
        flags &= ~u32{0xFF};
    return flags;
}

u32* DefaultPairs(NBXStackHeap heap, const E3DSurfaceMaterial* material, u32 count) {
    u32* pairs = Take<u32>(heap, u64{count} * 2);
    for (u32 i = 0; pairs != nullptr && i < count; ++i) {
        pairs[2 * i] = material->defaultMultiplier;
        pairs[2 * i + 1] = material->defaultAdditive;
    }
    return pairs;
}

// A null visible ends the work on an off-screen mesh and copies the face block as it stands.
// Otherwise visibility is only reported, normals get unit length and faces become triangles. After
// a false return the entry may be half filled and must be dropped.
bool PrepareMesh(Form form, const E3DPolygonDevice* device, NBXStackHeap heap,
                 const E3DPrimitive* primitive, E3DRenderEntry* entry, bool* visible) {
    const u32 n = primitive->count;
    const E3DPrimitiveMesh* mesh = e3dPrimitiveMesh(primitive);
    if (n < 3 || mesh->positions == nullptr)
        return false;
    float* positions = Take<float>(heap, u64{n} * 4);
    if (positions == nullptr)
        return false;
    std::memcpy(positions, mesh->positions, std::size_t{n} * 16);
    const bool inside = MeshBounds(form, device, positions, n, entry);
    if (visible != nullptr)
        *visible = inside;
    else if (!inside)
        return false;

    if ((primitive->kind & kE3DPrimitiveNormals) != 0 && mesh->normals != nullptr) {
        entry->normals = Take<float>(heap, u64{n} * 4);
        if (entry->normals == nullptr)
            return false;
        std::memcpy(entry->normals, mesh->normals, std::size_t{n} * 16);
        if (visible != nullptr)
            for (u32 i = 0; i < n; ++i)
                Store4(entry->normals + 4 * i, Normalised(Load3(entry->normals + 4 * i)));
    }
    const auto* records = reinterpret_cast<const u32*>(mesh + 1);
    if ((entry->kind & kE3DPrimitiveTextured) != 0 && (entry->colourFlags & 0x1000) != 0) {
        auto* coordinates = Take<float>(heap, u64{n} * 2);
        if (coordinates == nullptr)
            return false;
        std::memcpy(coordinates, records, std::size_t{n} * 8);
        entry->block3.mesh.texCoords = coordinates;
    } else {
        // The kind bit and flag 0x1000 are cleared together, so from here on they agree, and when
        // both are set texCoords has been filled.
        entry->kind &= ~kE3DPrimitiveTextured;
        entry->colourFlags &= ~u32{0x1000};
    }
    const u32* faces = e3dPrimitiveFaceBlock(primitive);
    if (visible != nullptr) {
        entry->block3.mesh.faceBlock = TriangulateFaces(heap, faces, n);
        if (entry->block3.mesh.faceBlock == nullptr)
            return false;
    } else {
        const u32 faceBytes = faces[0];
        if (faceBytes < 8 || faceBytes % 4 != 0)
            return false;
        void* faceCopy = nbxStackHeapAllocate(heap, faceBytes);
        if (faceCopy == nullptr)
            return false;
        std::memcpy(faceCopy, faces, faceBytes);
        entry->block3.mesh.faceBlock = faceCopy;
    }
    if ((primitive->kind & kE3DPrimitiveColours) != 0) {
        entry->colourPairs = Take<u32>(heap, u64{n} * 2);
        if (entry->colourPairs != nullptr)
            std::memcpy(entry->colourPairs, records, std::size_t{n} * 8);
    } else {
        entry->colourPairs = DefaultPairs(heap, entry->material, n);
    }
    entry->positions = positions;
    return entry->colourPairs != nullptr;
}

namespace {

// The material is optional here, so the image falls back from the sprite's own to the material's
// texture and then to null. Screen position is left to the projection stage.
bool PrepareSprite(Form form, const E3DPolygonDevice* device, const E3DPrimitive* primitive,
                   E3DRenderEntry* entry) {
    const auto* sprite = reinterpret_cast<const E3DPrimitiveSprite*>(primitive + 1);
    if (sprite->position == nullptr || sprite->size == nullptr)
        return false;
    const float z = sprite->position[2];
    for (int k = 0; k < 3; ++k)
        entry->centre[k] = sprite->position[k];
    if (!(z >= device->zNear))
        return false;
    if (form == Form::kX87 ? z > device->zFar : z >= device->zFar)
        return false;
    // With scale 500 and z 250 the factor is 2, so a size of 10 becomes 20 on screen.
    const float factor = device->projection.scale / z;
    entry->block2.sprite[0] = sprite->size[0] * factor;
    entry->block2.sprite[1] = sprite->size[1] * factor;
    entry->block2.sprite[2] = sprite->anchor[0];
    entry->block2.sprite[3] = sprite->anchor[1];
    entry->opacity = sprite->opacity;
    entry->block1.sprite.rotation = sprite->angle;
    entry->block1.sprite.image = sprite->image != nullptr     ? sprite->image
                                 : entry->material != nullptr ? entry->material->mainTexture
                                                              : nullptr;
    entry->colourFlags = 0;
    return true;
}

// Prepare has already checked the material and the three vectors. The stored equation gives 0 for
// points on the plane: origin (0, 0, 10) with axes (1, 0, 0) and (0, 2, 0) has the normal (0, 0,
// 2), length 2, and is stored as (0, 0, 1, -10).
void PreparePlane(const E3DPrimitive* primitive, E3DRenderEntry* entry) {
    const auto* plane = reinterpret_cast<const E3DPrimitivePlane*>(primitive + 1);
    entry->colourFlags = 0;
    const Vec3 p = Load3(plane->origin), a = Load3(plane->axisA), b = Load3(plane->axisB);
    Store4(entry->centre, p);
    Store4(entry->block2.origin, p);
    Store4(entry->block3.vector, a);
    Store4(entry->block4.vector, b);
    std::memcpy(&entry->fog[0], &plane->fogDensity, 4);
    entry->fog[1] = plane->fogColour;
    entry->block1.planeTexture = entry->material->mainTexture;
    const Vec3 n = Cross(a, b);
    const float length = std::sqrt(Dot(n, n));
    // A plane without a normal keeps zeros rather than NaN.
    const float inverse = length > 0 && std::isfinite(length) ? 1.0f / length : 0.0f;
    Store4(entry->plane, n * inverse, -Dot(p, n) * inverse);
}

bool PreparePolygon(Form form, NBXStackHeap heap, const E3DPrimitive* primitive,
                    E3DRenderEntry* entry) {
    const u32 n = primitive->count;
    if (n < 3)
        return false;
    const E3DPrimitiveVertex* vertices = e3dPrimitiveVertices(primitive);
    float* positions = Take<float>(heap, u64{n} * 4);
    float* normals = Take<float>(heap, u64{n} * 4);
    if (positions == nullptr || normals == nullptr)
        return false;
    double sum[3] = {};
    for (u32 i = 0; i < n; ++i) {
        if (vertices[i].position == nullptr)
            return false;
        Store4(positions + 4 * i, Load3(vertices[i].position));
        for (int k = 0; k < 3; ++k)
            sum[k] += positions[4 * i + k];
    }
    for (int k = 0; k < 3; ++k)
        entry->centre[k] = static_cast<float>(sum[k] / n);
    entry->centre[3] = 0;
    // Picks vertices about 5/16 and 5/8 of the way round, so the normal does not hang on two short
    // neighbouring edges. For n = 3 they are 1 and 2, for n = 4 they are 1 and 3, for n = 8 they
    // are 3 and 5.
    const u32 i1 = (5 * n + 8) / 16, i2 = (5 * n + 4) / 8;
    const Vec3 p0 = Load3(positions);
    const Vec3 cross = Cross(Load3(positions + 4 * i1) - p0, Load3(positions + 4 * i2) - p0);
    const float nn = Dot(cross, cross);
    const float length = std::sqrt(nn);
    // kX87 limits the length, the other form its square, so 1e-13 stands for a length near 3.2e-7.
    // NaN fails both, and the division below never sees zero.
    if (form == Form::kX87 ? !(length >= 0x1p-24f) : !(nn >= 1e-13f))
        return false;
    Vec3 normal = cross * (1.0f / length);
    float d = -Dot(p0, normal);
    // Edge on: the plane passes (nearly) through the eye.
    const Vec3 reference = form == Form::kX87 ? Load3(entry->centre) : p0;
    const float threshold = form == Form::kX87 ? 0.0234375f : 1e-13f;
    // The eye's distance from the plane over its distance from the reference point is the sine of
    // the viewing angle. With kX87 and a centre 100 away, a plane closer than about 2.34 to the
    // eye is dropped.
    if (!(std::fabs(d) >= threshold * std::sqrt(Dot(reference, reference))))
        return false;
    if ((primitive->kind & kE3DPrimitiveNormals) != 0) {
        if (vertices[0].normal == nullptr)
            return false;
        const float facing = Dot(normal, Load3(vertices[0].normal));
        // Turns the plane to agree with the first vertex normal. d must change sign with the
        // normal, or the equation would describe a different plane.
        if (form == Form::kSSE && facing < 0) {
            normal = normal * -1.0f;
            d = -d;
        }
        const float facingNow = Dot(normal, Load3(vertices[0].normal));
        // The eye is the origin, so d is its signed distance from the plane. Differing signs mean
        // the vertex normal points away from the eye. The flip above negates both values and so
        // does not alter the verdict.
        if ((entry->colourFlags & 0x10000) != 0 && std::signbit(facingNow) != std::signbit(d))
            return false;
        for (u32 i = 0; i < n; ++i) {
            if (vertices[i].normal == nullptr)
                return false;
            Store4(normals + 4 * i, Normalised(Load3(vertices[i].normal)));
        }
    } else {
        for (u32 i = 0; i < n; ++i)
            Store4(normals + 4 * i, normal);
    }
    Store4(entry->plane, normal, d);
    entry->positions = positions;
    entry->normals = normals;
    u32* pairs = (primitive->kind & kE3DPrimitiveColours) != 0
                     ? Take<u32>(heap, u64{n} * 2)
                     : DefaultPairs(heap, entry->material, n);
    if (pairs == nullptr)
        return false;
    if ((primitive->kind & kE3DPrimitiveColours) != 0)
        for (u32 i = 0; i < n; ++i)
            std::memcpy(pairs + 2 * i, vertices[i].extra, 8);
    entry->colourPairs = pairs;

    const E3DSurfaceMaterial* m = entry->material;
    if ((entry->colourFlags & 0x1000) != 0 && (primitive->kind & kE3DPrimitiveTextured) != 0) {
        float frame[12];
        float uv[3][2];
        for (int k = 0; k < 3; ++k)
            std::memcpy(uv[k], vertices[k == 0 ? 0 : (k == 1 ? i1 : i2)].extra, 8);
        TextureFrame(form, frame, positions, positions + 4 * i1, positions + 4 * i2, uv[0], uv[1],
                     uv[2]);
        const bool far = form == Form::kX87 ? entry->centre[2] > m->lodDistance
                                            : entry->centre[2] >= m->lodDistance;
        // The far textures go with a frame whose last eight values are scaled by a power of two: a
        // lodShift of -1 halves them. The first four stay unscaled.
        if (far)
            for (int k = 4; k < 12; ++k)
                frame[k] = std::ldexp(frame[k], m->lodShift);
        std::memcpy(entry->block2.origin, frame, 16);
        std::memcpy(entry->block3.vector, frame + 4, 16);
        std::memcpy(entry->block4.vector, frame + 8, 16);
        entry->block1.polygon.mainTexture = far ? m->mainTextureFar : m->mainTexture;
        entry->block1.polygon.secondTexture = far ? m->secondTextureFar : m->secondTexture;
        entry->block1.polygon.blend[0] = m->blendWord1;
        entry->block1.polygon.blend[1] = m->blendWord2;
        entry->fog[0] = 0;
        if (m->angularTransparency == 0)
            entry->opacity = m->transparency;
    } else {
        entry->kind &= ~kE3DPrimitiveTextured;
        entry->colourFlags &= ~u32{0x1000};
    }
    return true;
}

// Sprites are handled first because they alone may lack a material. Sprite and plane must match
// the whole kind word before the mesh bit is tried; what remains is treated as a polygon.
E3DRenderEntry* Prepare(Form form, E3DPolygonDevice* device, NBXStackHeap heap,
                        const E3DPrimitive* primitive) {
    E3DRenderEntry* entry = NewEntry(heap, primitive);
    if (entry == nullptr)
        return nullptr;
    const bool sprite = primitive->kind == kE3DPrimitiveSprite;
    bool kept = false;
    if (sprite) {
        kept = PrepareSprite(form, device, primitive, entry);
    } else if (primitive->material != nullptr) {
        entry->colourFlags = ColourFlags(device, primitive->material);
        if (primitive->kind == kE3DPrimitivePlane) {
            const auto* plane = reinterpret_cast<const E3DPrimitivePlane*>(primitive + 1);
            kept = plane->origin != nullptr && plane->axisA != nullptr && plane->axisB != nullptr;
            if (kept)
                PreparePlane(primitive, entry);
        } else {
            entry->count = primitive->count;
            kept = (primitive->kind & kE3DPrimitiveMesh) != 0
                       ? PrepareMesh(form, device, heap, primitive, entry, nullptr)
                       : PreparePolygon(form, heap, primitive, entry);
        }
    }
    if (!kept) {
        nbxStackHeapLeave(heap, entry);
        return nullptr;
    }
    return entry;
}

}  // namespace
}  // namespace e3d_geometry

namespace e3d_detail {

E3DRenderEntry* PreparePrimitiveX87(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive) {
    return e3d_geometry::Prepare(e3d_geometry::Form::kX87, device, heap, primitive);
}

E3DRenderEntry* PreparePrimitiveSSE(E3DPolygonDevice* device, NBXStackHeap heap,
                                    const E3DPrimitive* primitive) {
    return e3d_geometry::Prepare(e3d_geometry::Form::kSSE, device, heap, primitive);
}

// Sets bits 2 and 4, which ListFlags uses to keep an entry off the shadow and visible lists,
// whether or not preparation succeeds.
E3DRenderEntry* PreparePrimitiveExX87(E3DPolygonDevice* device, NBXStackHeap heap,
                                      const E3DPrimitive* primitive, u32* flags) {
    if (flags != nullptr)
        *flags = 6;
    return PreparePrimitiveX87(device, heap, primitive);
}

}  // namespace e3d_detail
