/*
 * Lets the mesh shaper submit grids and billboards to a RecordingBuffer, which keeps a text for
 * each call and the arrays passed with it, and compares both with numbers worked out by hand.
 * Corner placement is checked directly through the static functions, without a target. The
 * billboard tests build on that corner order: four corners per item, two triangles per quad, and
 * one draw call as long as neighbouring items share a root image. Return codes and an empty call
 * list stand for requests that must submit nothing.
 */
#include "render3d/mesh_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/object/multi_image.h"
#include "graphics/object/smart_image.h"
#include "render3d/tests/support/recording_buffer.h"

namespace ZerovaGL {
namespace {

using testing::RecordingBuffer;

// An identity camera leaves the quad axes on world x and y, so an expected corner is simply item
// position plus corner offset.
const S3DMatrix kIdentity = S3DMatrix::Identity();
const S3DVector kOrigin = {0, 0, 0};

// The recorded pointer carries no length, so the caller's triangle count decides how much is read;
// a count above what was submitted would run past the array.
std::vector<u32> Indices(const RecordingBuffer& target, u32 triangles) {
    return std::vector<u32>(target.indices, target.indices + 3 * triangles);
}

// Vertices are numbered row by row, columns + 1 to a row. A cell whose first vertex is v gives (v,
// v+1, v+columns+1) and (v+1, v+columns+2, v+columns+1); for 2 x 1 and v = 1 that is 1, 2, 4 and
// 2, 5, 4.
TEST(MeshShaperGrid, IndexTriplesWalkTheRows) {
    struct Case {
        u32 columns, rows;
        std::vector<u32> indices;
    } cases[] = {
        {1, 1, {0, 1, 2, 1, 3, 2}},
        {2, 1, {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4}},
        {1, 2, {0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4}},
    };
    S3DMeshShaper shaper;
    // Six vertices of four floats cover the largest grid here, (2+1) * (1+1). The value 1 is what
    // shows up as x0=1 in the call text.
    const std::vector<float> positions(4 * 6, 1.0f);
    for (const Case& c : cases) {
        RecordingBuffer target;
        ASSERT_EQ(shaper.AddGridMesh(&target, nullptr, c.columns, c.rows, positions.data()), 0);
        ASSERT_EQ(target.calls.size(), 1u);
        const u32 triangles = 2 * c.columns * c.rows;
        EXPECT_EQ(target.calls[0], "List ? flags=0 t=" + std::to_string(triangles) + " v=" +
                                       std::to_string((c.columns + 1) * (c.rows + 1)) + " x0=1");
        EXPECT_EQ(Indices(target, triangles), c.indices) << c.columns << "x" << c.rows;
        // Comparing the pointers, not the contents, pins that the caller's positions are handed on
        // without a copy.
        EXPECT_EQ(target.positions, positions.data());
        EXPECT_EQ(target.uvs, nullptr);
    }
}

// Three outcomes are kept apart: 0 for a grid without cells, 1 for one that is too large, 3 for a
// null target.
TEST(MeshShaperGrid, EmptyAndOversizedGridsSubmitNothing) {
    S3DMeshShaper shaper;
    RecordingBuffer target;
    const float positions[16] = {};
    EXPECT_EQ(shaper.AddGridMesh(&target, nullptr, 0, 5, positions), 0);
    EXPECT_EQ(shaper.AddGridMesh(&target, nullptr, 5, 0, positions), 0);
    // 2 c r triangles past 32 bits, and an index array past what an array
    // holds, are refused before anything is read or allocated.
    EXPECT_EQ(shaper.AddGridMesh(&target, nullptr, 0xFFFFFFFFu, 2, positions), 1);
    // This product is 2^33 triangles, which is 0 when cut to 32 bits; a narrow multiplication
    // would take it for an empty grid and return 0.
    EXPECT_EQ(shaper.AddGridMesh(&target, nullptr, 0x10000, 0x10000, positions), 1);
    EXPECT_EQ(shaper.AddGridMesh(nullptr, nullptr, 1, 1, positions), 3);
    EXPECT_TRUE(target.calls.empty());
}

// A 4 x 2 picture anchored at its centre.
struct Picture {
    // The shape points at the image in the same object, so a copied Picture or shape still refers
    // to the source's image.
    ZGLSmartImage image;
    S3DMeshShaper::Shape shape;
    Picture() {
        // ASSERT macros return from the enclosing function with a void expression, which a
        // constructor does not allow, hence EXPECT.
        EXPECT_EQ(image.CreateImage(4, 2, formatARGB, 32, 0, 1, 0), 0);
        shape.image = &image;
        shape.anchorX = 2;
        shape.anchorY = 1;
    }
};

// Corners come in the order of their index bits: bit 0 picks the right side, bit 1 the larger y.
// The fourth word must be exactly 0, not just near it.
void ExpectCorners(const S3DVector4F* got, const float (*want)[3], const char* what) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(got[i].x, want[i][0], 1e-5) << what << " corner " << i;
        EXPECT_NEAR(got[i].y, want[i][1], 1e-5) << what << " corner " << i;
        EXPECT_NEAR(got[i].z, want[i][2], 1e-5) << what << " corner " << i;
        EXPECT_EQ(got[i].w, 0.0f);
    }
}

