// The ray-tracing form of the primitive preparation: faces into triangles,
// polygons into fans, the flag word that picks the ray lists, entries kept
// off screen for the rays, and the packets built from such entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/raytrace/ray_query.h"
#include "raster/raytrace/ray_render.h"
#include "raster/tests/support/polygon_fixture.h"

namespace {

using raster_test::PolygonStage;

// A mesh primitive in one block: header, mesh pointers, inline records,
// then the face block.
class MeshPrimitive {
public:
    MeshPrimitive(std::vector<float> positions, const std::vector<u32>& faceWords,
                  const E3DSurfaceMaterial* material, u32 kind = kE3DPrimitiveMesh)
        : positions_(std::move(positions)) {
        const u32 count = static_cast<u32>(positions_.size() / 4);
        block_.resize((sizeof(E3DPrimitive) + sizeof(E3DPrimitiveMesh) + count * 8 +
                       faceWords.size() * 4 + 16) /
                      8);
        auto* p = Get();
        p->kind = kind;
        p->material = material;
        p->count = count;
        auto* mesh = reinterpret_cast<E3DPrimitiveMesh*>(p + 1);
        mesh->positions = positions_.data();
        mesh->normals = nullptr;
        std::memcpy(const_cast<u32*>(e3dPrimitiveFaceBlock(p)), faceWords.data(),
                    faceWords.size() * 4);
    }
    E3DPrimitive* Get() { return reinterpret_cast<E3DPrimitive*>(block_.data()); }

private:
    std::vector<float> positions_;
    std::vector<u64> block_;
};

// A face block of the given faces (n followed by n indices each).
std::vector<u32> Faces(const std::vector<std::vector<u32>>& faces) {
    std::vector<u32> words = {0, static_cast<u32>(faces.size())};
    for (const auto& face : faces) {
        words.push_back(static_cast<u32>(face.size()));
        words.insert(words.end(), face.begin(), face.end());
    }
    words[0] = static_cast<u32>(words.size() * 4);
    return words;
}

std::vector<u32> FaceBlockOf(const E3DRenderEntry* entry) {
    const auto* block = static_cast<const u32*>(entry->block3.mesh.faceBlock);
    return std::vector<u32>(block, block + block[0] / 4);
}

// Four corners of a square at depth z (x, y in [-h, h]).
std::vector<float> SquareAt(float z, float h = 10, float x = 0) {
    return {x - h, -h, z, 0, x + h, -h, z, 0, x + h, h, z, 0, x - h, h, z, 0};
}

void UseRayParameter(PolygonStage& stage, u32 flags) {
    E3DRayTracingParameter p{flags, 100.0f, 50.0f, 2, 0};
    ASSERT_EQ(stage->entries.SetRayTracingParameter(stage.Get(), &p), 0);
}

TEST(RayPrepare, FacesBecomeFansOfTriangles) {
    PolygonStage stage(true);
    UseRayParameter(stage, 0x31);
    E3DSurfaceMaterial material{};
    // A quad, a triangle, a pentagon and a face of two corners (no triangle).
    std::vector<float> positions = SquareAt(100);
    positions.insert(positions.end(), {0, 0, 100, 0});
    MeshPrimitive mesh(positions, Faces({{0, 1, 2, 3}, {4, 1, 0}, {0, 1, 2, 3, 4}, {1, 2}}),
                       &material);
    u32 flags = 0;
    E3DRenderEntry* entry =
        stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), mesh.Get(), &flags);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(flags, 1u);  // visible, in every list
    EXPECT_EQ(FaceBlockOf(entry),
              (std::vector<u32>{6 * 16 + 8, 6, 3, 0, 1, 2, 3, 0, 2, 3, 3, 4, 1,
                                0,          3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4}));

    // A polygon of five corners becomes the mesh of the fan (0, k, k + 1),
    // with unit normals and its texture coordinates.
    material.flags = 0x1000;
    const float xyz[5][3] = {{0, 0, 50}, {4, 0, 50}, {4, 4, 50}, {2, 6, 50}, {0, 4, 50}};
    const float normal[3] = {0, 0, -3};
    std::vector<u64> block(32);
    auto* polygon = reinterpret_cast<E3DPrimitive*>(block.data());
    polygon->kind = kE3DPrimitiveNormals | kE3DPrimitiveTextured;
    polygon->material = &material;
    polygon->count = 5;
    auto* vertices = reinterpret_cast<E3DPrimitiveVertex*>(polygon + 1);
    for (int i = 0; i < 5; ++i) {
        vertices[i].position = xyz[i];
        vertices[i].normal = normal;
        const float uv[2] = {static_cast<float>(i), 2.0f * static_cast<float>(i)};
        std::memcpy(vertices[i].extra, uv, 8);
    }
    entry = stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), polygon, &flags);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(flags, 1u);
    EXPECT_NE(entry->kind & kE3DPrimitiveMesh, 0u);
    EXPECT_EQ(entry->count, 5u);
    EXPECT_EQ(FaceBlockOf(entry),
              (std::vector<u32>{3 * 16 + 8, 3, 3, 0, 1, 2, 3, 0, 2, 3, 3, 0, 3, 4}));
    ASSERT_NE(entry->normals, nullptr);
    EXPECT_EQ(entry->normals[4 * 3 + 2], -1.0f);
    ASSERT_NE(entry->block3.mesh.texCoords, nullptr);
    EXPECT_EQ(entry->block3.mesh.texCoords[2 * 4 + 1], 8.0f);
    EXPECT_EQ(entry->centre[0], 2.0f);
    EXPECT_EQ(entry->centre[1], 3.0f);
}

