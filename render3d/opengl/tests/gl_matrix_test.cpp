#include "render3d/opengl/gl_matrix.h"

#include <gtest/gtest.h>

#include "render3d/opengl/mesh_layout.h"

namespace ZerovaGL {
namespace {

E3DMatrix4 Identity() {
    E3DMatrix4 m;
    m.Clear();
    for (int i = 0; i < 4; ++i)
        m.At(i, i) = 1.0f;
    return m;
}

E3DMatrix4 Counting() {
    E3DMatrix4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i * 3 - 7) * 0.5f;
    return m;
}

void ExpectMatrix(const E3DMatrix4& actual, const float (&expected)[16]) {
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(actual.m[i], expected[i]) << "element (" << i / 4 << ", " << i % 4 << ")";
}

TEST(GLMatrix, OrthographicWindowAndFlip) {
    E3DMatrix4 m;
    MakeOrthographic(m, false, nullptr, 0, 640, 0, 480, -100000, 100000, 0, 0);
    ExpectMatrix(m, {0.003125f, 0, 0, -1, 0, 2.0f / 480, 0, -1, 0, 0, -0.00001f, 0, 0, 0, 0, 1});

    E3DMatrix4 flipped;
    MakeOrthographic(flipped, true, nullptr, 0, 640, 0, 480, -100000, 100000, 0, 0);
    for (int i = 0; i < 16; ++i) {
        const bool yTerm = i == 5 || i == 7;
        EXPECT_EQ(flipped.m[i], yTerm ? -m.m[i] : m.m[i]) << i;
    }
}

TEST(GLMatrix, OrthographicTranslationAndScreenTransform) {
    // The translation moves the window: x = 10 lands where x = 0 did.
    E3DMatrix4 m;
    MakeOrthographic(m, false, nullptr, 0, 640, 0, 480, -1, 1, 10, 20);
    EXPECT_FLOAT_EQ(m.At(0, 0) * -10 + m.At(0, 3), -1.0f + 0.0f);
    EXPECT_FLOAT_EQ(m.At(0, 3), -1.0f + 10 * 0.003125f);
    EXPECT_FLOAT_EQ(m.At(1, 3), -1.0f + 20 * (2.0f / 480));

    // A quarter turn (x, y) -> (y, 640 - x) composes on the right.
    const ZGLScreenTransform turn{0, -1, 1, 0, 0, 640};
    MakeOrthographic(m, false, &turn, 0, 480, 0, 640, -1, 1, 0, 0);
    // Point (x, y) = (640, 0) maps to screen (0, 0): the window's corner (-1, -1).
    const float x = 640, y = 0;
    EXPECT_FLOAT_EQ(m.At(0, 0) * x + m.At(0, 1) * y + m.At(0, 3), -1.0f);
    EXPECT_FLOAT_EQ(m.At(1, 0) * x + m.At(1, 1) * y + m.At(1, 3), -1.0f);
    EXPECT_FLOAT_EQ(m.At(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(m.At(0, 1), 2.0f / 480);
    EXPECT_FLOAT_EQ(m.At(1, 0), -2.0f / 640);
}

TEST(GLMatrix, ScreenPerspective) {
    E3DMatrix4 m;
    // Centre point at the screen centre: no skew.
    MakeScreenPerspective(m, true, nullptr, 300, 200, 500, 640, 480, 1, 1000, 0, 0, 20, 40);
    EXPECT_EQ(m.At(0, 2), 0.0f);
    EXPECT_EQ(m.At(1, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.At(0, 0), 500.0f / 320);
    EXPECT_FLOAT_EQ(m.At(1, 1), -500.0f / 240);
    EXPECT_FLOAT_EQ(m.At(2, 2), 2001.0f / 1999);
    EXPECT_FLOAT_EQ(m.At(2, 3), -4000.0f / 1999);
    EXPECT_EQ(m.At(3, 2), 1.0f);
    EXPECT_EQ(m.At(3, 3), 0.0f);

    // Off centre, linear depth, origin shifted.
    MakeScreenPerspective(m, false, nullptr, 100, 50, 300, 640, 480, 1, 1000, 10, 5, 0, 0);
    EXPECT_FLOAT_EQ(m.At(0, 2), (100.0f - 10 - 320) / 320);
    EXPECT_FLOAT_EQ(m.At(1, 2), -(50.0f - 5 - 240) / 240);
    EXPECT_EQ(m.At(2, 2), 1.0f);
    EXPECT_EQ(m.At(2, 3), -300.0f);

    // Turned screen: the halves exchange, the centre goes through the
    // transform, and the transform's linear part composes on the right.
    const ZGLScreenTransform turn{0, -1, 1, 0, 0, 640};
    MakeScreenPerspective(m, false, &turn, 320, 240, 300, 640, 480, 1, 1000, 0, 0, 0, 0);
    // Centre (320, 240) -> (240, 320), the centre of a 480 x 640 target.
    EXPECT_FLOAT_EQ(m.At(0, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.At(1, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.At(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(m.At(0, 1), 300.0f / 240);
    EXPECT_FLOAT_EQ(m.At(1, 0), 300.0f / 320);
}

TEST(GLMatrix, ProductsAndComposition) {
    const E3DMatrix4 a = Counting();
    E3DMatrix4 m = a;
    MultiplyMatrix(m, Identity());
    ExpectMatrix(m, a.m);
    m = Identity();
    MultiplyMatrix(m, a);
    ExpectMatrix(m, a.m);

    // The row being replaced is read in full first.
    m = a;
    MultiplyMatrix(m, a);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k)
                sum += a.At(r, k) * a.At(k, c);
            EXPECT_FLOAT_EQ(m.At(r, c), sum);
        }
    }

    const S3DMatrix rotation{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    ComposeRotationTranslation(m, rotation, S3DVector{1.5, -2, 3});
    ExpectMatrix(m, {0, -1, 0, 1.5f, 1, 0, 0, -2, 0, 0, 1, 3, 0, 0, 0, 1});
}

TEST(GLMatrix, Differs3x3) {
    E3DMatrix f{};
    E3DMatrix g{};
    f.m[0][3] = 5;  // outside the 3 x 3 part
    EXPECT_FALSE(Differs3x3(f, g));
    for (int i = 0; i < 9; ++i) {
        E3DMatrix h = g;
        h.m[i / 3][i % 3] = 1;
        EXPECT_TRUE(Differs3x3(g, h)) << i;
        S3DMatrix d = S3DMatrix::Identity();
        S3DMatrix e = d;
        e.m[i / 3][i % 3] += 0.25;
        EXPECT_TRUE(Differs3x3(d, e)) << i;
        EXPECT_FALSE(Differs3x3(d, d));
    }
}

TEST(GLMatrix, PrimitiveEntriesGrowAndZero) {
    ZGLMeshLayoutTable table;
    // count, capacity afterwards
    const struct {
        u32 count, capacity;
    } steps[] = {{1, 8}, {8, 8}, {9, 16}, {17, 24}, {25, 40}, {100, 104}, {3, 104}, {157, 160}};
    for (const auto& step : steps) {
        ASSERT_EQ(ResizePrimitiveEntries(table, step.count), 0);
        EXPECT_EQ(table.Length(), step.count);
        EXPECT_EQ(table.Capacity(), step.capacity) << "count " << step.count;
    }
    // Shrink, dirty a record beyond the length, grow again: it comes back zeroed.
    table[0].vertexOffset = 77;
    ASSERT_EQ(ResizePrimitiveEntries(table, 2), 0);
    table[1].morphOffset = 9;
    ASSERT_EQ(ResizePrimitiveEntries(table, 1), 0);
    ASSERT_EQ(ResizePrimitiveEntries(table, 2), 0);
    EXPECT_EQ(table[0].vertexOffset, 77u);
    EXPECT_EQ(table[1].morphOffset, 0u);
}

}  // namespace
}  // namespace ZerovaGL
