// Mesh and triangle drawing of the parameter context: the triangles, their
// source outlines, the mappings between them and the deferral flags.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "raster/tests/support/recording_painter.h"

namespace {

using raster_test::DrawImageCall;
using raster_test::RecordingPainter;
using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLPaintParameter;

// Expected on each triangle of a mesh except the last, whose missing bits end the batch.
constexpr u32 kDeferred = 0x300;
// Expected on every triangle, from a mesh or drawn alone, on top of the caller's flags.
constexpr u32 kShaped = 0x80;

// Each source vertex of the call maps onto the given destination point.
void ExpectMapsOnto(const DrawImageCall& call, const float* dst) {
    // A failed ASSERT leaves only this helper, not the calling test, but it does so before the
    // loop reads six floats that might not be there.
    ASSERT_TRUE(call.hasAffine);
    ASSERT_EQ(6u, call.vertices.size());
    for (int k = 0; k < 3; ++k) {
        // The point is copied because TransformVectors writes its result over its input here; the
        // recorded call stays unchanged for later checks.
        float p[2] = {call.vertices[2 * k], call.vertices[2 * k + 1]};
        call.affine.TransformVectors(p, p, 1);
        EXPECT_NEAR(dst[2 * k], p[0], 1e-3) << "vertex " << k;
        EXPECT_NEAR(dst[2 * k + 1], p[1], 1e-3) << "vertex " << k;
    }
}

class PaintContextMesh : public ::testing::Test {
protected:
    // The 64 x 32 size matters: without a source mesh or clip, the expected source corners are
    // those of the whole image.
    void SetUp() override { ASSERT_EQ(0, source.CreateImage(64, 32, formatARGB, 32, 0, 1, 0)); }
    ZerovaGL::ZGLSmartImage source;
    RecordingPainter painter;
};

TEST_F(PaintContextMesh, OneCellIsTwoTrianglesAndTheLastEndsTheBatch) {
    // A 1 x 1 mesh: corners (10, 10), (110, 20), (0, 80), (120, 90).
    const float dst[] = {10, 10, 110, 20, 0, 80, 120, 90};
    ZGLPaintParameter param;
    param.nFlags = 0x10;
    param.nTransparency = 77;
    ASSERT_EQ(0, painter.DrawMesh(dst, nullptr, 1, 1, &param, &source, nullptr));
    ASSERT_EQ(2u, painter.images.size());
    const DrawImageCall& first = painter.images[0];
    const DrawImageCall& second = painter.images[1];
    // The caller's 0x10 survives in both calls: the first carries 0x390, the second 0x90.
    EXPECT_EQ(0x10u | kShaped | kDeferred, first.param.nFlags);
    EXPECT_EQ(0x10u | kShaped, second.param.nFlags);
    EXPECT_EQ(77, second.param.nTransparency);
    EXPECT_EQ(&source, first.source);
    EXPECT_FALSE(first.hasClip);
    // Source cells span the whole image: (0,0) (64,0) (0,32), then
    // (64,0) (0,32) (64,32).
    EXPECT_EQ((std::vector<float>{0, 0, 64, 0, 0, 32}), first.vertices);
    // The second triangle reuses the edge from (64, 0) to (0, 32), so the two halves of the cell
    // meet along that diagonal.
    EXPECT_EQ((std::vector<float>{64, 0, 0, 32, 64, 32}), second.vertices);
    const float firstDst[] = {10, 10, 110, 20, 0, 80};
    const float secondDst[] = {110, 20, 0, 80, 120, 90};
    ExpectMapsOnto(first, firstDst);
    ExpectMapsOnto(second, secondDst);
}

TEST_F(PaintContextMesh, SourceMeshAndClip) {
    // 2 x 1 cells; source points taken from the source mesh, the clip
    // handed on to every triangle.
    const float dst[] = {0, 0, 10, 0, 20, 0, 0, 10, 10, 10, 20, 10};
    // Points run row by row, three per row for two cells, in the same order as the destination.
    const float src[] = {1, 1, 5, 1, 9, 1, 1, 7, 5, 7, 9, 7};
    const Rect clip = {1, 1, 8, 6};
    ZGLPaintParameter param;
    ASSERT_EQ(0, painter.DrawMesh(dst, src, 2, 1, &param, &source, &clip));
    ASSERT_EQ(4u, painter.images.size());
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(painter.images[i].hasClip);
        // Two cells give four triangles, and the batch ends only at index 3, not at the end of
        // each cell.
        EXPECT_EQ((i == 3 ? kShaped : kShaped | kDeferred), painter.images[i].param.nFlags) << i;
    }
    // Index 2 is the first triangle of the second cell, built from mesh points 1, 2 and 4.
    EXPECT_EQ((std::vector<float>{5, 1, 9, 1, 5, 7}), painter.images[2].vertices);
    const float cell2[] = {10, 0, 20, 0, 10, 10};
    ExpectMapsOnto(painter.images[2], cell2);
    // Without a source mesh the clip rectangle is spread over the cells.
    painter.images.clear();
    // The clip starts at (1, 1) and is 8 wide and 6 high, so two columns split x at 1, 5 and 9 and
    // the single row spans y 1 to 7. These are the points of the source mesh above, hence the same
    // expected triangle.
    ASSERT_EQ(0, painter.DrawMesh(dst, nullptr, 2, 1, &param, &source, &clip));
    ASSERT_EQ(4u, painter.images.size());
    EXPECT_EQ((std::vector<float>{5, 1, 9, 1, 5, 7}), painter.images[2].vertices);
}

