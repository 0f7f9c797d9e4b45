// The model buffer's own copy of its meshes: shared and copied vertices,
// triangle orientation, updates, commits, morphing set-up and clearing.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

#include "graphics/object/image_holder.h"
#include "model3d/model/model_buffer.h"
#include "render3d/material.h"

namespace model_buffer_test {
namespace {

using namespace ZerovaGL;
using Vertex = S3DModelBuffer::Vertex;

// Lays the points flat, four floats each with w = 1, which is the stride the buffer reads: {7, 0,
// 0} becomes 7, 0, 0, 1.
std::vector<float> Points(std::initializer_list<std::array<float, 3>> points) {
    std::vector<float> out;
    for (const auto& p : points)
        out.insert(out.end(), {p[0], p[1], p[2], 1.0f});
    return out;
}

// Reduces a vertex array to its x values. The tests give the vertices distinct x values, so one
// list shows which vertices are stored and in what order.
std::vector<float> Xs(const S3DModelBuffer::VertexArray& vertices) {
    std::vector<float> out;
    for (const Vertex& v : vertices)
        out.push_back(v.x);
    return out;
}

// A position pointer that falls on a whole element of the model's own array is recorded as that
// element's index and nothing is copied. Other pointers have their vertices appended, and the mesh
// records where the copy starts.
TEST(ModelBuffer, VerticesInsideTheArraysAreSharedWholeElementsOnly) {
    S3DMaterial material;
    S3DModelBuffer model;
    ASSERT_EQ(0, model.AllocateVertices(6));
    ASSERT_EQ(0, model.AllocateNormals(6));
    // Each x equals its own index, so a copy made by mistake would show up as repeated values at
    // the end of the list.
    for (u32 i = 0; i < 6; ++i) {
        model.GetVertexAt(i)[0] = static_cast<float>(i);
        model.GetNormalAt(i)[2] = 1.0f;
    }
    // An index equal to the count is already out of range and yields null.
    EXPECT_EQ(nullptr, model.GetVertexAt(6));
    const u32 strip[] = {0, 1, 2};
    const std::vector<float> outside = Points({{7, 0, 0}, {8, 0, 0}, {9, 0, 0}});

    // The cases run in order on one model, so the expected arrays build up: the three vertices
    // appended by the outside case are still there in the null case.
    struct Case {
        const char* what;
        // Four floats per vertex, or null for a mesh without positions.
        const float* positions;
        u32 vertices;
        // Expected index of the mesh's first position: 2 for a pointer to element 2, 6 for
        // vertices appended behind the six allocated ones, -1 for no positions.
        i32 first;
        std::vector<float> xs;  // the position array afterwards
    };
    // The first two pointers are taken before the loop starts. Their cases append nothing, so both
    // are used before the outside case makes the array grow. The second one also tests the upper
    // bound, as 3 + 3 ends exactly at the array's size.
    const Case cases[] = {
        {"element 2", model.GetVertexAt(2), 3, 2, {0, 1, 2, 3, 4, 5}},
        {"the last three", model.GetVertexAt(3), 3, 3, {0, 1, 2, 3, 4, 5}},
        {"outside", outside.data(), 3, 6, {0, 1, 2, 3, 4, 5, 7, 8, 9}},
        {"null", nullptr, 3, -1, {0, 1, 2, 3, 4, 5, 7, 8, 9}},
    };
    u32 index = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, c.vertices, c.positions, nullptr,
                                                  nullptr, nullptr, strip))
            << c.what;
        // Meshes are numbered in the order they are added, so the index moves on once per case.
        const S3DModelBuffer::Mesh* mesh = model.GetMesh(index++);
        EXPECT_EQ(c.first, mesh->firstPosition) << c.what;
        // No normals were passed, so the mesh has none, although the model's own normal array is
        // filled.
        EXPECT_EQ(-1, mesh->firstNormal) << c.what;
        EXPECT_EQ(c.xs, Xs(model.GetPositions())) << c.what;
    }

    // A pointer one float into an element is not that element: copied.
    S3DModelBuffer other;
    // Four vertices are needed because the read shifted by one float covers floats 1 to 12, which
    // three vertices (12 floats, the last being number 11) would not hold.
    ASSERT_EQ(0, other.AllocateVertices(4));
    for (u32 i = 0; i < 4; ++i)
        other.GetVertexAt(i)[1] = static_cast<float>(10 + i);
    ASSERT_EQ(0, other.AddTriangleStrip(&material, 0, 1, other.GetVertexAt(0) + 1, nullptr, nullptr,
                                        nullptr));
    // The copy lands behind the four allocated vertices, so it starts at 4 and the array grows to
    // 4 + 3 = 7.
    EXPECT_EQ(4, other.GetMesh(0)->firstPosition);
    ASSERT_EQ(7u, other.GetPositions().size());
    // Reading starts at the source's y, so the old y values 10 and 11 arrive as the x of the
    // copied vertices.
    EXPECT_EQ(10.0f, other.GetPositions()[4].x);
    EXPECT_EQ(11.0f, other.GetPositions()[5].x);
}

