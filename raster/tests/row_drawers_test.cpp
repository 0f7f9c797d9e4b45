// Drawing set-up and the x87 row drawers, with recording stages in place of
// the span kernels: the span values each row hands them, the scratch depth
// row, the depth-testing copy, fog, the texture and depth planes against
// the exact mapping, and the mesh face drawer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/tests/support/polygon_fixture.h"

namespace {

using raster_test::PixelImage;
using raster_test::PolygonStage;

struct Seen {
    i32 row, left, leftEven, right, endEven;
    i16 aStart[3], aStep[3], bStart[3];
    float u, q;
    std::vector<u32> depth;  // the depth entries leftEven .. endEven + 1
    bool depthIsScratch;
};
std::vector<Seen> seen;
std::vector<i32> edgeRows;

i32 Record(E3DPolygonDevice* d) {
    Seen s{d->lineY,
           d->spanLeft,
           d->spanLeftEven,
           d->spanRight,
           d->spanEndEven,
           {},
           {},
           {},
           d->uvLine[0],
           d->qLine,
           {},
           d->depthRow == d->scratchDepth};
    for (int k = 0; k < 3; ++k) {
        s.aStart[k] = d->colorAStart[k];
        s.aStep[k] = d->colorAStep[k];
        s.bStart[k] = d->colorBStart[k];
    }
    const auto* depth = reinterpret_cast<const u32*>(d->depthRow);
    for (i32 x = d->spanLeftEven; depth != nullptr && x <= std::min(d->spanEndEven + 1, 63); ++x)
        s.depth.push_back(depth[x]);
    seen.push_back(s);
    return 0;
}

// A writer that writes depth 5 over the row's span.
i32 WriteDepth(E3DPolygonDevice* d) {
    auto* depth = reinterpret_cast<u32*>(d->depthRow);
    for (i32 x = d->spanLeft; x <= d->spanRight; ++x)
        depth[x] = 5;
    return 0;
}

i32 RecordEdge(E3DPolygonDevice* d) {
    edgeRows.push_back(d->lineY);
    return 0;
}

E3DSpan Span(i32 left, i32 right, u32 colourLeft = 0, u32 colourRight = 0) {
    E3DSpan s{};
    s.left = left;
    s.right = right;
    s.leftColours[0] = colourLeft;
    s.rightColours[0] = colourRight;
    s.leftColours[1] = colourLeft >> 8;
    return s;
}

void SetRows(PolygonStage& stage, i32 first, const std::vector<E3DSpan>& rows) {
    E3DSpanList* list = stage->imageDevice.edgeTable;
    list->firstRow = first;
    list->lastRow = first + static_cast<i32>(rows.size()) - 1;
    std::memcpy(list->Rows(), rows.data(), rows.size() * sizeof(E3DSpan));
}

void UseStages(PolygonStage& stage, E3DSpanKernel writer = nullptr) {
    stage->entries.texelStage = Record;
    stage->entries.writeStage = writer;
    stage->entries.edgeStage = RecordEdge;
    seen.clear();
    edgeRows.clear();
}

TEST(RowDrawers, SpanValuesOfEachRow) {
    PolygonStage stage(false);
    E3DSurfaceMaterial m{};
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    SetRows(stage, 5,
            {Span(3, 8, 0x00102030u, 0x00405060u), Span(4, 4, 0x00FFFFFFu, 0), Span(9, 8),
             Span(10, 13)});
    stage->uvFirstLine[0] = 1.5f;
    stage->uvStepY[0] = 0.25f;
    stage->qFirstLine = 2;
    stage->qStepY = -1;
    UseStages(stage);
    ASSERT_EQ(e3dDrawSpansX87(stage.Get()), 0);
    ASSERT_EQ(seen.size(), 3u);  // the zero-width row draws nothing
    EXPECT_EQ(edgeRows, (std::vector<i32>{5, 6, 8}));
    const Seen& a = seen[0];
    EXPECT_EQ(a.row, 5);
    EXPECT_EQ(a.leftEven, 2);
    EXPECT_EQ(a.endEven, 8);
    // start = byte x 128; step = ((right - left) x (32768 / 6)) >> 8.
    EXPECT_EQ(a.aStart[0], 0x30 * 128);
    EXPECT_EQ(a.aStep[0], (48 * 5461) >> 8);
    EXPECT_EQ(a.aStep[2], (48 * 5461) >> 8);
    EXPECT_EQ(a.bStart[0], 0x20 * 128);
    EXPECT_FLOAT_EQ(a.u, 1.5f);
    EXPECT_FLOAT_EQ(a.q, 2);
    // One pixel: 32768 / 1, a step of ((0 - 255) x 32768) >> 8.
    EXPECT_EQ(seen[1].aStep[0], static_cast<i16>((-255 * 32768) >> 8));
    EXPECT_EQ(seen[1].leftEven, 4);
    EXPECT_EQ(seen[1].endEven, 4);
    EXPECT_FLOAT_EQ(seen[1].u, 1.75f);
    EXPECT_EQ(seen[2].row, 8);
    EXPECT_EQ(seen[2].endEven, 14);
    EXPECT_FLOAT_EQ(seen[2].u, 2.25f);
    EXPECT_FLOAT_EQ(seen[2].q, -1);
    // Equal ends: step 0.
    SetRows(stage, 0, {Span(2, 2, 0x00808080u, 0x00808080u)});
    UseStages(stage);
    ASSERT_EQ(e3dDrawSpansSimpleX87(stage.Get()), 0);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].aStep[1], 0);
    EXPECT_TRUE(edgeRows.empty());
}

