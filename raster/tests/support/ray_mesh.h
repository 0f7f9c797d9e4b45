// A mesh record for the ray tracer's tests: positions, a triangle list,
// its ray packets and cluster spheres, and a bounding sphere.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "raster/raytrace/ray_query.h"

namespace nbx_test {

using Point = std::array<float, 4>;
using Corners = std::array<u32, 3>;

// A mesh record with its triangle list, packets and bounding sphere.
class RayMesh {
public:
    RayMesh(std::vector<Point> positions, const std::vector<Corners>& triangles,
            bool clusters = true)
        : positions_(std::move(positions)) {
        faceBlock_ = {0, static_cast<u32>(triangles.size())};
        for (const Corners& t : triangles)
            faceBlock_.insert(faceBlock_.end(), {3, t[0], t[1], t[2]});
        faceBlock_[0] = static_cast<u32>(faceBlock_.size() * 4);
        const u32 count = static_cast<u32>(triangles.size());
        packets_.resize(e3dTrianglePacketCount(count));
        clusters_.resize(e3dClusterPacketCount(count));
        EXPECT_TRUE(e3dFillRayPackets(packets_.data(), clusters_.data(), positions_[0].data(),
                                      static_cast<u32>(positions_.size()), faceBlock_.data() + 1));
        entry_.kind = kE3DPrimitiveMesh;
        entry_.colourFlags = 1;
        entry_.count = static_cast<u32>(positions_.size());
        entry_.positions = positions_[0].data();
        entry_.block3.mesh.faceBlock = faceBlock_.data();
        entry_.block3.mesh.trianglePackets = packets_.data();
        entry_.block4.groupSpheres = clusters ? clusters_.data() : nullptr;
        Point lo = positions_[0], hi = positions_[0];
        for (const Point& p : positions_)
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], p[i]);
                hi[i] = std::max(hi[i], p[i]);
            }
        float r2 = 0;
        for (int i = 0; i < 3; ++i)
            entry_.centre[i] = (lo[i] + hi[i]) / 2;
        for (const Point& p : positions_) {
            float d2 = 0;
            for (int i = 0; i < 3; ++i)
                d2 += (p[i] - entry_.centre[i]) * (p[i] - entry_.centre[i]);
            r2 = std::max(r2, d2);
        }
        entry_.block3.mesh.radius = std::sqrt(r2) + 0.01f;
    }
    RayMesh(const RayMesh&) = delete;

    E3DMeshRecord* record() { return &entry_; }
    // Colour pairs of up to three vertices, for records that point at them.
    u32 pairs[6] = {};
    std::vector<Point>& positions() { return positions_; }

private:
    std::vector<Point> positions_;
    std::vector<u32> faceBlock_;
    std::vector<E3DTrianglePacket> packets_;
    std::vector<E3DClusterSpheres> clusters_;
    E3DRenderEntry entry_{};
};

// One triangle facing -z at depth z, around (x, y).
inline std::unique_ptr<RayMesh> Facing(float x, float y, float z, float size = 1.0f) {
    return std::make_unique<RayMesh>(
        std::vector<Point>{
            {x - size, y - size, z, 1}, {x + size, y - size, z, 1}, {x, y + size, z, 1}},
        std::vector<Corners>{{0, 1, 2}});
}

}  // namespace nbx_test