// A strip is added by its triangle count, and the vertex count follows from it: 3 triangles take 3
// + 2 = 5 vertices. Every array passed must hold that many entries.
TEST(ModelBuffer, StripsRecordTwoMoreVerticesAndNoIndices) {
    S3DMaterial material;
    S3DModelBuffer model;
    const std::vector<float> positions =
        Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}});
    // Two floats per vertex, so five vertices take ten.
    const std::vector<float> uvs(10, 0.5f);
    const std::vector<S3DColor> colours(5, S3DColor{1, 2});
    // The positions double as normals here, since only their number and place matter. They lie
    // outside the model's arrays and are therefore copied, which puts the first normal at 0.
    ASSERT_EQ(0, model.AddTriangleStrip(&material, 0, 3, positions.data(), positions.data(),
                                        uvs.data(), colours.data()));
    const S3DModelBuffer::Mesh* mesh = model.GetMesh(0);
    EXPECT_EQ(S3DModelBuffer::kindTriangleStrip, mesh->kind);
    EXPECT_EQ(5u, mesh->vertexCount);
    EXPECT_EQ(3u, mesh->polygonCount);
    EXPECT_TRUE(mesh->indices.empty());
    EXPECT_EQ(10u, mesh->uvMap.size());
    EXPECT_EQ(5u, mesh->colorMap.size());
    EXPECT_EQ(0, mesh->firstNormal);
    EXPECT_EQ(1u, model.GetMeshCount());
}

// When a triangle list is added, each face normal is compared with the vertex normals. A triangle
// that faces the other way has its second and third corners swapped, which reverses its winding.
TEST(ModelBuffer, TrianglesFacingAgainstTheirNormalsAreTurned) {
    S3DMaterial material;
    // Counter-clockwise in the x-y plane: the face normal is +z.
    const std::vector<float> positions = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const std::vector<float> up = Points({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
    const std::vector<float> down = Points({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}});
    // With a polygon count of 1 only the first three entries are used. A count of 2 brings in
    // corner 7, which three vertices cannot satisfy.
    const u32 corners[] = {0, 1, 2, 0, 1, 7};  // the second has a corner out of range
    S3DModelBuffer model;
    // Three meshes from the same corners: normals along the face, against it, and none at all.
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, positions.data(), up.data(),
                                              nullptr, nullptr, corners));
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, positions.data(), down.data(),
                                              nullptr, nullptr, corners));
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, positions.data(), nullptr,
                                              nullptr, nullptr, corners));
    // The storage refuses the corner out of range; the model drops the mesh
    // and its vertices too, so both keep the same mesh indices.
    const std::size_t keptPositions = model.GetPositions().size();
    const std::size_t keptNormals = model.GetNormals().size();
    // The failing call brings its own positions and normals, so unchanged array sizes show that
    // the vertices it appended were taken back as well.
    EXPECT_NE(0, model.AddIndexedTriangleList(&material, 0, 2, 3, positions.data(), down.data(),
                                              nullptr, nullptr, corners));
    EXPECT_EQ(3u, model.GetModelMeshCount());
    EXPECT_EQ(3u, model.GetMeshCount());
    EXPECT_EQ(keptPositions, model.GetPositions().size());
    EXPECT_EQ(keptNormals, model.GetNormals().size());
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), model.GetMesh(0)->indices);
    // Edges +x and +y give a face normal of +z, which opposes the -z normals, so 0, 1, 2 is stored
    // as 0, 2, 1.
    EXPECT_EQ((std::vector<u32>{0, 2, 1}), model.GetMesh(1)->indices);
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), model.GetMesh(2)->indices);  // no normals
    // The storage draws the turned triangle.
    S3DMeshInfo info;
    // The caller supplies the room for the indices, here three for the mesh's one triangle, and
    // the call fills it.
    u32 stored[3] = {};
    info.indices = stored;
    ASSERT_EQ(0, model.GetMeshInfoAt(&info, 1, 3));
    EXPECT_EQ(2u, stored[1]);
    EXPECT_EQ(1u, stored[2]);

    // An update keeps the given indices as they are.
    ASSERT_EQ(0, model.UpdateIndexedTriangleList(1, 0, 1, 3, nullptr, nullptr, nullptr, nullptr,
                                                 corners));
    // The mesh still has its downward normals, as the null arrays left them alone, yet the corners
    // stay in the order given. A caller that updates indices has to supply the right winding
    // itself.
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), model.GetMesh(1)->indices);
}

