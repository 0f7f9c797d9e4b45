/*
 * Records polygons, image draws, meshes and clears into a buffered context, then checks what was
 * kept by reading the current buffer back or by replaying it. Recorded geometry passes through
 * ReadMesh, which copies a primitive's arrays out of the buffer so a test can compare whole
 * vectors. Replays go to a ReplayTarget, whose log of short strings shows the order of views,
 * clears and triangle lists. A test must fetch the buffer of the view it has selected, because
 * each selected view records into a buffer of its own.
 */
#include "render3d/render_buffered_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/object/smart_image.h"
#include "render3d/no_shade_material.h"
#include "render3d/tests/support/recording_context.h"
#include "render3d/tests/support/refused_entries.h"

namespace ZerovaGL {
namespace {

// Keeps the calls that show the replay's order: views, clears and meshes.
class ReplayTarget : public testing::RecordingContext {
public:
    // Entries stand in call order, and the replay tests compare the whole vector, so an extra or
    // misplaced call fails as surely as a lost one.
    std::vector<std::string> replay;

    // Logs first, then lets the base class handle the selection and give the result.
    NBXError SelectParallaxView(i32 view) override {
        replay.push_back("View " + std::to_string(view));
        return RecordingContext::SelectParallaxView(view);
    }
    // Both numbers are in hex without a prefix, so 0xFF000010 with flags 7 gives "Clear FF000010
    // 7". The longest text is 6 + 8 + 1 + 16 characters and a terminator, 32 in all, which fits
    // the array.
    NBXError FillClearTarget(u32 argb, u64 flags) override {
        char text[48];
        std::snprintf(text, sizeof text, "Clear %X %llX", argb,
                      static_cast<unsigned long long>(flags));
        replay.push_back(text);
        return 0;
    }
    // The triangle count alone identifies a mesh here: a 3-point polygon logs "List 1" and a
    // 4-point one "List 2". Meshes that must be told apart in a replay test need different counts.
    NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32 triangles, u32, const float*,
                                    const float*, const float*, const S3DColor*,
                                    const u32*) override {
        replay.push_back("List " + std::to_string(triangles));
        return 0;
    }
    // Gives success without looking at a stack, so a replay that pops is not stopped by what the
    // double has or has not stored.
    NBXError PopTransformation() override { return 0; }
};

// Plain copies of one primitive: 4 floats a vertex in positions, 2 in uvs, 3 indices a triangle.
// Empty uvs or colours mean the primitive has no such array. The material is a borrowed pointer,
// used for comparing addresses.
struct Mesh {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<S3DColor> colours;
    std::vector<u32> indices;
    S3DMaterial* material = nullptr;
};

// Mesh i of the buffer with every array read back.
Mesh ReadMesh(S3DRenderBuffer* buffer, u32 index) {
    // The first query sets no arrays and serves just to learn the vertex and triangle counts that
    // size the vectors; the second one fills them. The checks are EXPECT_ because ASSERT_ needs a
    // function that returns void.
    S3DMeshInfo probe;
    EXPECT_EQ(buffer->GetMeshInfoAt(&probe, index, 0), 0);
    Mesh mesh;
    mesh.positions.resize(4 * probe.vertexCount);
    mesh.uvs.resize(2 * probe.vertexCount);
    mesh.colours.resize(probe.vertexCount);
    mesh.indices.resize(3 * probe.triangleCount);
    S3DMeshInfo info;
    info.positions = mesh.positions.data();
    info.indices = mesh.indices.data();
    // An optional array is requested only if the primitive has one. Otherwise its vector, already
    // sized above, is emptied, so that absence cannot be mistaken for zeros.
    const S3DRenderBuffer::Primitive* p = buffer->GetPrimitive(index);
    if (p->uvs)
        info.uvs = mesh.uvs.data();
    else
        mesh.uvs.clear();
    if (p->colours)
        info.colours = mesh.colours.data();
    else
        mesh.colours.clear();
    EXPECT_EQ(buffer->GetMeshInfoAt(&info, index, probe.vertexCount), 0);
    mesh.material = p->material;
    return mesh;
}

const float kTriangle[6] = {0, 0, 10, 0, 0, 10};

// The expected mul is 0xFF minus alpha in each channel: alpha 0x80 gives 0x7F, alpha 0 gives 0xFF
// and alpha 0xFF gives 0. The add is the plain colour, but flag 0x80000 or 0x800000 scales it by
// alpha: 0xFF * 0x80 >> 8 = 0x7F, 0x80 becomes 0x40 and 0x40 becomes 0x20. Flag 0x2 picks the
// polygon material, and 0x6 the depth-tested overlay.
TEST(BufferedContextRecording, PolygonColoursMaterialsAndFan) {
    struct Case {
        u32 argb;
        i32 flags;
        u32 mul, add;
        int material;  // 0 overlay, 1 polygon, 2 depth-tested overlay
    } cases[] = {
        {0x80FF8040, 0, 0x7F7F7F, 0xFF8040, 0},
        {0x80FF8040, 0x80000, 0x7F7F7F, 0x7F4020, 0},
        {0x80FF8040, 0x800000, 0x7F7F7F, 0x7F4020, 0},
        {0x00123456, 0x2, 0xFFFFFF, 0x123456, 1},
        {0xFF123456, 0x6, 0, 0x123456, 2},
    };
    for (const Case& c : cases) {
        // A new context for each case keeps the case's polygon at mesh 0.
        S3DRenderBufferedContext context;
        const float pentagon[10] = {0, 0, 4, 0, 5, 3, 2, 5, -1, 3};
        ASSERT_EQ(context.FillPolygon(pentagon, 5, c.argb, 0, c.flags), 0);
        S3DRenderBuffer* buffer = context.GetCurrentBuffer();
        ASSERT_EQ(buffer->GetMeshCount(), 1u);
        const Mesh mesh = ReadMesh(buffer, 0);
        // The order must match the numbers in the material field of the cases.
        const S3DMaterial* materials[3] = {&context.OverlayMaterial(), &context.PolygonMaterial(),
                                           &context.DepthTestedOverlayMaterial()};
        EXPECT_EQ(mesh.material, materials[c.material]) << std::hex << c.argb << " " << c.flags;
        ASSERT_EQ(mesh.colours.size(), 5u);
        for (const S3DColor& colour : mesh.colours) {
            EXPECT_EQ(colour.rgbMul, c.mul) << std::hex << c.argb << " " << c.flags;
            EXPECT_EQ(colour.rgbAdd, c.add) << std::hex << c.argb << " " << c.flags;
        }
        // The polygon is cut as a fan around point 0, so n points give n - 2 triangles: 5 points
        // make 3 triangles and 9 indices.
        EXPECT_EQ(mesh.indices, (std::vector<u32>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
        // With 4 floats a vertex, float 8 starts point 2, which is (5, 3); its third float, z, is
        // 0.
        EXPECT_EQ(mesh.positions[8], 5.0f);
        EXPECT_EQ(mesh.positions[9], 3.0f);
        EXPECT_EQ(mesh.positions[10], 0.0f);
    }
}

// The three materials share the shading bits 0x5000000; the overlay adds 0x20000 and its
// depth-tested form 0x40000. Their base colour is the identity, mul 0xFFFFFF and add 0, so it does
// not alter the colours recorded with the vertices.
TEST(BufferedContextRecording, MaterialsAreThePolygonFamily) {
    S3DRenderBufferedContext context;
    struct Case {
        const S3DMaterial* material;
        u64 shading;
    } cases[] = {{&context.PolygonMaterial(), 0x5000000},
                 {&context.OverlayMaterial(), 0x5020000},
                 {&context.DepthTestedOverlayMaterial(), 0x5040000}};
    for (const Case& c : cases) {
        S3DSurfaceAttribute attribute;
        const_cast<S3DMaterial*>(c.material)->GetSurfaceAttribute(&attribute);
        EXPECT_EQ(attribute.flagsShading, c.shading);
        EXPECT_EQ(attribute.colorBase.rgbMul, 0xFFFFFFu);
        EXPECT_EQ(attribute.colorBase.rgbAdd, 0u);
    }
}

// Result 3 refuses bad arguments: fewer than 3 points, or a null point array even when the count
// is valid. A refused call must leave no partial mesh behind.
TEST(BufferedContextRecording, TooFewPointsRecordNothing) {
    S3DRenderBufferedContext context;
    for (u32 count : {0u, 1u, 2u})
        EXPECT_EQ(context.FillPolygon(kTriangle, count, 0, 0, 0), 3) << count;
    EXPECT_EQ(context.FillPolygon(nullptr, 3, 0, 0, 0), 3);
    EXPECT_TRUE(context.HasNothingRecorded());
}

TEST(BufferedContextRecording, AClearDropsEarlierRecordings) {
    S3DRenderBufferedContext context;
    ASSERT_EQ(context.FillPolygon(kTriangle, 3, 0xFF0000, 0, 0), 0);
    EXPECT_FALSE(context.HasNothingRecorded());
    // The 64-bit flags are stored as two 32-bit halves, low half first: 0x500000004 becomes 4 and
    // 5.
    ASSERT_EQ(context.FillClearTarget(0xFF112233, 0x500000004ull), 0);
    EXPECT_TRUE(context.GetCurrentBuffer()->IsEmpty());
    const auto& record = context.GetViewRecord(-1);
    EXPECT_TRUE(record.clearRequested);
    EXPECT_EQ(record.clearColour, 0xFF112233u);
    EXPECT_EQ(record.clearArguments[0], 4u);
    EXPECT_EQ(record.clearArguments[1], 5u);
    EXPECT_FALSE(context.HasNothingRecorded()) << "a clear alone is something to replay";
    // Dropping the recordings must also drop the pending clear, or the context would still count
    // as having something to replay.
    context.ClearRecorded();
    EXPECT_TRUE(context.HasNothingRecorded());
    EXPECT_FALSE(context.GetViewRecord(-1).clearRequested);
}

// A grid of 2 columns and 1 row takes (2 + 1) * (1 + 1) = 6 points, listed row by row. The first
// cell has corners 0, 1, 3 and 4 and becomes triangles 0, 3, 4 and 0, 4, 1.
TEST(BufferedContextRecording, MeshOfTwoColumnsOneRow) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(8, 4, formatARGB, 32, 0, 1, 0), 0);
    S3DRenderBufferedContext context;
    const float points[12] = {0, 0, 5, 0, 10, 0, 0, 5, 5, 5, 10, 5};
    ZGLPaintParameter param;
    param.nFlags = 0x2;
    // Texture coordinates are in image pixels and spread evenly over the clip: x 2 and width 6
    // over two columns give 2, 5 and 8, while y 1 and height 2 over one row give 1 and 3.
    const Rect clip = {2, 1, 6, 2};
    ASSERT_EQ(context.DrawMesh(points, nullptr, 2, 1, &param, &image, &clip), 0);
    const Mesh mesh = ReadMesh(context.GetCurrentBuffer(), 0);
    EXPECT_EQ(mesh.positions.size(), 6u * 4);
    EXPECT_EQ(mesh.indices, (std::vector<u32>{0, 3, 4, 0, 4, 1, 1, 4, 5, 1, 5, 2}));
    const std::vector<float> uvs = {2, 1, 5, 1, 8, 1, 2, 3, 5, 3, 8, 3};
    EXPECT_EQ(mesh.uvs, uvs);
    EXPECT_EQ(mesh.material, ZGLImageNoShadeMaterialInterface::GetMaterial(&image, nullptr, 0, 0));

    // An empty grid or a missing image is refused with 3, and the mesh count checked at the end
    // shows that none of these calls recorded anything.
    for (auto [columns, rows] : {std::pair{0u, 1u}, std::pair{1u, 0u}})
        EXPECT_EQ(context.DrawMesh(points, nullptr, columns, rows, &param, &image, nullptr), 3);
    EXPECT_EQ(context.DrawMesh(points, nullptr, 1, 1, &param, nullptr, nullptr), 3);
    EXPECT_EQ(context.GetCurrentBuffer()->GetMeshCount(), 1u);
}

TEST(BufferedContextRecording, ImageMaterialsCornersAndColourModes) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(8, 4, formatARGB, 32, 0, 1, 0), 0);
    auto* materials = ZGLImageNoShadeMaterialInterface::GetInterface(&image, nullptr);
    ASSERT_NE(materials, nullptr);
    // Flag 0x4 picks material 2 whether or not 0x2 is set; without 0x4, flag 0x2 picks 0 and its
    // absence 1. The top bit moves the choice up by 6, so 0x80FF0004 gives 2 + 6 = 8, but
    // 0x81000000 stays at 1.
    struct Case {
        u32 flags;
        int material;
    } cases[] = {{0, 1},          {0x2, 0},        {0x4, 2},        {0x6, 2},
                 {0x80000000, 7}, {0x80000002, 6}, {0x80FF0004, 8}, {0x81000000, 1}};
    for (const Case& c : cases) {
        S3DRenderBufferedContext context;
        ZGLPaintParameter param;
        param.nFlags = c.flags;
        ASSERT_EQ(context.DrawImage(&param, &image, nullptr), 0);
        EXPECT_EQ(ReadMesh(context.GetCurrentBuffer(), 0).material,
                  materials->MaterialAt(c.material))
            << std::hex << c.flags;
    }

    S3DRenderBufferedContext context;
    ZGLPaintParameter param;
    // With 0x800000 the colour parameter becomes the add and the mul stays at the identity; with
    // 0x20000 set as well it becomes the mul and the add is 0. The checks mask off the top byte of
    // rgbMul, which is not part of the colour.
    param.nFlags = 0x800000;
    param.rgbColorParam = 0x00405060;
    // The quad starts at the origin and takes only its size from the clip, 3 by 2, while the
    // texture coordinates keep the clip's offset, 2 to 5 and 1 to 3. Corners run top left, bottom
    // left, bottom right, top right.
    const Rect clip = {2, 1, 3, 2};
    ASSERT_EQ(context.DrawImage(&param, &image, &clip), 0);
    param.nFlags = 0x820000;
    ASSERT_EQ(context.DrawImage(&param, &image, nullptr), 0);
    S3DRenderBuffer* buffer = context.GetCurrentBuffer();
    const Mesh clipped = ReadMesh(buffer, 0);
    EXPECT_EQ(clipped.positions,
              (std::vector<float>{0, 0, 0, 0, 0, 2, 0, 0, 3, 2, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(clipped.uvs, (std::vector<float>{2, 1, 2, 3, 5, 3, 5, 1}));
    EXPECT_EQ(clipped.indices, (std::vector<u32>{0, 1, 2, 0, 2, 3}));
    // Each primitive carries its own snapshot of the colour, so the second draw must not change
    // what the first one recorded.
    EXPECT_EQ(buffer->GetPrimitive(0)->snapshot->colour.rgbAdd, 0x405060u);
    EXPECT_EQ(buffer->GetPrimitive(0)->snapshot->colour.rgbMul & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(buffer->GetPrimitive(1)->snapshot->colour.rgbMul & 0xFFFFFF, 0x405060u);
    EXPECT_EQ(buffer->GetPrimitive(1)->snapshot->colour.rgbAdd, 0u);

    // Flag 0x80 draws the parameter's own outline, which needs 3 points.
    const float outline[4] = {0, 0, 1, 1};
    param.nFlags = 0x80;
    param.pVertices = outline;
    param.countVertex = 2;
    // Too short an outline gives 1 here, not the 3 that FillPolygon returns, and records nothing.
    EXPECT_EQ(context.DrawImage(&param, &image, nullptr), 1);
    EXPECT_EQ(buffer->GetMeshCount(), 2u);
}

TEST(BufferedContextViews, SelectionCapacityAndBufferSize) {
    S3DRenderBufferedContext context;
    S3DRenderBuffer* none = context.GetCurrentBuffer();
    ASSERT_NE(none, nullptr);
    // Views run from -1 to 1. A refused selection must leave both the current view and its buffer
    // alone.
    EXPECT_EQ(context.SelectParallaxView(2), 1);
    EXPECT_EQ(context.SelectParallaxView(-2), 1);
    EXPECT_EQ(context.GetCurrentBuffer(), none);
    EXPECT_EQ(context.CurrentParallaxView(), -1);
    ASSERT_EQ(context.SelectParallaxView(1), 0);
    S3DRenderBuffer* right = context.GetCurrentBuffer();
    EXPECT_NE(right, none);
    EXPECT_TRUE(right->IsSorting());
    EXPECT_EQ(context.GetViewRecord(1).buffer, right);
    // View 0 has not been selected yet, so it has no buffer; callers must expect null in a view
    // record.
    EXPECT_EQ(context.GetViewRecord(0).buffer, nullptr);

    ASSERT_EQ(context.SetRenderingBufferSize(10000), 0);
    // The unit size is 48 times the requested number, 10000 * 48 = 480000, and it also reaches a
    // buffer that already exists.
    EXPECT_EQ(right->GetBufferUnitSize(), 480000u);

    // ResetViews keeps view -1 only, and the selected view current.
    context.ResetViews();
    EXPECT_EQ(context.GetViewRecord(0).buffer, nullptr);
    // The buffers are looked up again after the reset; pointers taken before it are not used any
    // more.
    EXPECT_NE(context.GetViewRecord(-1).buffer, nullptr);
    EXPECT_NE(context.GetViewRecord(1).buffer, nullptr);
    EXPECT_EQ(context.GetCurrentBuffer(), context.GetViewRecord(1).buffer);

    S3DRenderingCapacity capacity;
    // A value put in beforehand shows that the query overwrites the entry and does not just fill
    // in the features.
    capacity.values[3] = 77;
    context.GetRenderingCapacity(&capacity);
    EXPECT_EQ(capacity.features, 0x3u);
    EXPECT_EQ(capacity.features2, 0x1u);
    EXPECT_EQ(capacity.values[3], 0u);
}

// The current buffer's stack moves with the context's: a push the context
// cannot make leaves the buffer's stack as it was too.
TEST(BufferedContextViews, ARefusedPushLeavesTheBufferAsItWas) {
    S3DRenderBufferedContext context;
    S3DRenderBuffer* buffer = context.GetCurrentBuffer();
    ASSERT_NE(buffer, nullptr);
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector five = {5, 0, 0};
    ASSERT_EQ(context.SetMatrixTransformation(&identity, &five, nullptr, 0), 0);
    {
        // The refusal must end with this block, before the pop below.
        testing::RefusedEntries refused;
        EXPECT_EQ(context.PushTransformation(), 1);
    }
    // One pop empties both stacks.
    ASSERT_EQ(context.PopTransformation(), 0);
    S3DMatrix m;
    S3DVector t;
    ASSERT_EQ(buffer->GetMatrixTransformation(&m, &t, nullptr, nullptr), 0);
    // Had the buffer pushed on its own, one pop would have left an entry with x still at 5.
    EXPECT_EQ(t.x, 0) << "the buffer's stack is empty as well";
    EXPECT_EQ(context.PopTransformation(), 1);
}

TEST(BufferedContextReplay, MonoReplaysTheClearThenTheBuffer) {
    S3DRenderBufferedContext context;
    ASSERT_EQ(context.FillPolygon(kTriangle, 3, 0, 0, 0x100), 0);  // dropped by the clear
    ASSERT_EQ(context.FillClearTarget(0xFF000010, 7), 0);
    const float quad[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    ASSERT_EQ(context.FillPolygon(quad, 4, 0, 0, 0), 0);
    // A "List 1" in the log would mean that the triangle recorded before the clear had survived.
    ReplayTarget target;
    ASSERT_EQ(context.ReplayRecorded(&target), 0);
    EXPECT_EQ(target.replay, (std::vector<std::string>{"View -1", "Clear FF000010 7", "List 2"}));
}

TEST(BufferedContextReplay, StereoDrawsViewMinusOneOncePerEye) {
    S3DRenderBufferedContext context;
    context.SetParallax(3, 1, 0);
    ASSERT_EQ(context.FillClearTarget(0xFF000001, 0), 0);
    ASSERT_EQ(context.FillPolygon(kTriangle, 3, 0, 0, 0), 0);
    // From here on recording goes to view 0's own buffer, so the quad may appear for that eye
    // only, while the clear and triangle of view -1 appear for both.
    ASSERT_EQ(context.SelectParallaxView(0), 0);
    const float quad[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    ASSERT_EQ(context.FillPolygon(quad, 4, 0, 0, 0), 0);
    ReplayTarget target;
    // Gives the target a view and a camera position of its own, which the replay must put back;
    // the last "View 1" in the log is that restoring call.
    target.parallaxView = 1;
    target.position = {7, 8, 9};
    ASSERT_EQ(context.ReplayRecorded(&target), 0);
    EXPECT_EQ(target.replay,
              (std::vector<std::string>{"View 0", "Clear FF000001 0", "List 1", "List 2", "View 1",
                                        "Clear FF000001 0", "List 1", "View 1"}));
    EXPECT_EQ(target.position.x, 7);
    EXPECT_EQ(target.position.z, 9);
}

}  // namespace
}  // namespace ZerovaGL
