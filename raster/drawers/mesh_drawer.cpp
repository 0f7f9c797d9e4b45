// The mesh face drawers of both stage sets: each face of the current mesh
// entry is gathered, culled, clipped at the near plane, projected,
// scan-converted and drawn with the span driver of the mesh's code. The
// SSE form also carries normals, turns the face plane toward the first
// vertex normal, skips faces whose plane passes through the eye and renews
// the ray tracer's culled object lists once per mesh.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/raytrace/ray_query.h"
#include "raster/spans/span_stages.h"

namespace {

struct Corner {
    float position[4];
    float normal[4];
    u32 colours[2];
};

// Working storage of one face: a few corners on the stack, longer faces
// (model data) on the heap.
template <class T, std::size_t N>
class FaceBuffer {
public:
    T* Reserve(std::size_t n) {
        if (n <= N)
            return local_;
        heap_.resize(n);
        return heap_.data();
    }

private:
    T local_[N];
    std::vector<T> heap_;
};

// A cut's colour weight, rounded into 0..most; a position that is not a
// number (a corner at infinity) weighs 0 rather than reaching the
// conversion.
i32 ColourWeight(float scaled, float most) {
    return scaled >= 0.0f ? static_cast<i32>(std::nearbyint(std::min(scaled, most))) : 0;
}

// The cut on the edge from b to a at z = near: x87 form, positions and the
// B, G, R channels of both colours by round(256 t).
Corner CutX87(const Corner& a, const Corner& b, float near) {
    const float t = (b.position[2] - near) / (b.position[2] - a.position[2]);
    Corner c = b;
    for (int k = 0; k < 2; ++k)
        c.position[k] = b.position[k] + (a.position[k] - b.position[k]) * t;
    c.position[2] = near;
    const i32 weight = ColourWeight(256.0f * t, 256.0f);
    for (int pair = 0; pair < 2; ++pair) {
        u8 ca[4], cb[4];
        std::memcpy(ca, &a.colours[pair], 4);
        std::memcpy(cb, &b.colours[pair], 4);
        for (int k = 0; k < 3; ++k)
            cb[k] = static_cast<u8>(std::clamp(cb[k] + (((ca[k] - cb[k]) * weight) >> 8), 0, 255));
        std::memcpy(&c.colours[pair], cb, 4);
    }
    return c;
}

// SSE form: position and normal current + (previous - current) t (four
// components), all eight colour bytes by round(512 t).
Corner CutSSE(const Corner& previous, const Corner& current, float near) {
    const float t = (current.position[2] - near) / (current.position[2] - previous.position[2]);
    Corner c = current;
    for (int k = 0; k < 4; ++k) {
        c.position[k] = current.position[k] + (previous.position[k] - current.position[k]) * t;
        c.normal[k] = current.normal[k] + (previous.normal[k] - current.normal[k]) * t;
    }
    const i32 weight = ColourWeight(512.0f * t, 512.0f);
    for (int pair = 0; pair < 2; ++pair) {
        u8 cp[4], cc[4];
        std::memcpy(cp, &previous.colours[pair], 4);
        std::memcpy(cc, &current.colours[pair], 4);
        for (int k = 0; k < 4; ++k)
            cc[k] = static_cast<u8>(
                std::clamp(cc[k] + ((((cp[k] - cc[k]) * 128) * weight) >> 16), 0, 255));
        std::memcpy(&c.colours[pair], cc, 4);
    }
    return c;
}

// The face plane of three points: the x87 form's own threshold, the SSE
// form's plane routine.
bool FacePlane(bool sse, const float* p0, const float* p1, const float* p2, float* plane) {
    if (sse)
        return e3dTrianglePlane(p0, p1, p2, plane);
    const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
    const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
    float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
    const float length =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length >= 0x1p-24f))
        return false;
    for (int k = 0; k < 3; ++k)
        plane[k] = normal[k] / length;
    plane[3] = -(p0[0] * plane[0] + p0[1] * plane[1] + p0[2] * plane[2]);
    return true;
}

// Renews a culled object list: the objects within `reach` of the mesh.
void CullSet(const void* packets, u32 count, const void* list, u32& listCount,
             const E3DRenderEntry* mesh, float reach) {
    if (count == 0 || packets == nullptr || list == nullptr)
        return;
    listCount = e3dCullObjectSet(
        const_cast<const E3DSpherePacket**>(static_cast<const E3DSpherePacket* const*>(list)),
        static_cast<const E3DSpherePacket*>(packets), count, mesh->centre,
        mesh->block3.mesh.radius + reach);
}