// The model keeps a working copy and a committed copy of its vertices. The pending mark is the
// first element that may differ between them: changes pull it back, commits push it forward.
TEST(ModelBuffer, UpdatesMatchCountsAndFlushCommitsFromThePendingMark) {
    S3DMaterial material;
    S3DModelBuffer model;
    const std::vector<float> first = Points({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    const std::vector<float> second = Points({{4, 0, 0}, {5, 0, 0}, {6, 0, 0}});
    const u32 corners[] = {0, 1, 2};
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, first.data(), first.data(),
                                              nullptr, nullptr, corners));
    // The second mesh has no normals, so the model ends up with six positions but only three
    // normals, and the two marks move independently.
    ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, second.data(), nullptr, nullptr,
                                              nullptr, corners));
    // Adding meshes fills only the working arrays; nothing is committed before the flush.
    EXPECT_TRUE(model.GetCommittedPositions().empty());
    ASSERT_EQ(0, model.Flush());
    EXPECT_EQ(Xs(model.GetPositions()), Xs(model.GetCommittedPositions()));
    EXPECT_EQ(Xs(model.GetNormals()), Xs(model.GetCommittedNormals()));
    // A mark equal to the number of positions means that nothing is pending.
    EXPECT_EQ(6u, model.GetPendingPositionMark());

    // Counts that differ from the mesh's leave the model alone.
    const std::vector<float> moved = Points({{14, 0, 0}, {15, 0, 0}, {16, 0, 0}});
    (void)model.UpdateIndexedTriangleList(1, 0, 1, 2, moved.data(), nullptr, nullptr, nullptr,
                                          nullptr);
    (void)model.UpdateIndexedTriangleList(1, 0, 2, 3, moved.data(), nullptr, nullptr, nullptr,
                                          nullptr);
    (void)model.UpdateIndexedTriangleList(7, 0, 1, 3, moved.data(), nullptr, nullptr, nullptr,
                                          nullptr);
    // The three calls above differ in one point each: two vertices instead of three, two triangles
    // instead of one, and a mesh index that does not exist. Their results are ignored; what counts
    // is that neither the data nor the mark moved.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), Xs(model.GetPositions()));
    EXPECT_EQ(6u, model.GetPendingPositionMark());

    // A null index array is accepted and only the positions are replaced.
    ASSERT_EQ(0, model.UpdateIndexedTriangleList(1, 0, 1, 3, moved.data(), nullptr, nullptr,
                                                 nullptr, nullptr));
    EXPECT_EQ((std::vector<float>{1, 2, 3, 14, 15, 16}), Xs(model.GetPositions()));
    // The second mesh starts at position 3, so the mark falls back from 6 to 3.
    EXPECT_EQ(3u, model.GetPendingPositionMark());
    // The committed copy keeps the old 4, 5, 6 until the next commit.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 4, 5, 6}), Xs(model.GetCommittedPositions()));
    EXPECT_EQ(3u, model.GetPendingNormalMark());  // untouched: normals were all committed

    // A commit inside the pending range moves the mark past it; one past the
    // end does nothing; counts are clipped.
    model.CommitVertices(3, 1);
    EXPECT_EQ(4u, model.GetPendingPositionMark());
    // Only element 3 was committed: 14 has arrived, while 5 and 6 are still the old values.
    EXPECT_EQ((std::vector<float>{1, 2, 3, 14, 5, 6}), Xs(model.GetCommittedPositions()));
    model.CommitVertices(6, 100);
    EXPECT_EQ(4u, model.GetPendingPositionMark());
    // The flush takes the rest from the mark on, elements 4 and 5, and leaves the mark at the end.
    ASSERT_EQ(0, model.Flush());
    EXPECT_EQ(Xs(model.GetPositions()), Xs(model.GetCommittedPositions()));
    EXPECT_EQ(6u, model.GetPendingPositionMark());
}