TEST(RowDrawers, ScratchDepthRowIsClearedForEveryRow) {
    PolygonStage stage(false);
    E3DSurfaceMaterial m{};
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    EXPECT_EQ(stage->imageDevice.depthView.pitch, 0);
    EXPECT_EQ(stage->imageDevice.depthView.pixels, stage->scratchDepth);
    EXPECT_EQ(stage->imageDevice.depthView.format, 0x2005u);
    std::memset(stage->scratchDepth, 0x11, 64 * 4);
    SetRows(stage, 2, {Span(3, 6), Span(1, 4), Span(62, 63)});
    UseStages(stage, WriteDepth);
    ASSERT_EQ(e3dDrawSpansX87(stage.Get()), 0);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        EXPECT_TRUE(s.depthIsScratch);
        for (u32 v : s.depth)
            EXPECT_EQ(v, 0x7F000000u) << s.row;
    }
    EXPECT_EQ(seen[0].depth.size(), 6u);  // entries 2 .. 7
}

TEST(RowDrawers, DepthTestingDrawerLeavesTheDepthBufferAlone) {
    PolygonStage stage(false, 64, 48, {32.0f, 24.0f, 100.0f}, true);
    E3DSurfaceMaterial m{};
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    for (i32 x = 0; x < 64; ++x)
        stage.depthImage.At(x, 47) = static_cast<u32>(1000 + x);
    const std::vector<u32> before = stage.depthImage.pixels;
    // The last row up to the last column: the copy stays inside the row.
    SetRows(stage, 46, {Span(10, 20), Span(59, 63)});
    UseStages(stage, WriteDepth);
    ASSERT_EQ(e3dDrawSpansDepthReadOnlyX87(stage.Get()), 0);
    EXPECT_EQ(stage.depthImage.pixels, before);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[1].depthIsScratch);
    ASSERT_EQ(seen[1].depth.size(), 6u);  // columns 58 .. 63
    EXPECT_EQ(seen[1].depth[0], 1058u);
    EXPECT_EQ(seen[1].depth[5], 1063u);
    // With a material that asks for no depth buffer the scratch row serves.
    m.flags = 0x20000;
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    EXPECT_EQ(stage->imageDevice.depthView.pitch, 0);
}

// The generator writes colour 0x00804020 and depth (x + 1) / 64 into each
// pixel of the span buffer; the writer keeps the fogged colours.
std::vector<u32> fogged;
i32 FillFragments(E3DPolygonDevice* d) {
    for (i32 p = 0; p <= (d->spanEndEven - d->spanLeftEven) / 2; ++p)
        for (int j = 0; j < 2; ++j) {
            d->fragmentBuffer[p].colour[j] = 0x00804020u;
            d->fragmentBuffer[p].depth[j] = static_cast<float>(d->spanLeftEven + 2 * p + j) / 64;
        }
    return 0;
}
i32 KeepFragments(E3DPolygonDevice* d) {
    for (i32 p = 0; p <= (d->spanEndEven - d->spanLeftEven) / 2; ++p)
        for (int j = 0; j < 2; ++j)
            fogged.push_back(d->fragmentBuffer[p].colour[j]);
    return 0;
}