i32 DrawMeshFaces(E3DPolygonDevice* d, bool sse) {
    E3DRenderEntry* mesh = d->currentMesh;
    if (mesh == nullptr || mesh->block3.mesh.faceBlock == nullptr || mesh->positions == nullptr ||
        d->imageDevice.edgeTable == nullptr)
        return 0;
    const auto* block = static_cast<const u32*>(mesh->block3.mesh.faceBlock);
    const u64 words = block[0] / 4;
    const u32 faceCount = words >= 2 ? block[1] : 0;
    const u32 flags =
        sse ? d->polygonFlags : (mesh->material != nullptr ? mesh->material->flags : 0);
    const bool oneSided = (flags & 0x10000) != 0;
    const bool textured = (sse ? (flags & 0x1000) != 0 : (mesh->colourFlags & 0x1000) != 0) &&
                          mesh->block3.mesh.texCoords != nullptr;
    const float lod = d->lodScale != 0 ? d->lodScale : 1.0f;
    const float near = d->zNear;
    const E3DSpanKernel driver = e3dSpanDriverForCode(d->drawMode, sse);
    if (sse) {
        if ((flags & 0x10) != 0)
            CullSet(d->shadowSetPackets, d->shadowSetCount, d->shadowSetList, d->shadowSetListCount,
                    mesh, d->rayMaxDistance);
        if ((flags & 0x60) != 0)
            CullSet(d->sceneSetPackets, d->sceneSetCount, d->sceneSetList, d->sceneSetListCount,
                    mesh, d->raySecondaryDistance);
    }
    FaceBuffer<Corner, 16> cornerStore, clipStore;
    FaceBuffer<float, 64> pointStore, projectedStore, normalStore;
    FaceBuffer<u32, 32> colourStore;
    u64 at = 2;
    for (u32 f = 0; f < faceCount && at < words; ++f) {
        d->currentTriangle = f;
        const u32 n = block[at];
        const u32* indices = block + at + 1;
        at += u64{n} + 1;
        if (at > words)
            break;  // a face running past its block
        if (n < 3)
            continue;
        Corner* corners = cornerStore.Reserve(n);
        bool valid = true;
        float nearest = 0, farthest = 0;
        for (u32 i = 0; i < n && valid; ++i) {
            const u32 index = indices[i];
            valid = index < mesh->count;
            if (!valid)
                break;
            Corner& c = corners[i];
            c = Corner{};
            std::memcpy(c.position, mesh->positions + 4 * u64{index}, 16);
            if (sse && mesh->normals != nullptr)
                std::memcpy(c.normal, mesh->normals + 4 * u64{index}, 16);
            if (mesh->colourPairs != nullptr)
                std::memcpy(c.colours, mesh->colourPairs + 2 * u64{index}, 8);
            nearest = i == 0 ? c.position[2] : std::min(nearest, c.position[2]);
            farthest = i == 0 ? c.position[2] : std::max(farthest, c.position[2]);
        }
        if (!valid || !(farthest > near))
            continue;
        const float* p0 = corners[0].position;
        float plane[4];
        if (!FacePlane(sse, p0, corners[1].position, corners[2].position, plane))
            continue;
        if (mesh->normals != nullptr) {
            const float* m = mesh->normals + 4 * u64{indices[0]};
            const float facing = plane[0] * m[0] + plane[1] * m[1] + plane[2] * m[2];
            if (oneSided && std::signbit(facing) != std::signbit(plane[3]))
                continue;
            const float turn = sse && facing < 0 ? -1.0f : 1.0f;
            for (int k = 0; k < 4; ++k)
                d->faceNormal[k] = plane[k] * turn;
        } else if (sse) {
            std::memcpy(d->faceNormal, plane, sizeof(plane));
        }
        if (sse) {
            // A plane through the eye shows the face edge-on.
            const float reach = std::sqrt(p0[0] * p0[0] + p0[1] * p0[1] + p0[2] * p0[2]);
            if (!(std::fabs(plane[3]) / reach >= 1e-13f))
                continue;
        }
        float frame[12];
        if (textured) {
            float uv[3][2];
            for (int k = 0; k < 3; ++k) {
                const float* t = mesh->block3.mesh.texCoords + 2 * u64{indices[k]};
                uv[k][0] = t[0] * lod;
                uv[k][1] = t[1] * lod;
            }
            e3dTextureFrame(frame, p0, corners[1].position, corners[2].position, uv[0], uv[1],
                            uv[2]);
        }
        const Corner* drawn = corners;
        u32 count = n;
        if (nearest < near) {
            Corner* clipped = clipStore.Reserve(2 * std::size_t{n});
            count = 0;
            for (u32 i = 0; i < n; ++i) {
                const Corner& previous = corners[i == 0 ? n - 1 : i - 1];
                const Corner& current = corners[i];
                const bool previousIn = previous.position[2] >= near;
                const bool currentIn = current.position[2] >= near;
                if (previousIn != currentIn)
                    clipped[count++] =
                        sse ? CutSSE(previous, current, near) : CutX87(previous, current, near);
                if (currentIn)
                    clipped[count++] = current;
            }
            if (count < 3)
                continue;
            drawn = clipped;
        }
        float* points = pointStore.Reserve(4 * std::size_t{count});
        float* projected = projectedStore.Reserve(2 * std::size_t{count});
        float* normals = normalStore.Reserve(4 * std::size_t{count});
        u32* colours = colourStore.Reserve(2 * std::size_t{count});
        for (u32 i = 0; i < count; ++i) {
            std::memcpy(points + 4 * i, drawn[i].position, 16);
            std::memcpy(normals + 4 * i, drawn[i].normal, 16);
            std::memcpy(colours + 2 * i, drawn[i].colours, 8);
        }
        d->entries.ProjectPoints(d, projected, points, count);
        const bool withNormals = sse && mesh->normals != nullptr;
        if (e3dScanConvertDevicePolygon(d, count, projected, colours,
                                        withNormals ? normals : nullptr) == nullptr)
            continue;
        if (textured) {
            if (e3dSetUpTextureMapping(d, frame, frame + 4, frame + 8) != 0)
                continue;
        } else {
            e3dSetUpDepthPlane(d, plane, plane[3]);
        }
        (void)driver(d);
    }
    return 0;
}

}  // namespace

i32 e3dDrawMeshPolygonsX87(E3DPolygonDevice* d) {
    return DrawMeshFaces(d, false);
}

i32 e3dDrawMeshPolygons(E3DPolygonDevice* d) {
    return DrawMeshFaces(d, true);
}
