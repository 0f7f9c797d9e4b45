// The paint parameter record and the 2-D affine that goes with it.
#include <gtest/gtest.h>

#include <cstddef>

#include "graphics/paint/paint_parameter.h"

namespace {

using ZerovaGL::ZGLAffine;
using ZerovaGL::ZGLPaintParameter;

TEST(PaintParameter, NewRecordIsAllZeroInTheScriptStructureOrder) {
    const ZGLPaintParameter p;
    EXPECT_EQ(0u, p.nFlags);
    EXPECT_EQ(0u, p.reserved0);
    EXPECT_EQ(0, p.ptPaint.x);
    EXPECT_EQ(0, p.ptPaint.y);
    EXPECT_EQ(0, p.nTransparency);
    EXPECT_EQ(0.0f, p.zOrder);
    EXPECT_EQ(0u, p.rgbColorParam);
    EXPECT_EQ(0u, p.reserved1);
    EXPECT_EQ(nullptr, p.pAffine);
    EXPECT_EQ(nullptr, p.pVertices);
    EXPECT_EQ(0u, p.countVertex);
    // The fields lie in the order of the script structure, 32-bit words
    // first, then the pointers.
    EXPECT_EQ(0u, offsetof(ZGLPaintParameter, nFlags));
    EXPECT_EQ(8u, offsetof(ZGLPaintParameter, ptPaint));
    EXPECT_EQ(16u, offsetof(ZGLPaintParameter, nTransparency));
    EXPECT_EQ(20u, offsetof(ZGLPaintParameter, zOrder));
    EXPECT_EQ(24u, offsetof(ZGLPaintParameter, rgbColorParam));
    EXPECT_EQ(32u, offsetof(ZGLPaintParameter, pAffine));
}

TEST(PaintAffine, TransformsPairsInTheElementOrder) {
    // a11 = 2, a21 = 3, a12 = 5, a22 = 7, a13 = 11, a23 = 13
    const ZGLAffine affine = {2, 3, 5, 7, 11, 13};
    const float src[6] = {1, 0, 0, 1, 2, -1};
    float dst[6] = {};
    affine.TransformVectors(dst, src, 3);
    const float expected[6] = {13, 16, 16, 20, 10, 12};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], dst[i]) << i;

    // In place, and only count pairs.
    float points[6] = {1, 0, 0, 1, 9, 9};
    affine.TransformVectors(points, points, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], points[i]) << i;
    EXPECT_EQ(9, points[4]);
    EXPECT_EQ(9, points[5]);
}

}  // namespace