// Malformed face blocks, faces naming vertices the mesh lacks, too few
// vertices: rejected, and the stack heap is as it was.
TEST(RayPrepare, MalformedFacesAreRejected) {
    PolygonStage stage(true);
    UseRayParameter(stage, 0x31);
    E3DSurfaceMaterial material{};
    std::vector<u32> tooShort = Faces({{0, 1, 2}, {0, 2, 3}});
    tooShort[0] -= 4;
    std::vector<u32> overCounted = Faces({{0, 1, 2}});
    overCounted[1] = 2;
    std::vector<u32> oddSize = Faces({{0, 1, 2}});
    oddSize[0] = 7;
    const std::vector<u32> blocks[] = {Faces({{0, 1, 2}, {0, 2, 4}}), tooShort, overCounted,
                                       oddSize};
    for (const auto& faces : blocks) {
        MeshPrimitive mesh(SquareAt(100), faces, &material);
        void* mark = nbxStackHeapAllocate(stage.Heap(), 16);
        u32 flags = 0;
        EXPECT_EQ(stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), mesh.Get(), &flags),
                  nullptr);
        EXPECT_EQ(nbxStackHeapAllocate(stage.Heap(), 16), static_cast<u8*>(mark) + 16);
    }
    MeshPrimitive twoCorners({0, 0, 100, 0, 1, 0, 100, 0}, Faces({{0, 1, 1}}), &material);
    u32 flags = 0;
    EXPECT_EQ(
        stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), twoCorners.Get(), &flags),
        nullptr);
}