TEST(MeshShaperCorners, AnchorScaleAngleAndCameraAxes) {
    Picture p;
    S3DVector4F corners[4];
    ASSERT_TRUE(S3DMeshShaper::ShapeCorners(&p.shape, corners));
    const float plain[4][3] = {{-2, -1, 0}, {2, -1, 0}, {-2, 1, 0}, {2, 1, 0}};
    ExpectCorners(corners, plain, "plain");

    // Scaled first, then turned by 90 degrees: (x, y) -> (-y, x).
    p.shape.scaleX = 2;
    // Unequal scales reveal a wrong order of steps. Corner 1 goes from (2, -1) to (4, -3) by
    // scaling and then to (3, 4) by the turn.
    p.shape.scaleY = 3;
    p.shape.angle = 90;
    ASSERT_TRUE(S3DMeshShaper::ShapeCorners(&p.shape, corners));
    const float turned[4][3] = {{3, -4, 0}, {3, 4, 0}, {-3, -4, 0}, {-3, 4, 0}};
    ExpectCorners(corners, turned, "turned");

    // Facing: x along the camera's first column, y along its second.
    p.shape = Picture().shape;
    // The shape just copied points at the image of a temporary that is already destroyed, so the
    // pointer has to be set back before the shape is used.
    p.shape.image = &p.image;
    // The first column is (0, 1, 0) and the second (0, 0, 1), so corner (-2, -1) lands at (0, -2,
    // -1). Using rows instead of columns would give different corners.
    const S3DMatrix camera = {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
    ASSERT_TRUE(S3DMeshShaper::FacingShapeCorners(&p.shape, corners, &camera));
    const float facing[4][3] = {{0, -2, -1}, {0, 2, -1}, {0, -2, 1}, {0, 2, 1}};
    ExpectCorners(corners, facing, "facing");

    S3DMeshShaper::Shape none;
    EXPECT_FALSE(S3DMeshShaper::ShapeCorners(&none, corners));
}

// Item 1 lies exactly on the camera, where the line from camera to item has no direction. The
// depth offset must then leave the item in place; dividing by the zero distance would give NaN.
TEST(MeshShaperBillboards, QuadsCarryPositionColourAndTexels) {
    Picture p;
    p.shape.depthOffset = 5;
    S3DMeshShaper shaper;
    RecordingBuffer target;
    // Item 0 is 10 in front of the camera; item 1 sits on the camera.
    const float positions[8] = {0, 0, 10, 0, 3, 4, 0, 0};
    const S3DVector camera = {3, 4, 0};
    // One alpha per item goes into the top byte of rgbMul. 300 is limited to 255, while 7 gives
    // 0x07FFFFFF.
    const u32 alphas[2] = {300, 7};
    const float scales[2] = {1, 2};
    ASSERT_EQ(shaper.AddBillboards(&target, &kIdentity, &camera, 0, &p.shape, 2, positions, alphas,
                                   scales, nullptr),
              0);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].substr(0, 20), "List ? flags=0 t=4 v");
    // The second quad repeats the first one's pattern with 4 added to each index.
    EXPECT_EQ(Indices(target, 4), (std::vector<u32>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6}));
    // Item 0 moved 5 further along (camera -> item): from (3, 4, 0) to
    // (0, 0, 10) is length sqrt(125), scaled by (sqrt(125) + 5) / sqrt(125).
    const double f = (std::sqrt(125.0) + 5) / std::sqrt(125.0);
    // This is camera + f * (item - camera) with f about 1.447, which puts the item's centre near
    // (-1.342, -1.789, 14.472).
    const double c0[3] = {3 - 3 * f, 4 - 4 * f, 10 * f};
    const auto* v = reinterpret_cast<const S3DVector4F*>(target.positions);
    const auto* n = reinterpret_cast<const S3DVector4F*>(target.normals);
    const float corner[4][2] = {{-2, -1}, {2, -1}, {-2, 1}, {2, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(v[i].x, c0[0] + corner[i][0], 1e-4) << i;
        EXPECT_NEAR(v[i].y, c0[1] + corner[i][1], 1e-4) << i;
        EXPECT_NEAR(v[i].z, c0[2], 1e-4) << i;
        // Item 1 stays on the camera and is scaled by 2.
        EXPECT_NEAR(v[4 + i].x, 3 + 2 * corner[i][0], 1e-5) << i;
        EXPECT_NEAR(v[4 + i].y, 4 + 2 * corner[i][1], 1e-5) << i;
        EXPECT_NEAR(v[4 + i].z, 0, 1e-5) << i;
        EXPECT_EQ(n[i].z, -1.0f);
        // Texture coordinates are in pixels of the 4 x 2 picture, not in 0..1, and follow the same
        // index bits as the corners.
        EXPECT_EQ(target.uvs[2 * i], i & 1 ? 4.0f : 0.0f);
        EXPECT_EQ(target.uvs[2 * i + 1], i & 2 ? 2.0f : 0.0f);
        EXPECT_EQ(target.colours[i].rgbMul, 0xFFFFFFFFu) << "alpha 300 stored as 255";
        EXPECT_EQ(target.colours[4 + i].rgbMul, 0x07FFFFFFu);
        EXPECT_EQ(target.colours[i].rgbAdd, 0u);
    }
}

