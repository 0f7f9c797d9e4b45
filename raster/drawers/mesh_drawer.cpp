// The x87 mesh face drawer: each face of the current mesh entry is
// gathered, culled, clipped at the near plane, projected, scan-converted
// and drawn with the drawer of the mesh's mode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/e3d_device.h"

namespace {

struct Corner {
    float position[4];
    u32 colours[2];
};

// The cut on the edge from b to a at z = near: positions and the B, G, R
// channels of both colours.
Corner Cut(const Corner& a, const Corner& b, float near) {
    const float t = (b.position[2] - near) / (b.position[2] - a.position[2]);
    Corner c = b;
    for (int k = 0; k < 2; ++k)
        c.position[k] = b.position[k] + (a.position[k] - b.position[k]) * t;
    c.position[2] = near;
    const i32 weight = static_cast<i32>(std::nearbyint(std::clamp(256.0f * t, 0.0f, 256.0f)));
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

i32 DrawForMode(E3DPolygonDevice* d) {
    switch (d->drawMode) {
        case 1:
        case 4:
            return e3dDrawSpansX87(d);
        case 2:
            return e3dDrawSpansSimpleX87(d);
        case 3:
            return e3dDrawSpansDepthReadOnlyX87(d);
        default:
            return 0;
    }
}

}  // namespace

i32 e3dDrawMeshPolygonsX87(E3DPolygonDevice* d) {
    const E3DRenderEntry* mesh = d->currentMeshEntry;
    if (mesh == nullptr || mesh->block3.mesh.faceBlock == nullptr || mesh->positions == nullptr ||
        d->imageDevice.edgeTable == nullptr)
        return 0;
    const auto* block = static_cast<const u32*>(mesh->block3.mesh.faceBlock);
    const u64 words = block[0] / 4;
    const u32 faceCount = words >= 2 ? block[1] : 0;
    const E3DSurfaceMaterial* material = mesh->material;
    const bool oneSided = material != nullptr && (material->flags & 0x10000) != 0;
    const bool textured =
        (mesh->colourFlags & 0x1000) != 0 && mesh->block3.mesh.texCoords != nullptr;
    const float lod = d->lodScale != 0 ? d->lodScale : 1.0f;
    const float near = d->zNear;
    const ZGLRect clip{d->imageDevice.left, d->imageDevice.top, d->imageDevice.right,
                       d->imageDevice.bottom};
    std::vector<Corner> corners, clipped;
    std::vector<float> points, projected;
    std::vector<u32> colours;
    u64 at = 2;
    for (u32 f = 0; f < faceCount && at < words; ++f) {
        const u32 n = block[at];
        const u32* indices = block + at + 1;
        at += u64{n} + 1;
        if (at > words)
            break;  // a face running past its block
        if (n < 3)
            continue;
        corners.clear();
        bool valid = true;
        float nearest = 0, farthest = 0;
        for (u32 i = 0; i < n && valid; ++i) {
            const u32 index = indices[i];
            valid = index < mesh->count;
            if (!valid)
                break;
            Corner c{};
            std::memcpy(c.position, mesh->positions + 4 * u64{index}, 16);
            if (mesh->colourPairs != nullptr)
                std::memcpy(c.colours, mesh->colourPairs + 2 * u64{index}, 8);
            nearest = i == 0 ? c.position[2] : std::min(nearest, c.position[2]);
            farthest = i == 0 ? c.position[2] : std::max(farthest, c.position[2]);
            corners.push_back(c);
        }
        if (!valid || !(farthest > near))
            continue;
        const float* p0 = corners[0].position;
        const float* p1 = corners[1].position;
        const float* p2 = corners[2].position;
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                           e1[0] * e2[1] - e1[1] * e2[0]};
        const float length =
            std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        if (!(length >= 0x1p-24f))
            continue;
        for (float& v : normal)
            v /= length;
        const float distance = -(p0[0] * normal[0] + p0[1] * normal[1] + p0[2] * normal[2]);
        if (oneSided && mesh->normals != nullptr) {
            const float* m = mesh->normals + 4 * u64{indices[0]};
            const float facing = normal[0] * m[0] + normal[1] * m[1] + normal[2] * m[2];
            if (std::signbit(facing) != std::signbit(distance))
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
            e3dTextureFrame(frame, p0, p1, p2, uv[0], uv[1], uv[2]);
        }
        const std::vector<Corner>* drawn = &corners;
        if (nearest < near) {
            clipped.clear();
            for (u32 i = 0; i < n; ++i) {
                const Corner& a = corners[i == 0 ? n - 1 : i - 1];
                const Corner& b = corners[i];
                const bool aIn = a.position[2] >= near, bIn = b.position[2] >= near;
                if (aIn != bIn)
                    clipped.push_back(Cut(a, b, near));
                if (bIn)
                    clipped.push_back(b);
            }
            if (clipped.size() < 3)
                continue;
            drawn = &clipped;
        }
        const u32 count = static_cast<u32>(drawn->size());
        points.resize(4 * std::size_t{count});
        projected.resize(2 * std::size_t{count});
        colours.resize(2 * std::size_t{count});
        for (u32 i = 0; i < count; ++i) {
            std::memcpy(&points[4 * i], (*drawn)[i].position, 16);
            std::memcpy(&colours[2 * i], (*drawn)[i].colours, 8);
        }
        d->entries.ProjectPoints(d, projected.data(), points.data(), count);
        if (e3dScanConvertPolygon(d->imageDevice.edgeTable, &clip, count, projected.data(),
                                  colours.data(), nullptr) == nullptr)
            continue;
        if (textured) {
            if (e3dSetUpTextureMapping(d, frame, frame + 4, frame + 8) != 0)
                continue;
        } else {
            e3dSetUpDepthPlane(d, normal, distance);
        }
        (void)DrawForMode(d);
    }
    return 0;
}