// The flag word: 1 visible, 2 out of the shadow list, 4 out of the
// visible-surface lists; an invisible entry in no list is rejected.
TEST(RayPrepare, FlagWordPicksTheLists) {
    constexpr u32 kRejected = ~u32{0};
    struct Case {
        u32 rayFlags;
        u32 materialFlags;
        bool onScreen;
        u32 word;
    };
    const Case cases[] = {
        {0x31, 0, true, 1},
        {0x31, 0, false, 0},  // off screen, but the rays want it
        {0x30, 0, true, 3},
        {0x01, 0, true, 5},
        {0x01, 0, false, 4},
        {0x31, 0x1000000, true, 3},
        {0x31, 0x4000000, false, 4},
        {0x71, 0, true, 5},  // 0x40: only marked entries join the visible lists
        {0x71, 0x8000000, true, 1},
        {0x30, 0x4000000, false, kRejected},
        {0x00, 0, false, kRejected},
        {0x00, 0, true, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.rayFlags << " " << c.materialFlags << " " << c.onScreen);
        PolygonStage stage(true);
        UseRayParameter(stage, c.rayFlags);
        E3DSurfaceMaterial material{};
        material.flags = c.materialFlags;
        MeshPrimitive mesh(SquareAt(100, 10, c.onScreen ? 0 : 5000), Faces({{0, 1, 2, 3}}),
                           &material);
        u32 flags = 99;
        E3DRenderEntry* entry =
            stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), mesh.Get(), &flags);
        EXPECT_EQ(entry == nullptr, c.word == kRejected);
        if (c.word != kRejected) {
            EXPECT_EQ(flags, c.word);
        }
    }
    // The x87 form has no ray lists: the entry of PreparePrimitive, word 6.
    PolygonStage x87(false);
    E3DSurfaceMaterial material{};
    MeshPrimitive mesh(SquareAt(100), Faces({{0, 1, 2, 3}}), &material);
    u32 flags = 0;
    E3DRenderEntry* entry =
        x87->entries.PreparePrimitiveEx(x87.Get(), x87.Heap(), mesh.Get(), &flags);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(flags, 6u);
    EXPECT_EQ(FaceBlockOf(entry), Faces({{0, 1, 2, 3}}));  // faces untouched
    MeshPrimitive offScreen(SquareAt(100, 10, 5000), Faces({{0, 1, 2, 3}}), &material);
    EXPECT_EQ(x87->entries.PreparePrimitiveEx(x87.Get(), x87.Heap(), offScreen.Get(), &flags),
              nullptr);
}