TEST_F(PaintContextMesh, NoSourceDrawsNothing) {
    const float dst[] = {0, 0, 1, 0, 0, 1, 1, 1};
    ZGLPaintParameter param;
    // Result 3 comes with no recorded image call, so nothing was drawn before the missing source
    // was noticed.
    EXPECT_EQ(3, painter.DrawMesh(dst, nullptr, 1, 1, &param, nullptr, nullptr));
    EXPECT_TRUE(painter.images.empty());
}

TEST_F(PaintContextMesh, TriangleDraw) {
    const float dst[] = {5, 5, 25, 5, 5, 45};
    const float src[] = {0, 0, 10, 0, 0, 20};
    ZGLPaintParameter param;
    param.nFlags = 0x88000000;
    param.rgbColorParam = 0x123456;
    ASSERT_EQ(0, painter.DrawImageTriangle(dst, src, &param, &source));
    ASSERT_EQ(1u, painter.images.size());
    const DrawImageCall& call = painter.images[0];
    // A single triangle carries no deferral bits, since nothing follows it in a batch.
    EXPECT_EQ(0x88000000u | kShaped, call.param.nFlags);
    EXPECT_EQ(0x123456u, call.param.rgbColorParam);
    EXPECT_FALSE(call.hasClip);
    EXPECT_EQ(3u, call.param.countVertex);
    ExpectMapsOnto(call, dst);
    // The result is DrawImage's.
    EXPECT_EQ(3, painter.DrawImageTriangle(dst, src, &param, nullptr));
}

TEST(PaintContextTriangleMapping, DegenerateSourceCollapsesWithoutInfinity) {
    // The three points lie on one line: the edges (1, 1) and (2, 2) give a determinant of 1 * 2 -
    // 1 * 2 = 0, so a plain inversion would divide by zero.
    const float line[] = {0, 0, 1, 1, 2, 2};
    const float dst[] = {0, 0, 10, 0, 0, 10};
    const ZGLAffine a = ZerovaGL::ZGLPaintParameterContext::TriangleMapping(line, dst);
    for (float v : {a.a11, a.a21, a.a12, a.a22, a.a13, a.a23})
        EXPECT_TRUE(std::isfinite(v));
    // A proper triangle maps exactly.
    const float src[] = {0, 0, 2, 0, 0, 4};
    const ZGLAffine m = ZerovaGL::ZGLPaintParameterContext::TriangleMapping(src, dst);
    // The source edge of 2 along x becomes 10, a scale of 5; the edge of 4 along y becomes 10, a
    // scale of 2.5. Both edges stay on their axes, so the cross terms are 0.
    EXPECT_FLOAT_EQ(5, m.a11);
    EXPECT_FLOAT_EQ(0, m.a21);
    EXPECT_FLOAT_EQ(0, m.a12);
    EXPECT_FLOAT_EQ(2.5f, m.a22);
}

}  // namespace