TEST(RowDrawers, FoggedDrawerBlendsTowardTheFogColour) {
    PolygonStage stage(false);
    E3DSurfaceMaterial m{};
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    stage->polygonFogDensity = 4096;  // density 16 x 256: f = round(4096 x x / 64) = 64 x
    stage->polygonFogColour[0] = 0xF0;
    stage->polygonFogColour[1] = 0x10;
    stage->polygonFogColour[2] = 0x00;
    SetRows(stage, 0, {Span(0, 5)});
    stage->entries.texelStage = FillFragments;
    stage->entries.writeStage = KeepFragments;
    stage->entries.edgeStage = RecordEdge;
    edgeRows.clear();
    fogged.clear();
    ASSERT_EQ(e3dDrawFoggedSpansX87(stage.Get()), 0);
    EXPECT_TRUE(edgeRows.empty());
    // Four pairs: columns 0 .. 7.
    ASSERT_EQ(fogged.size(), 8u);
    EXPECT_EQ(fogged[0], 0x00804020u);  // f = 0
    for (u32 x = 1; x < 8; ++x) {
        const i32 f = static_cast<i32>(64 * x);
        u32 want = 0;
        const i32 c[3] = {0x20, 0x40, 0x80}, fog[3] = {0xF0, 0x10, 0x00};
        for (int k = 0; k < 3; ++k) {
            const i32 v = f > 255 ? fog[k] : fog[k] + (((c[k] - fog[k]) * ((256 - f) / 2)) >> 7);
            want |= static_cast<u32>(v & 0xFF) << (8 * k);
        }
        EXPECT_EQ(fogged[x], want) << x;
    }
}

TEST(RowDrawers, TexturesMustBe32BitSoftwareTextures) {
    PolygonStage stage(false);
    E3DSurfaceMaterial m{};
    m.blendWord1 = 40;
    m.blendWord2 = 300;
    E3DTexture* wide = e3dCreateTexture(formatRGB, 7, 5, 32, 0);
    E3DTexture* narrow = e3dCreateTexture(formatRGB, 7, 5, 24, 0);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(e3dAttachDrawTargets(stage.Get(), &m, narrow, nullptr), 3);
    EXPECT_EQ(e3dAttachDrawTargets(stage.Get(), &m, wide, narrow), 3);
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, wide, nullptr), 0);
    EXPECT_EQ(stage->textureImage.pixels, wide->pixels);
    EXPECT_EQ(stage->wrapMask[0], wide->widthMask);
    EXPECT_EQ(stage->wrapMask[3], wide->heightMask);
    EXPECT_EQ(stage->clampBias[0], 0xFFFF - 6);
    EXPECT_EQ(stage->clampBias[1], 0xFFFF - 4);
    EXPECT_EQ(stage->texelStride[1], wide->pitch);
    EXPECT_EQ(stage->secondImage.size, 0u);
    EXPECT_EQ(stage->transparency, 40);
    EXPECT_EQ(stage->secondWeight, 0);
    m.blendWord2 = 0x80000000u;  // the most negative weight word
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, wide, nullptr), 0);
    EXPECT_EQ(stage->secondWeight, 0x7FFFFFFF);
    EXPECT_EQ(e3dReleaseTexture(wide), 0);
    EXPECT_EQ(e3dReleaseTexture(narrow), 0);
}

