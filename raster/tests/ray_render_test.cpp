// The device's ray-tracing entries: parameters, object sets built from
// mesh entries, row bands shared by two devices, and primary rays drawing
// a small scene, including one-sided surfaces seen from behind.
#include <gtest/gtest.h>

#include <vector>

#include "raster/raytrace/ray_query.h"
#include "raster/raytrace/ray_render.h"
#include "raster/tests/support/polygon_fixture.h"
#include "raster/tests/support/ray_scene.h"

namespace {

using raster_test::PolygonStage;
using raster_test::SceneMesh;
using raster_test::Square;

TEST(RayRender, ParametersAndForms) {
    PolygonStage sse(true, 16, 8);
    E3DRayTracingParameter p{0x11, 200.0f, 50.0f, 3, 77};
    ASSERT_EQ(sse->entries.SetRayTracingParameter(sse.Get(), &p), 0);
    EXPECT_EQ(sse->rayFlags, 0x15u);
    EXPECT_EQ(sse->rayExtraHits, 0u);  // only taken with flag 0x4
    EXPECT_EQ(sse->rayInverseDistance, 1.0f / 200.0f);
    EXPECT_EQ(sse->materialMask & 0x10, 0x10u);  // shadows allowed again
    p.flags = 0x4;
    ASSERT_EQ(sse->entries.SetRayTracingParameter(sse.Get(), &p), 0);
    EXPECT_EQ(sse->rayExtraHits, 77u);
    EXPECT_EQ(sse->materialMask & 0x10, 0u);
    PolygonStage x87(false, 16, 8);
    EXPECT_EQ(x87->entries.SetRayTracingParameter(x87.Get(), &p), 1);
    EXPECT_EQ(x87->entries.CastPrimaryRays(x87.Get(), nullptr), 1);
    EXPECT_EQ(x87->entries.BeginBands(x87.Get(), nullptr), 1);
}

// Rows are claimed once, whichever device asks; the reserve holds back the
// last rows; an area is the clip rectangle cut by the given rectangle.
TEST(RayRender, BandsShareTheirRows) {
    PolygonStage a(true, 16, 20), b(true, 16, 20);
    const ZGLRect rect{2, 3, 40, 12};
    ASSERT_EQ(e3dBeginRayBands(a.Get(), &rect), 0);
    EXPECT_EQ(a->rayArea.left, 2);
    EXPECT_EQ(a->rayArea.right, 15);
    ZGLRect out{};
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 4, 0), 4);
    EXPECT_EQ(out.top, 3);
    EXPECT_EQ(out.bottom, 6);
    // Another device claims rows 7 and 8 of a's area through a's claims.
    a->rowWords[7] = 1;
    a->rowWords[8] = 1;
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 4, 0), 4);
    EXPECT_EQ(out.top, 9);
    EXPECT_EQ(out.bottom, 12);
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 4, 0), 0);
    ASSERT_EQ(e3dBeginRayBands(a.Get(), &rect), 0);
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 100, 9), 0);  // 3 + 9 reaches the last row 12
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 100, 0), 0);  // the cursor passed the end
    // Primary rays of b over a's area take only unclaimed rows.
    ASSERT_EQ(e3dBeginRayBands(a.Get(), &rect), 0);
    EXPECT_EQ(e3dNextRayBand(a.Get(), &out, 5, 0), 5);  // rows 3 .. 7
    std::fill(b.target.pixels.begin(), b.target.pixels.end(), 0x12345678u);
    ASSERT_EQ(e3dRenderRayTraced(b.Get(), b.Heap(), nullptr, 0, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(e3dCastPrimaryRays(b.Get(), a.Get()), 0);
    for (i32 y = 0; y < 20; ++y)
        EXPECT_EQ(b.target.At(5, y) == 0, y >= 8 && y <= 12) << y;
    u32 count = 0;
    EXPECT_EQ(e3dGetRayTracedPixelCount(b.Get(), &count), 0);
    EXPECT_EQ(count, 5u * 14u);
    PolygonStage none(true, 16, 8);
    EXPECT_EQ(e3dCastPrimaryRays(none.Get(), nullptr), 1);  // no area
}

// A front square, and behind it a one-sided square seen from its back
// with a far square behind that: pixels show the nearest surface that
// faces the eye; the scene's colours come through unlit.
TEST(RayRender, PrimaryRaysDrawTheScene) {
    PolygonStage stage(true, 32, 24, E3DProjection{16.0f, 12.0f, 10.0f});
    SceneMesh front = Square(50, 10, 0x00112233);  // pixels 14 .. 18
    SceneMesh oneSided = Square(60, 300, 0x00445566, false, 0x10000);
    SceneMesh wall = Square(100, 200, 0x00778899);
    E3DRenderEntry* scene[] = {&front.entry, &oneSided.entry};
    E3DRenderEntry* background[] = {&wall.entry};
    ASSERT_EQ(e3dRenderRayTraced(stage.Get(), stage.Heap(), scene, 2, scene, 2, background, 1), 0);
    EXPECT_EQ(stage->sceneSetCount, 2u);
    EXPECT_EQ(stage->sceneSetListCount, 1u);
    EXPECT_EQ(stage->backgroundSetCount, 1u);
    ASSERT_NE(front.entry.block3.mesh.trianglePackets, nullptr);
    ASSERT_EQ(e3dBeginRayBands(stage.Get(), nullptr), 0);
    ASSERT_EQ(e3dCastPrimaryRays(stage.Get(), nullptr), 0);
    u32 count = 0;
    EXPECT_EQ(e3dGetRayTracedPixelCount(stage.Get(), &count), 0);
    EXPECT_EQ(count, 32u * 24u);
    EXPECT_EQ(stage.target.At(16, 12), 0xFF112233u);
    EXPECT_EQ(stage.target.At(0, 0), 0xFF778899u);  // through the back of the one-sided square
    EXPECT_EQ(stage.target.At(31, 23), 0xFF778899u);
    // Without the wall the rays through the one-sided square meet nothing.
    ASSERT_EQ(e3dRenderRayTraced(stage.Get(), stage.Heap(), scene, 2, scene, 2, nullptr, 0), 0);
    ASSERT_EQ(e3dBeginRayBands(stage.Get(), nullptr), 0);
    ASSERT_EQ(e3dCastPrimaryRays(stage.Get(), nullptr), 0);
    EXPECT_EQ(stage.target.At(0, 0), 0u);
    EXPECT_EQ(stage.target.At(16, 12), 0xFF112233u);
}

// Mesh preparation turns a triangle whose B-C edge is the shortest to
// (B, C, A); faces that are not a triangle list, or indices past the
// vertices, are refused and the mesh stays out of the sets.
TEST(RayRender, MeshPreparation) {
    PolygonStage stage(true, 16, 8);
    SceneMesh mesh({0, 0, 10, 0, 10, 0, 10, 0, 10, 1, 10, 0, 0, 5, 10, 0}, {0, 1, 2, 0, 1, 3}, 0);
    ASSERT_TRUE(e3dPrepareRayMesh(stage.Heap(), &mesh.entry));
    const std::vector<u32>& faces = mesh.Faces();
    EXPECT_EQ((std::vector<u32>{faces[3], faces[4], faces[5]}), (std::vector<u32>{1, 2, 0}));
    EXPECT_EQ((std::vector<u32>{faces[7], faces[8], faces[9]}), (std::vector<u32>{0, 1, 3}));
    SceneMesh bad({0, 0, 10, 0, 1, 0, 10, 0, 0, 1, 10, 0}, {0, 1, 7}, 0);
    EXPECT_FALSE(e3dPrepareRayMesh(stage.Heap(), &bad.entry));
    E3DRenderEntry* list[] = {&bad.entry, &mesh.entry};
    ASSERT_EQ(e3dRenderRayTraced(stage.Get(), stage.Heap(), list, 2, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(stage->shadowSetCount, 1u);
    const auto* packets = static_cast<const E3DSpherePacket*>(stage->shadowSetPackets);
    EXPECT_EQ(packets[0].objects[0], &mesh.entry);
}

}  // namespace