TEST(ModelBuffer, MorphTargetsAreSetUpFromTheModelsMorphMeshes) {
    S3DMaterial material;
    const std::vector<float> positions = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const u32 corners[] = {0, 1, 2};
    // Builds a one-triangle model with a single morph mesh. The lambda returns nothing because the
    // ASSERT macros leave it with a plain return; a failure in here therefore ends only the
    // lambda, not the test.
    auto build = [&](S3DModelBuffer& model, const char16_t* target, u32 morphVertices) {
        ASSERT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, positions.data(), nullptr,
                                                  nullptr, nullptr, corners));
        // The first name has no morph mesh behind it. Set-up has to get past it and still find the
        // second, at index 1.
        model.GetMesh(0)->morphTargets = {SSystem::SString(u"missing"), SSystem::SString(target)};
        auto* morph = new S3DModelBuffer::MorphMesh;
        // The claimed count is set apart from the three vertices really stored, so the two can
        // disagree.
        morph->vertexCount = morphVertices;
        morph->positions.assign(3, Vertex{100, 100, 100, 1});
        ASSERT_LE(0, model.GetMorphMeshes().SetAs(u"far", morph));
        EXPECT_EQ(1, model.GetMesh(0)->FindMorphTarget(target));
        // Comes last, since the target names and the morph mesh must both be in place before
        // set-up can match them.
        model.SetUpMorphing();
    };
    S3DModelBuffer plain, morphed, broken;
    ASSERT_EQ(0, plain.AddIndexedTriangleList(&material, 0, 1, 3, positions.data(), nullptr,
                                              nullptr, nullptr, corners));
    build(morphed, u"far", 3);
    build(broken, u"far", 4);  // the arrays hold fewer vertices than it claims
    float centre[3];
    // The sphere shows whether a morph target was taken up. The triangle's corners are at most
    // about 1.42 apart, while the morph vertices at (100, 100, 100) lie more than 170 away, so a
    // target that counts makes the radius far larger.
    const double radius = plain.GetCircumscribedSphere(centre);
    EXPECT_GT(morphed.GetCircumscribedSphere(centre), radius * 10);
    // A morph mesh claiming four vertices but holding three is left out, so the radius equals that
    // of the plain model.
    EXPECT_DOUBLE_EQ(radius, broken.GetCircumscribedSphere(centre));
    // Start values that differ from the expected results, so the checks prove that the call wrote
    // all three.
    i32 a = 0, b = 0;
    float blend = 1;
    ASSERT_EQ(0, morphed.GetMorphingApplication(0, &a, &b, &blend));
    EXPECT_EQ(-1, a);
    EXPECT_EQ(-1, b);
    EXPECT_EQ(0.0f, blend);
}

// While a buffer is linked, the model's library and group getters answer with the linked buffer's.
// Clearing must still reach the model's own ones and leave the linked ones alone.
TEST(ModelBuffer, ClearingEmptiesOnlyTheModelsOwnLibraries) {
    S3DModelBuffer shared, model;
    model.SetLinkedBuffer(&shared);
    // Registered through the model, but the entry lands in the shared buffer's library.
    ASSERT_EQ(0, model.GetMaterialLibrary()->Register(u"linked", new S3DMaterial));
    EXPECT_EQ(&shared.GetMeshGroups(), &model.GetMeshGroups());
    EXPECT_EQ(1u, shared.GetMaterialLibrary()->GetEntries().GetLength());

    // Unlinking brings the model's own libraries back, so the entries below go into those.
    model.SetLinkedBuffer(nullptr);
    auto* material = new S3DMaterial;
    ASSERT_EQ(0, model.GetMaterialLibrary()->Register(u"own", material));
    ASSERT_EQ(0, model.GetTextureLibrary()->Register(u"own", new ZGLImage));
    const std::vector<float> positions = Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(0, model.AddTriangleStrip(material, 0, 1, positions.data(), positions.data(), nullptr,
                                        nullptr));
    ASSERT_LE(0, model.GetMeshGroups().SetAs(u"g", new S3DModelBuffer::MeshGroup));
    // Fills the committed arrays too, so that clearing has something to remove there.
    ASSERT_EQ(0, model.Flush());
    // Linked again before clearing, because the getters now lead to the shared libraries and would
    // be the wrong way to find what to empty.
    model.SetLinkedBuffer(&shared);

    ASSERT_EQ(0, model.ClearBuffer());
    // Unlinked once more so the checks below see the model's own libraries rather than the shared
    // ones.
    model.SetLinkedBuffer(nullptr);
    EXPECT_EQ(0u, model.GetModelMeshCount());
    EXPECT_EQ(0u, model.GetMeshCount());
    EXPECT_TRUE(model.GetPositions().empty());
    EXPECT_TRUE(model.GetCommittedNormals().empty());
    EXPECT_EQ(0u, model.GetPendingPositionMark());
    EXPECT_EQ(0u, model.GetMaterialLibrary()->GetEntries().GetLength());
    EXPECT_EQ(0u, model.GetTextureLibrary()->GetEntries().GetLength());
    EXPECT_EQ(0u, model.GetMeshGroups().GetLength());
    // The entry registered through the link has survived the clearing.
    EXPECT_EQ(1u, shared.GetMaterialLibrary()->GetEntries().GetLength());
    EXPECT_STREQ("ZerovaGL::S3DModelBuffer", model.GetClassName());
    EXPECT_TRUE(model.IsKindOf(&S3DVertexBuffer::classInfo));
}

}  // namespace
}  // namespace model_buffer_test