// The texture coordinates of pixel (sx, sy) found exactly: the view ray
// meets the plane through O spanned by Gu and Gv at O + u Gu + v Gv.
void ExactUV(const E3DProjection& p, const double* O, const double* U, const double* V, double sx,
             double sy, double& u, double& v) {
    const double r[3] = {sx - p.centreX, sy - p.centreY, p.scale};
    // Solve t r - u U - v V = O by Cramer's rule.
    auto det = [](const double* a, const double* b, const double* c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    const double mU[3] = {-U[0], -U[1], -U[2]}, mV[3] = {-V[0], -V[1], -V[2]};
    const double D = det(r, mU, mV);
    u = det(r, O, mV) / D;
    v = det(r, mU, O) / D;
}

TEST(RowDrawers, TextureMappingFollowsTheExactMapping) {
    PolygonStage stage(false);
    E3DSpanList* list = stage->imageDevice.edgeTable;
    list->firstRow = 7;
    list->lastRow = 30;
    const E3DProjection& p = stage->projection;
    // A slanted plane, every axis choice.
    const float frames[][12] = {
        {1, -2, 20, 0, 0.5f, 0.1f, 0.3f, 0, -0.2f, 0.7f, 0.4f, 0},
        {0, 0, 10, 0, 0.2f, 0, 1, 0, 0, 0.9f, 0.1f, 0},
        {3, 1, 30, 0, 0, 0.3f, 0.8f, 0, 0.6f, 0, 0.2f, 0},
    };
    for (const auto& f : frames) {
        ASSERT_EQ(e3dSetUpTextureMapping(stage.Get(), f, f + 4, f + 8), 0);
        const double O[3] = {f[0], f[1], f[2]}, U[3] = {f[4], f[5], f[6]},
                     V[3] = {f[8], f[9], f[10]};
        for (double sx : {0.0, 17.0, 63.0})
            for (double sy : {7.0, 20.0, 30.0}) {
                const double rows = sy - 7;
                const double Uv =
                    stage->uvFirstLine[0] + sx * stage->uvStepX[0] + rows * stage->uvStepY[0];
                const double Vv =
                    stage->uvFirstLine[1] + sx * stage->uvStepX[1] + rows * stage->uvStepY[1];
                const double w = stage->qFirstLine + sx * stage->qStepX + rows * stage->qStepY;
                double u, v;
                ExactUV(p, O, U, V, sx, sy, u, v);
                EXPECT_NEAR(Uv * stage->texelScale / w, u, 1e-5 * std::max(1.0, std::fabs(u)));
                EXPECT_NEAR(Vv * stage->texelScale / w, v, 1e-5 * std::max(1.0, std::fabs(v)));
            }
    }
    // Gu parallel to Gv, and a plane too far out, are refused.
    const float parallel[12] = {0, 0, 10, 0, 1, 2, 0, 0, 2, 4, 0, 0};
    EXPECT_EQ(e3dSetUpTextureMapping(stage.Get(), parallel, parallel + 4, parallel + 8), 6);
    const float far[12] = {0, 0, 1e30f, 0, 1e20f, 0, 0, 0, 0, 1e20f, 0, 0};
    EXPECT_EQ(e3dSetUpTextureMapping(stage.Get(), far, far + 4, far + 8), 6);
}

TEST(RowDrawers, DepthPlaneGivesTheDepthOfEachPixel) {
    PolygonStage stage(false);
    E3DSpanList* list = stage->imageDevice.edgeTable;
    list->firstRow = 3;
    list->lastRow = 40;
    // The plane z = 10 + 0.2 x: N = (-0.2, 0, 1) / |.|, d = -10 / |.|.
    const float length = std::sqrt(1.04f);
    const float normal[3] = {-0.2f / length, 0, 1 / length};
    e3dSetUpDepthPlane(stage.Get(), normal, -10 / length);
    const E3DProjection& p = stage->projection;
    for (double sx : {0.0, 40.0})
        for (double sy : {3.0, 33.0}) {
            const double w = stage->qFirstLine + sx * stage->qStepX + (sy - 3) * stage->qStepY;
            const double depth = stage->depthScale / w;
            // The ray (sx - cx, sy - cy, scale) t meets z = 10 + 0.2 x.
            const double t = 10 / (p.scale - 0.2 * (sx - p.centreX));
            EXPECT_NEAR(depth, t * p.scale, 1e-4) << sx << "," << sy;
        }
}

// A mesh entry of one quad (and faces to skip) drawn through the face drawer.
TEST(RowDrawers, MeshFacesAreClippedProjectedAndDrawn) {
    PolygonStage stage(false);
    E3DSurfaceMaterial m{};
    ASSERT_EQ(e3dAttachDrawTargets(stage.Get(), &m, nullptr, nullptr), 0);
    ASSERT_EQ(stage->entries.SetZClipRange(stage.Get(), 2, 100), 0);
    float positions[] = {-1, -1, 10, 0, 1, -1, 10, 0, 1, 1, 10, 0, -1, 1, 1, 0};
    u32 pairs[8] = {};
    const u32 faces[] = {4 * 17, 4, 2, 0, 1,  // too few vertices
                         3,      0, 1, 9,     // an index past the vertices
                         4,      0, 1, 2, 3,  // the quad, one corner behind
                         3,      3, 3, 3};    // degenerate
    E3DRenderEntry entry{};
    entry.kind = kE3DPrimitiveMesh;
    entry.material = &m;
    entry.count = 4;
    entry.positions = positions;
    entry.colourPairs = pairs;
    entry.block3.mesh.faceBlock = faces;
    stage->currentMesh = &entry;
    stage->drawMode = 2;
    UseStages(stage);
    ASSERT_EQ(e3dDrawMeshPolygonsX87(stage.Get()), 0);
    // The quad's top edge lies on y = 14 (a row samples its top edge, so
    // row 15 is the first); its corner behind the near plane is cut, so
    // the rows reach below row 34.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().row, 15);
    EXPECT_GT(seen.back().row, 34);
    for (const Seen& s : seen) {
        EXPECT_GE(s.left, 0);
        EXPECT_LE(s.right, 63);
    }
}

}  // namespace
