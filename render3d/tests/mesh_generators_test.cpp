#include "render3d/mesh_generators.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace ZerovaGL {
namespace {

std::vector<float> Positions(std::initializer_list<std::array<float, 3>> points) {
    std::vector<float> out;
    for (const auto& p : points)
        out.insert(out.end(), {p[0], p[1], p[2], 99.0f});  // fourth word ignored
    return out;
}

TEST(StripIndexList, TriplesAlternateTheirWinding) {
    SSystem::SArray<u32> indices;
    ASSERT_TRUE(S3DStripToIndexList(indices, 3));
    ASSERT_GE(indices.GetLength(), 9u);
    const u32 expected[9] = {0, 1, 2, 1, 3, 2, 2, 3, 4};
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(indices[i], expected[i]) << i;
    // A longer array is kept; the strip's triples overwrite its start.
    ASSERT_TRUE(S3DStripToIndexList(indices, 1));
    EXPECT_GE(indices.GetLength(), 9u);
    EXPECT_EQ(indices[2], 2u);
    EXPECT_FALSE(S3DStripToIndexList(indices, 0xFFFFFFFFu));
}

TEST(NormalGeneration, AveragesUnitFaceNormals) {
    // Two triangles of very different areas sharing vertex 0: the normal of
    // vertex 0 is the plain average of the unit face normals.
    const auto positions = Positions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 100}, {5, 5, 5}});
    const u32 indices[] = {0, 1, 2,   // +z face, area 0.5
                           0, 3, 1,   // +y face... (0,0,100)x(1,0,0) = (0,100,0)
                           4, 4, 4,   // degenerate: adds zero
                           0, 1, 7};  // names a vertex beyond the count: skipped
    SSystem::SArray<S3DVector4F> normals;
    ASSERT_TRUE(S3DNormalGenerator::FromIndexedList(normals, 4, 5, positions.data(), indices));
    ASSERT_EQ(normals.GetLength(), 5u);
    const float h = 1 / std::sqrt(2.0f);
    struct Case {
        u32 vertex;
        float x, y, z;
    } cases[] = {{0, 0, h, h}, {1, 0, h, h}, {2, 0, 0, 1}, {3, 0, 1, 0}, {4, 0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(normals[c.vertex].x, c.x, 1e-6) << c.vertex;
        EXPECT_NEAR(normals[c.vertex].y, c.y, 1e-6) << c.vertex;
        EXPECT_NEAR(normals[c.vertex].z, c.z, 1e-6) << c.vertex;
        EXPECT_EQ(normals[c.vertex].w, 0.0f);
    }
    // The strip form walks the strip's triangles: odd ones are turned so
    // that a flat strip faces one way.
    const auto strip = Positions({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}});
    ASSERT_TRUE(S3DNormalGenerator::FromStrip(normals, 2, strip.data()));
    ASSERT_EQ(normals.GetLength(), 4u);
    for (u32 v = 0; v < 4; ++v)
        EXPECT_NEAR(normals[v].z, -1, 1e-6) << v;
}

TEST(TangentGeneration, DividesByUsesAndDropsMirroredMappings) {
    const auto positions = Positions({{0, 0, 0}, {2, 0, 0}, {0, 3, 0}, {9, 9, 9}, {2, 3, 0}});
    // u along x (0..1 over 2 units), v along y (0..1 over 3 units).
    const float uvs[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 1};
    const u32 indices[] = {0, 1, 2,   // det 1: tangent (2, 0, 0), binormal (0, -3, 0)... see below
                           1, 2, 4};  // mirrored: det -1 adds zero but counts
    S3DTangentGenerator generator;
    ASSERT_TRUE(generator.FromIndexedList(2, 5, positions.data(), uvs, indices));
    const auto& t = generator.Tangents();
    const auto& b = generator.Binormals();
    ASSERT_EQ(t.GetLength(), 5u);
    // Triangle 0: e1 = (2,0,0) du1 1 dv1 0; e2 = (0,3,0) du2 0 dv2 1; det 1.
    // tangent = e1 dv2 - e2 dv1 = (2, 0, 0); binormal = e1 du2 - e2 du1 = (0, -3, 0).
    struct Case {
        u32 vertex;
        float tx, by;
    } cases[] = {{0, 2, -3}, {1, 1, -1.5f}, {2, 1, -1.5f}, {3, 0, 0}, {4, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(t[c.vertex].x, c.tx) << c.vertex;
        EXPECT_FLOAT_EQ(t[c.vertex].y, 0) << c.vertex;
        EXPECT_FLOAT_EQ(b[c.vertex].y, c.by) << c.vertex;
        EXPECT_FLOAT_EQ(b[c.vertex].x, 0) << c.vertex;
    }
    // A second run starts from zero.
    ASSERT_TRUE(generator.FromIndexedList(1, 5, positions.data(), uvs, indices));
    EXPECT_FLOAT_EQ(generator.Tangents()[1].x, 2);
    ASSERT_TRUE(generator.FromStrip(1, positions.data(), uvs));
    EXPECT_EQ(generator.Tangents().GetLength(), 3u);
    EXPECT_FLOAT_EQ(generator.Tangents()[0].x, 2);
}

}  // namespace
}  // namespace ZerovaGL
