// Mesh entries for the ray tracer's and the render queue's tests: triangles
// over their own positions in one colour, and squares facing the eye.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "raster/e3d_device.h"

namespace raster_test {

// A mesh entry of triangles over its own positions, colour B `colour`.
class SceneMesh {
public:
    SceneMesh(std::vector<float> positions, const std::vector<u32>& corners, u32 colour,
              u32 flags = 0)
        : positions_(std::move(positions)) {
        faces_ = {0, static_cast<u32>(corners.size() / 3)};
        for (std::size_t i = 0; i < corners.size(); i += 3)
            faces_.insert(faces_.end(), {3, corners[i], corners[i + 1], corners[i + 2]});
        faces_[0] = static_cast<u32>(faces_.size() * 4);
        const u32 count = static_cast<u32>(positions_.size() / 4);
        pairs_.assign(2 * std::size_t{count}, 0);
        for (u32 i = 0; i < count; ++i)
            pairs_[2 * i + 1] = colour;
        material.flags = flags;
        entry.colourFlags = flags;  // the shading flags the hits read
        entry.kind = kE3DPrimitiveMesh;
        entry.material = &material;
        entry.count = count;
        entry.positions = positions_.data();
        entry.colourPairs = pairs_.data();
        entry.block3.mesh.faceBlock = faces_.data();
        float lo[3], hi[3];
        for (int k = 0; k < 3; ++k)
            lo[k] = hi[k] = positions_[k];
        for (u32 i = 0; i < count; ++i)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], positions_[4 * i + k]);
                hi[k] = std::max(hi[k], positions_[4 * i + k]);
            }
        float r2 = 0;
        for (int k = 0; k < 3; ++k) {
            entry.centre[k] = (lo[k] + hi[k]) / 2;
            r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4;
        }
        entry.block3.mesh.radius = std::sqrt(r2) + 0.01f;
    }
    const std::vector<u32>& Faces() const { return faces_; }

    E3DSurfaceMaterial material{};
    E3DRenderEntry entry{};

private:
    std::vector<float> positions_;
    std::vector<u32> faces_;
    std::vector<u32> pairs_;
};

// A square at depth z covering view x, y in [-h, h], wound toward the eye
// (normal -z) or away from it.
inline SceneMesh Square(float z, float h, u32 colour, bool towardEye = true, u32 flags = 0) {
    std::vector<u32> corners =
        towardEye ? std::vector<u32>{0, 2, 1, 0, 3, 2} : std::vector<u32>{0, 1, 2, 0, 2, 3};
    return SceneMesh({-h, -h, z, 0, h, -h, z, 0, h, h, z, 0, -h, h, z, 0}, corners, colour, flags);
}

}  // namespace raster_test