// Five triangles fill one packet and one lane of a second; the three empty
// lanes never hit. Packets and cluster spheres come from the frame's heap.
TEST(RayPrepare, PacketsOfAPreparedMesh) {
    PolygonStage stage(true, 32, 24, E3DProjection{16, 12, 10});
    UseRayParameter(stage, 0x31);
    E3DSurfaceMaterial material{};
    std::vector<float> positions;
    std::vector<std::vector<u32>> faces;
    for (u32 t = 0; t < 5; ++t) {
        const float x = static_cast<float>(t) * 3 - 6;
        positions.insert(positions.end(), {x, 0, 20, 0, x + 2, 0, 20, 0, x, 2, 20, 0});
        faces.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    MeshPrimitive mesh(positions, Faces(faces), &material);
    u32 flags = 0;
    E3DRenderEntry* entry =
        stage->entries.PreparePrimitiveEx(stage.Get(), stage.Heap(), mesh.Get(), &flags);
    ASSERT_NE(entry, nullptr);
    E3DRenderEntry* list[] = {entry};
    ASSERT_EQ(
        stage->entries.RenderRayTraced(stage.Get(), stage.Heap(), list, 1, list, 1, nullptr, 0), 0);
    const auto* packets = static_cast<const E3DTrianglePacket*>(entry->block3.mesh.trianglePackets);
    ASSERT_NE(packets, nullptr);
    EXPECT_EQ(packets[1].tolerance[0] > 0, true);
    for (int lane = 1; lane < 4; ++lane) {
        EXPECT_EQ(packets[1].tolerance[lane], -4294967296.0f);
        EXPECT_EQ(packets[1].a[0][lane], 0.0f);
        EXPECT_EQ(packets[1].normal[2][lane], 0.0f);
    }
    // Rays toward a point of triangle 0, of triangle 4 and between them.
    struct Ray {
        float x, y;
        u32 hits;
        u32 triangle;
    };
    for (const Ray& r : {Ray{-5, 0.5f, 1, 0}, Ray{7, 0.5f, 1, 4}, Ray{1.5f, 1.5f, 0, 0}}) {
        E3DHitListOf<4> hits;
        hits.list.maxDistance = 1e30f;
        const float length = std::sqrt(r.x * r.x + r.y * r.y + 400);
        const float direction[4] = {r.x / length, r.y / length, 20 / length, 0};
        const float origin[4] = {};
        e3dIntersectMesh(entry, &hits.list, direction, origin);
        ASSERT_EQ(hits.list.count, r.hits) << r.x;
        if (r.hits != 0) {
            EXPECT_EQ(hits.hits[0].triangle, r.triangle);
        }
    }
}

// One cluster sphere per run of 32 triangles, the short last run too: the
// centre of the run's box and half its diagonal widened by 1.001; empty
// lanes zero.
TEST(RayPrepare, ClusterSpheresOfEveryRun) {
    struct Case {
        u32 triangles;
        u32 spherePackets;
    };
    for (const Case& c : {Case{5, 1}, Case{40, 1}, Case{128, 1}, Case{129, 2}, Case{300, 3}}) {
        SCOPED_TRACE(c.triangles);
        std::vector<std::array<float, 4>> positions;
        std::vector<u32> faces = {0, c.triangles};
        for (u32 t = 0; t < c.triangles; ++t) {
            const float x = static_cast<float>(t % 17), y = static_cast<float>(t / 17);
            const float z = 10 + static_cast<float>(t % 5);
            for (const auto& p :
                 {std::array<float, 4>{x, y, z, 0}, {x + 1, y, z + 1, 0}, {x, y + 2, z, 0}})
                positions.push_back(p);
            faces.insert(faces.end(), {3, 3 * t, 3 * t + 1, 3 * t + 2});
        }
        faces[0] = static_cast<u32>(faces.size() * 4);
        ASSERT_EQ(e3dClusterPacketCount(c.triangles), c.spherePackets);
        std::vector<E3DTrianglePacket> packets(e3dTrianglePacketCount(c.triangles));
        std::vector<E3DClusterSpheres> spheres(c.spherePackets);
        std::memset(spheres.data(), 0xCD, spheres.size() * sizeof(E3DClusterSpheres));
        ASSERT_TRUE(e3dFillRayPackets(packets.data(), spheres.data(), positions[0].data(),
                                      static_cast<u32>(positions.size()), faces.data() + 1));
        const u32 runs = (c.triangles + 31) / 32;
        for (u32 run = 0; run < 4 * c.spherePackets; ++run) {
            const E3DClusterSpheres& s = spheres[run / 4];
            const u32 lane = run % 4;
            if (run >= runs) {
                EXPECT_EQ(s.radius[lane], 0.0f);
                EXPECT_EQ(s.centreX[lane], 0.0f);
                continue;
            }
            float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
            for (u32 t = run * 32; t < std::min(c.triangles, run * 32 + 32); ++t)
                for (u32 k = 0; k < 3; ++k)
                    for (int axis = 0; axis < 3; ++axis) {
                        lo[axis] = std::min(lo[axis], positions[3 * t + k][axis]);
                        hi[axis] = std::max(hi[axis], positions[3 * t + k][axis]);
                    }
            EXPECT_EQ(s.centreX[lane], (lo[0] + hi[0]) * 0.5f) << run;
            EXPECT_EQ(s.centreY[lane], (lo[1] + hi[1]) * 0.5f) << run;
            EXPECT_EQ(s.centreZ[lane], (lo[2] + hi[2]) * 0.5f) << run;
            const float dx = (hi[0] - lo[0]) * 0.5005f, dy = (hi[1] - lo[1]) * 0.5005f,
                        dz = (hi[2] - lo[2]) * 0.5005f;
            EXPECT_FLOAT_EQ(s.radius[lane], std::sqrt(dx * dx + dy * dy + dz * dz)) << run;
        }
    }
}

}  // namespace