// The checks hold for whatever turn the quad has within its own plane, so they pin only its plane,
// size and facing. Direction (1, -2, 3) is not of unit length, and (0, 0, 1) already is the normal
// of the unturned quad.
TEST(MeshShaperBillboards, OrientedQuadsFaceTheirDirection) {
    Picture p;
    S3DMeshShaper shaper;
    struct Case {
        float direction[4];
    } cases[] = {{{1, 0, 0, 0}}, {{0, 1, 0, 0.5f}}, {{1, -2, 3, 1}}, {{0, 0, 1, 0}}};
    for (const Case& c : cases) {
        RecordingBuffer target;
        const float position[4] = {5, 6, 7, 0};
        ASSERT_EQ(shaper.AddBillboards(&target, &kIdentity, &kOrigin, 0, &p.shape, 1, position,
                                       nullptr, nullptr, c.direction),
                  0);
        const auto* v = reinterpret_cast<const S3DVector4F*>(target.positions);
        const double* d = nullptr;
        const double dir[3] = {c.direction[0], c.direction[1], c.direction[2]};
        d = dir;
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        double edgeSum = 0;
        for (int i = 0; i < 4; ++i) {
            const double e[3] = {v[i].x - 5.0, v[i].y - 6.0, v[i].z - 7.0};
            // Every corner lies in the plane through the item across the
            // direction, at its unturned distance.
            EXPECT_NEAR((e[0] * d[0] + e[1] * d[1] + e[2] * d[2]) / length, 0, 1e-5) << i;
            edgeSum += std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        }
        // With the anchor in the centre each corner is sqrt(2*2 + 1*1) from the item, and turning
        // must keep that distance.
        EXPECT_NEAR(edgeSum, 4 * std::sqrt(5.0), 1e-4);
        // The quad's own normal (edge x edge) points along the direction.
        const double a[3] = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
        const double b[3] = {v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
        const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
        // The cross product of the two edges has length 4 * 2 = 8. A quad turned the wrong way
        // round would give -8, so the sign matters as well.
        const double dot = (cross[0] * d[0] + cross[1] * d[1] + cross[2] * d[2]) / length;
        EXPECT_NEAR(dot, 8.0, 1e-4) << "area 4 x 2 along the direction";
    }
}

TEST(MeshShaperBillboards, RefusalsAndEmptyLists) {
    S3DMeshShaper shaper;
    RecordingBuffer target;
    const float position[4] = {};
    S3DMeshShaper::Shape none;
    EXPECT_EQ(shaper.AddBillboards(&target, &kIdentity, &kOrigin, 0, &none, 1, position, nullptr,
                                   nullptr, nullptr),
              1);
    // Cell 0 is a plain index, which leaves the shape without an image as the reason for the
    // refusal.
    const u32 cell = 0;
    EXPECT_EQ(shaper.AddCellBillboards(&target, 0, &kIdentity, &kOrigin, 0, &none, 1, position,
                                       &cell, nullptr, nullptr),
              1);
    Picture p;
    EXPECT_EQ(shaper.AddBillboards(&target, &kIdentity, &kOrigin, 0, &p.shape, 0, position, nullptr,
                                   nullptr, nullptr),
              0);
    // 4n vertices past 32 bits: refused, nothing submitted.
    EXPECT_EQ(shaper.AddBillboards(&target, &kIdentity, &kOrigin, 0, &p.shape, 0x40000000u,
                                   position, nullptr, nullptr, nullptr),
              1);
    // One target serves all the calls above, so a submission by any of them would show here. The
    // large count needs 4 * 0x40000000 = 2^32 vertices, which wraps to 0 in 32 bits.
    EXPECT_TRUE(target.calls.empty());
}

TEST(MeshShaperCells, OneTextureGivesCellRectangles) {
    ZGLMultiImage sheet;
    ASSERT_EQ(sheet.CreateImage(4, 2, formatARGB, 32, ZGLImageObject::bufferFrameStrip, 3, 0), 0);
    Rect cell2;
    ZGLImageObject* root = sheet.GetRootImage(&cell2, 2);
    ASSERT_NE(root, nullptr);
    // All cells lie in one root image, and this is what lets items with different cells go out in
    // a single call.
    ASSERT_EQ(root, sheet.GetRootImage(nullptr, 0));
    Rect cell0;
    (void)sheet.GetRootImage(&cell0, 0);
    // If the two rectangles coincided, the checks below could not tell cell 2 from the fallback to
    // cell 0.
    ASSERT_NE(cell0.y * 1000 + cell0.x, cell2.y * 1000 + cell2.x) << "cells at distinct places";

    S3DMeshShaper::Shape shape;
    shape.image = &sheet;
    S3DMeshShaper shaper;
    RecordingBuffer target;
    const float positions[8] = {};
    const u32 cells[2] = {2, 9};  // 9 is past the count: cell 0
    ASSERT_EQ(shaper.AddCellBillboards(&target, 0, &kIdentity, &kOrigin, 0, &shape, 2, positions,
                                       cells, nullptr, nullptr),
              0);
    ASSERT_EQ(target.calls.size(), 1u);
    EXPECT_EQ(target.calls[0].substr(0, 18), "List ? flags=0 t=4");
    const Rect* want[2] = {&cell2, &cell0};
    for (int k = 0; k < 2; ++k) {
        // A quad takes eight floats, two for each corner. Entries 0 and 1 are the first corner, 6
        // and 7 the opposite one, so together they give the whole rectangle.
        const float* uv = target.uvs + 8 * k;
        EXPECT_EQ(uv[0], want[k]->x) << k;
        EXPECT_EQ(uv[1], want[k]->y) << k;
        EXPECT_EQ(uv[6], want[k]->x + want[k]->w) << k;
        EXPECT_EQ(uv[7], want[k]->y + want[k]->h) << k;
    }
}

TEST(MeshShaperCells, SeparateCellsDrawRunByRun) {
    ZGLMultiImage cells;
    ASSERT_EQ(cells.CreateImage(4, 2, formatARGB, 32, 0, 3, 0), 0);
    Rect r0;
    ZGLImageObject* first = cells.GetRootImage(&r0, 0);
    ASSERT_NE(first, cells.GetRootImage(nullptr, 1)) << "each cell has its own root";

    S3DMeshShaper::Shape shape;
    shape.image = &cells;
    S3DMeshShaper shaper;
    RecordingBuffer target;
    const float positions[16] = {};
    // Runs are formed from neighbours only: 1, 1 then 0 then 1 makes three calls of 4, 2 and 2
    // triangles. The last 1 is not merged with the first two, which keeps the items in their given
    // order.
    const u32 indices[4] = {1, 1, 0, 1};
    ASSERT_EQ(shaper.AddCellBillboards(&target, 0, &kIdentity, &kOrigin, 0, &shape, 4, positions,
                                       indices, nullptr, nullptr),
              0);
    ASSERT_EQ(target.calls.size(), 3u);
    EXPECT_EQ(target.calls[0].substr(0, 18), "List ? flags=0 t=4");
    EXPECT_EQ(target.calls[1].substr(0, 18), "List ? flags=0 t=2");
    EXPECT_EQ(target.calls[2].substr(0, 18), "List ? flags=0 t=2");
}

}  // namespace
}  // namespace ZerovaGL
