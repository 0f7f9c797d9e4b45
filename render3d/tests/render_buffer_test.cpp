/*
 * Checks S3DRenderBuffer, which stores submitted meshes together with the transformation state
 * current at that moment and can later replay them into another render buffer. The tests submit
 * small quads and strips, then either read the stored primitives back through GetMeshInfoAt and
 * GetPrimitive, or replay them into a RecordingBuffer and compare its calls as strings. Calls
 * answer 0 on success and nonzero when they refuse, so setup steps are asserted to be 0 and
 * refusals are compared with their exact code. Order matters throughout: a state set on the stack
 * applies to the meshes added after it, and sorting takes effect per batch when a batch is
 * flushed.
 */
#include "render3d/render_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/system/processor.h"
#include "render3d/material.h"
#include "render3d/tests/support/recording_buffer.h"
#include "render3d/tests/support/refused_entries.h"
#include "render3d/tests/support/test_parameter_context.h"
#include "testing/xorshift_random.h"

namespace ZerovaGL {
namespace {

using testing::RecordingBuffer;

// A material of the given shading flags and base colour.
std::unique_ptr<S3DMaterial> MakeMaterial(u64 flags = 0, u32 mul = 0) {
    // The defaults give a material that the sort test finds in the first class; a nonzero
    // multiplier such as 0xFFFFFF moves it to a later class, so the second argument matters for
    // draw order and not just for colour.
    auto m = std::make_unique<S3DMaterial>();
    S3DSurfaceAttribute a;
    a.flagsShading = flags;
    a.colorBase.rgbMul = mul;
    m->SetSurfaceAttribute(a);
    return m;
}

// Vertices as 16-byte records, the fourth word a marker.
std::vector<float> Vertices(std::initializer_list<std::array<float, 3>> points) {
    // The marker differs per vertex: three points give twelve floats with fourth words 0.5, 1.5
    // and 2.5. A copy that drops, shifts or overwrites the fourth word therefore shows up in a
    // plain comparison.
    std::vector<float> out;
    float marker = 0.5f;
    for (const auto& p : points) {
        out.insert(out.end(), {p[0], p[1], p[2], marker});
        marker += 1;
    }
    return out;
}

// A square at depth z, two triangles over four vertices.
struct Quad {
    // The corners run (x, 0), (x + 1, 0), (x, 1), (x + 1, 1), and the two triangles share the edge
    // from vertex 1 to vertex 2. The centre lies at x + 0.5, so tests that give quads different x
    // values can tell them apart after sorting by sphere[0].
    std::vector<float> positions;
    std::vector<u32> indices = {0, 1, 2, 2, 1, 3};
    explicit Quad(float z, float x = 0)
        : positions(Vertices({{x, 0, z}, {x + 1, 0, z}, {x, 1, z}, {x + 1, 1, z}})) {}
};

// Submits the quad with neither normals nor texture coordinates. The buffer has to take its own
// copy of the arrays: some callers pass a temporary Quad, and the self-reference test replays one
// after the temporary is gone.
NBXError AddQuad(S3DRenderBufferInterface& buffer, S3DMaterial* m, const Quad& q, u32 flags = 0,
                 const S3DColor* colours = nullptr) {
    return buffer.AddIndexedTriangleList(m, flags, 2, 4, q.positions.data(), nullptr, nullptr,
                                         colours, q.indices.data());
}

// Drives the current state through set, add, push, pop and reset. Add composes with what is
// already there, while Set replaces it.
TEST(RenderBufferStack, TransformationsComposeAndComeBack) {
    S3DRenderBuffer buffer;
    S3DMatrix m;
    S3DVector t;
    S3DColor c;
    // Starts at a value other than the expected 0, so the check below proves that the call wrote
    // it.
    u32 tr = 7;
    ASSERT_EQ(buffer.GetMatrixTransformation(&m, &t, &c, &tr), 0);
    EXPECT_EQ(m.m[0][0], 1);
    EXPECT_EQ(c, S3DColor{});
    EXPECT_EQ(tr, 0u);
    // Nothing has been set or pushed yet, so there is no entry to take off and the pop is refused.
    EXPECT_EQ(buffer.PopTransformation(), 1);

    const S3DMatrix twice = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector one = {1, 2, 3};
    // Transparencies run from 0 to 256 and compose as a + b - a * b / 256: 128 with 128 gives 256
    // - 64 = 192. The cases with 300 on either side must come out limited to 256, and adding 0 to
    // 64 leaves it unchanged.
    struct Case {
        u32 stateTransparency, added, expected;
    } cases[] = {{128, 128, 192}, {0, 300, 256}, {300, 0, 256}, {64, 0, 64}};
    for (const Case& k : cases) {
        // Set starts each case afresh; without it the matrix and translation would go on growing
        // from the case before, and the fixed values 4 and 9 below would hold for the first case
        // alone.
        ASSERT_EQ(buffer.SetMatrixTransformation(&twice, &one, nullptr, k.stateTransparency), 0);
        ASSERT_EQ(buffer.AddMatrixTransformation(&twice, &one, nullptr, k.added), 0);
        ASSERT_EQ(buffer.GetMatrixTransformation(&m, &t, nullptr, &tr), 0);
        EXPECT_EQ(tr, k.expected) << k.stateTransparency << " + " << k.added;
        EXPECT_EQ(m.m[1][1], 4);
        EXPECT_EQ(t.z, 3 + 2 * 3);  // t += M t'
    }
    // Set with a colour; Push copies; Pop comes back.
    const S3DColor half = {0x808080, 0x10};
    ASSERT_EQ(buffer.SetMatrixTransformation(&twice, &one, &half, 0), 0);
    ASSERT_EQ(buffer.PushTransformation(), 0);
    ASSERT_EQ(buffer.AddMatrixTransformation(&twice, &one, &half, 0), 0);
    ASSERT_EQ(buffer.GetMatrixTransformation(&m, &t, &c, nullptr), 0);
    EXPECT_EQ(c, half.Composed(half));
    // The Add above changed the pushed copy, so after the pop both the colour and the scale of 2
    // must be those given to Set, not the composed colour and a scale of 4.
    ASSERT_EQ(buffer.PopTransformation(), 0);
    ASSERT_EQ(buffer.GetMatrixTransformation(&m, &t, &c, nullptr), 0);
    EXPECT_EQ(c, half);
    EXPECT_EQ(m.m[2][2], 2);
    // The pop above balanced the push but left the entry that Set had made. Reset removes that one
    // too, which is why the next pop is refused.
    ASSERT_EQ(buffer.ResetTransformation(), 0);
    EXPECT_EQ(buffer.PopTransformation(), 1);
}

// Reads back two meshes of different kinds: an indexed list with texture coordinates and colours,
// and a strip whose colours come from a submit flag.
TEST(RenderBufferMeshes, StoredMeshesReportWhatWasGiven) {
    S3DRenderBuffer buffer;
    auto material = MakeMaterial();
    const Quad quad(5);
    const std::vector<float> uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    const S3DColor colours[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    ASSERT_EQ(buffer.AddIndexedTriangleList(material.get(), 0, 2, 4, quad.positions.data(), nullptr,
                                            uvs.data(), colours, quad.indices.data()),
              0);
    const std::vector<float> strip =
        Vertices({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 4}, {0, 4, 0}});
    ASSERT_EQ(buffer.AddTriangleStrip(material.get(), kSubmitVertexColours, 3, strip.data(),
                                      nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(buffer.GetMeshCount(), 2u);
    EXPECT_FALSE(buffer.IsEmpty());

    // Sized for the larger of the two meshes in each respect: the strip's five vertices need 5 * 4
    // floats and five colours, the quad needs 4 * 2 texture coordinates and 6 indices.
    float positions[20], normals[20], gotUvs[8];
    S3DColor gotColours[5];
    u32 indices[6], sub[6];
    S3DMeshInfo info;
    // The caller lends arrays through these pointers and GetMeshInfoAt fills them. Where the mesh
    // lacks an array, the pointer is set to null instead, so it has to be assigned again before
    // the structure can receive that array from another mesh.
    info.positions = positions;
    info.normals = normals;
    info.uvs = gotUvs;
    info.colours = gotColours;
    info.indices = indices;
    info.subIndices[2] = sub;
    ASSERT_EQ(buffer.GetMeshInfoAt(&info, 0, 100), 0);
    EXPECT_EQ(info.kind, 0u);
    EXPECT_EQ(info.triangleCount, 2u);
    EXPECT_EQ(info.vertexCount, 4u);
    EXPECT_EQ(info.normals, nullptr);  // the mesh has none
    EXPECT_EQ(info.density, 4.0f);
    // Sixteen floats cover four vertices with their fourth words, so the markers are compared as
    // well.
    EXPECT_EQ(std::vector<float>(positions, positions + 16), quad.positions);
    EXPECT_EQ(std::vector<float>(gotUvs, gotUvs + 8), uvs);
    EXPECT_EQ(gotColours[3], colours[3]);
    EXPECT_EQ(std::vector<u32>(indices, indices + 6), quad.indices);
    // No sub list was ever set for this mesh, so sub list 2 answers with the indices of the main
    // list.
    EXPECT_EQ(std::vector<u32>(sub, sub + 6), quad.indices);
    // The sphere of the box: centre (0.5, 0.5, 5), radius to the corner.
    EXPECT_FLOAT_EQ(info.centre[0], 0.5f);
    EXPECT_FLOAT_EQ(info.centre[2], 5.0f);
    // The box is 1 by 1 by 0, so its half extents are 0.5, 0.5 and 0 and the radius is sqrt(0.25 +
    // 0.25).
    EXPECT_FLOAT_EQ(info.radius, std::sqrt(0.5f));

    // A strip of three triangles holds five vertices; flag 0x200 gave it
    // identity colours (and was cleared); it has no index lists.
    S3DMeshInfo stripInfo;
    stripInfo.colours = gotColours;
    stripInfo.indices = indices;
    stripInfo.subIndices[0] = sub;
    ASSERT_EQ(buffer.GetMeshInfoAt(&stripInfo, 1, 2), 0);
    EXPECT_EQ(stripInfo.kind, 1u);
    EXPECT_EQ(stripInfo.vertexCount, 5u);
    EXPECT_EQ(gotColours[1], S3DColor{});
    EXPECT_EQ(stripInfo.indices, nullptr);
    EXPECT_EQ(stripInfo.subIndices[0], nullptr);
    EXPECT_EQ(buffer.GetPrimitive(1)->flags & kSubmitVertexColours, 0u);
    // The strip spans 0 to 2 in x and 0 to 4 in both y and z. The half extents 1, 2 and 2 give
    // sqrt(1 + 4 + 4) = 3.
    EXPECT_FLOAT_EQ(stripInfo.radius, std::sqrt(1 + 4 + 4.0f));

    // Two meshes are stored, so index 2 is the first one past the end. The totals below add the
    // list's 2 triangles and 4 vertices to the strip's 3 and 5.
    EXPECT_EQ(buffer.GetMeshInfoAt(&info, 2, 0), 1);
    EXPECT_EQ(buffer.GetTotalTriangleCount(), 5u);
    EXPECT_EQ(buffer.GetTotalVertexCount(), 9u);
}

// A refused submission must leave the buffer as it was: no mesh stored and no open batch closed.
TEST(RenderBufferMeshes, BadSubmissionsStoreNothing) {
    S3DRenderBuffer buffer;
    auto material = MakeMaterial();
    const Quad quad(1);
    const std::vector<u32> outside = {0, 1, 2, 2, 1, 4};  // 4 of 4 vertices
    // The submissions run while this array is initialised, in the order written, and the loop
    // afterwards just compares the answers. The huge counts aim at 32-bit arithmetic: 0x40000000
    // vertices of 16 bytes make 0x400000000 bytes, whose low word is 0, and 0xFFFFFFFF triangles
    // need two more vertices than that, which wraps to 1. Either would look like a tiny request if
    // the sizes were not checked before use.
    struct Case {
        const char* name;
        NBXError result;
    } cases[] = {
        {"no material", AddQuad(buffer, nullptr, quad)},
        {"index at the vertex count",
         buffer.AddIndexedTriangleList(material.get(), 0, 2, 4, quad.positions.data(), nullptr,
                                       nullptr, nullptr, outside.data())},
        {"triangles without indices",
         buffer.AddIndexedTriangleList(material.get(), 0, 2, 4, quad.positions.data(), nullptr,
                                       nullptr, nullptr, nullptr)},
        {"vertex count beyond any array",
         buffer.AddIndexedTriangleList(material.get(), kSubmitGenerateTangents, 0, 0x40000000,
                                       nullptr, nullptr, nullptr, nullptr, nullptr)},
        {"strip beyond the count", buffer.AddTriangleStrip(material.get(), 0, 0xFFFFFFFF, nullptr,
                                                           nullptr, nullptr, nullptr)},
        {"strip without material",
         buffer.AddTriangleStrip(nullptr, 0, 1, quad.positions.data(), nullptr, nullptr, nullptr)},
        {"reference without source", buffer.AddVertexBuffer(material.get(), 0, nullptr, 0, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, 1) << c.name;
    EXPECT_EQ(buffer.GetMeshCount(), 0u);

    // A refused submission that asks for a flush does not close the batch.
    buffer.SetSorting(true);
    // The nearer quad goes in first. Closing the batch would sort the quad at depth 9 to the front
    // and set its flush flag, so a first primitive with depth 1 and flags 0 shows that the batch
    // is still open. The refused call asks for 0x10000000 vertices, 2^32 bytes, which is just past
    // what 32 bits can hold.
    ASSERT_EQ(AddQuad(buffer, material.get(), Quad(1)), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), Quad(9)), 0);
    EXPECT_EQ(buffer.AddIndexedTriangleList(material.get(), kSubmitFlush, 0, 0x10000000, nullptr,
                                            nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(buffer.GetPrimitive(0)->flags, 0u);
    EXPECT_EQ(buffer.GetPrimitive(0)->sphere[2], 1.0f);
}

// Updates rewrite a stored mesh and must keep its kind, its counts and the set of arrays it has.
// Null arrays mean different things by kind, as the colours show.
TEST(RenderBufferMeshes, UpdatesKeepOrResetColoursAndCheckCounts) {
    S3DRenderBuffer buffer;
    auto material = MakeMaterial();
    const Quad quad(1), moved(2, 10);
    const S3DColor red[4] = {{0xFF0000, 1}, {0xFF0000, 1}, {0xFF0000, 1}, {0xFF0000, 1}};
    ASSERT_EQ(AddQuad(buffer, material.get(), quad, 0, red), 0);
    const std::vector<float> strip = Vertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    ASSERT_EQ(buffer.AddTriangleStrip(material.get(), 0, 1, strip.data(), nullptr, nullptr, red),
              0);

    // A list without colours keeps them; a strip without colours resets.
    ASSERT_EQ(buffer.UpdateIndexedTriangleList(0, 0, 2, 4, moved.positions.data(), nullptr, nullptr,
                                               nullptr, nullptr),
              0);
    ASSERT_EQ(buffer.UpdateTriangleStrip(1, 0, 1, strip.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(buffer.GetPrimitive(0)->colours[2], red[2]);
    EXPECT_EQ(buffer.GetPrimitive(1)->colours[2], S3DColor{});
    // The moved quad starts at x = 10, so the new centre at 10.5 shows that an update with
    // positions also recomputes the sphere.
    EXPECT_FLOAT_EQ(buffer.GetPrimitive(0)->sphere[0], 10.5f);
    EXPECT_EQ(buffer.GetPrimitive(0)->positions[3].w, 3.5f);  // the fourth word rides along

    // The index 4 sits in the first triangle of the second list, so it is caught even when a sub
    // list update reads just one triangle. Valid indices for the quad run from 0 to 3.
    const std::vector<u32> reversed = {3, 2, 1, 0, 1, 2}, outside = {0, 1, 4, 0, 0, 0};
    const float normals[16] = {};
    // The cases run in the order written and build on each other. Sub list 1 shares the main list
    // until the case with one triangle gives it a list of its own. From then on that list's size
    // is its limit, so growing it to two triangles is refused while shrinking it to none is
    // accepted, even with a null array.
    struct Case {
        const char* name;
        NBXError result, expected;
    } cases[] = {
        {"new indices",
         buffer.UpdateIndexedTriangleList(0, 0, 2, 4, nullptr, nullptr, nullptr, nullptr,
                                          reversed.data()),
         0},
        {"index at the vertex count",
         buffer.UpdateIndexedTriangleList(0, 0, 2, 4, nullptr, nullptr, nullptr, nullptr,
                                          outside.data()),
         1},
        {"other vertex count",
         buffer.UpdateIndexedTriangleList(0, 0, 2, 5, nullptr, nullptr, nullptr, nullptr, nullptr),
         1},
        {"normals it lacks",
         buffer.UpdateIndexedTriangleList(0, 0, 2, 4, nullptr, normals, nullptr, nullptr, nullptr),
         1},
        {"a strip as a list",
         buffer.UpdateIndexedTriangleList(1, 0, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
         1},
        {"other strip count",
         buffer.UpdateTriangleStrip(1, 0, 2, nullptr, nullptr, nullptr, nullptr), 1},
        {"past the end", buffer.UpdateTriangleStrip(2, 0, 1, nullptr, nullptr, nullptr, nullptr),
         1},
        {"sub list 4", buffer.UpdateSubIndexedTriangleList(0, 4, 1, reversed.data()), 1},
        {"sub list outside", buffer.UpdateSubIndexedTriangleList(0, 1, 1, outside.data()), 1},
        {"sub list of one", buffer.UpdateSubIndexedTriangleList(0, 1, 1, reversed.data()), 0},
        {"own sub list grows", buffer.UpdateSubIndexedTriangleList(0, 1, 2, reversed.data()), 1},
        {"own sub list shrinks", buffer.UpdateSubIndexedTriangleList(0, 1, 0, nullptr), 0},
        {"density", buffer.SetSubMeshDensity(0, 2.5f), 0},
        {"density past the end", buffer.SetSubMeshDensity(9, 2.5f), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    // The first accepted update left 3 as the first index, and the refused one after it must not
    // have changed that. Sub list 1 now has its own storage with a count of 0, while sub list 2
    // was never set and still reports the main list's 2 triangles.
    const auto* p = buffer.GetPrimitive(0);
    EXPECT_EQ(p->indices[0], 3u);
    EXPECT_EQ(p->subIndices[0], p->indices);  // still the main list
    EXPECT_NE(p->subIndices[1], p->indices);
    EXPECT_EQ(p->subIndexCounts[1], 0u);
    EXPECT_EQ(p->subIndexCounts[2], 2u);
    EXPECT_EQ(p->density, 2.5f);
}

// Compares the stored tangents and binormals with those a separate S3DTangentGenerator makes from
// the same input.
TEST(RenderBufferMeshes, NormalsAndTangentsAreGeneratedOnRequest) {
    S3DRenderBuffer buffer;
    auto material = MakeMaterial();
    const Quad quad(0);
    const std::vector<float> uvs = {0, 0, 1, 0, 0, 1, 1, 1};
    ASSERT_EQ(buffer.AddIndexedTriangleList(
                  material.get(), kSubmitGenerateNormals | kSubmitGenerateTangents, 2, 4,
                  quad.positions.data(), nullptr, uvs.data(), nullptr, quad.indices.data()),
              0);
    const auto* p = buffer.GetPrimitive(0);
    ASSERT_NE(p->normals, nullptr);
    ASSERT_NE(p->tangents, nullptr);
    S3DTangentGenerator expected;
    ASSERT_TRUE(
        expected.FromIndexedList(2, 4, quad.positions.data(), uvs.data(), quad.indices.data()));
    for (u32 i = 0; i < 4; ++i) {
        // The absolute value leaves the sign of the normal open, since that depends on the winding
        // convention. The memcmp calls below compare all 16 bytes of each vector, fourth word
        // included, so the stored arrays have to match the generator bit for bit.
        EXPECT_FLOAT_EQ(std::fabs(p->normals[i].z), 1.0f) << i;  // the quad faces z
        EXPECT_FLOAT_EQ(p->tangents[i].x, 1.0f) << i;            // u runs along x
        EXPECT_EQ(std::memcmp(&p->tangents[i], &expected.Tangents()[i], 16), 0) << i;
        EXPECT_EQ(std::memcmp(&p->binormals[i], &expected.Binormals()[i], 16), 0) << i;
    }
    // An update with new texture coordinates makes them anew.
    const std::vector<float> turned = {0, 1, 0, 0, 1, 1, 1, 0};  // u along y now
    // Positions and indices are null here, so the new tangents have to come from the stored ones
    // together with the new texture coordinates. From vertex 0 to vertex 2 the position moves
    // along y while u goes from 0 to 1, which turns the tangent from x to y.
    ASSERT_EQ(buffer.UpdateIndexedTriangleList(0, 0, 2, 4, nullptr, nullptr, turned.data(), nullptr,
                                               nullptr),
              0);
    EXPECT_FLOAT_EQ(p->tangents[0].y, 1.0f);
    EXPECT_FLOAT_EQ(p->tangents[0].x, 0.0f);
}

// Computes the same bounding sphere with and without the SSE processor flags and demands identical
// bits, then checks the centre against a plain minimum and maximum.
TEST(RenderBufferBoxes, SseAndFoldedBoxesAgree) {
    const u32 saved = vksGetEnabledProcessorType();
    nbx_test::Random random(45);
    auto material = MakeMaterial();
    for (int round = 0; round < 50; ++round) {
        // Counts from 1 to 40 cover a single vertex as well as odd and even numbers, where a loop
        // that handles several vertices at once has leftovers. The fourth words are random too, so
        // one that leaked into the box would show.
        const u32 n = 1 + random.Next() % 40;
        std::vector<float> positions(4 * n);
        for (float& f : positions)
            f = static_cast<float>(static_cast<i32>(random.Next() % 20001) - 10000) / 64.0f;
        float spheres[2][4];
        for (int sse = 0; sse < 2; ++sse) {
            // Restores the saved flags before each pass, because the first pass switches the SSE
            // ones off and the second needs them back.
            vksEnableProcessorType(saved);
            if (!sse)
                vksDisableProcessorType(NBX_CPU_SSE | NBX_CPU_SSE2 | NBX_CPU_SSE3);
            S3DRenderBuffer list;
            // Zero triangles with a null index array is a valid submission; the sphere depends on
            // the vertices alone.
            ASSERT_EQ(list.AddIndexedTriangleList(material.get(), 0, 0, n, positions.data(),
                                                  nullptr, nullptr, nullptr, nullptr),
                      0);
            std::memcpy(spheres[sse], list.GetPrimitive(0)->sphere, 16);
        }
        // The processor flags are shared by the whole process, so they are put back before the
        // round goes on and the other tests run.
        vksEnableProcessorType(saved);
        float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
        for (u32 i = 0; i < n; ++i) {
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(low[k], positions[4 * i + k]);
                high[k] = std::max(high[k], positions[4 * i + k]);
            }
        }
        // Exact equality is sound here: the coordinates are multiples of 1/64 no larger than
        // 156.25, so the sum and its half are represented in a float without rounding.
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(spheres[0][k], (low[k] + high[k]) / 2) << round;
        EXPECT_EQ(std::memcmp(spheres[0], spheres[1], 16), 0) << round;
    }
}

// Submits materials of four sort classes out of order and checks the result twice, first by the
// keys and then by the order in which a replay sends the meshes.
TEST(RenderBufferSort, FlushSortsBatchesByClassThenFartherFirst) {
    auto opaque = MakeMaterial(0, 0);
    auto coloured = MakeMaterial(0, 0xFFFFFF);
    auto noZ = MakeMaterial(no_zbuffer, 0);
    auto noWrite = MakeMaterial(no_write_zbuffer, 0);
    RecordingBuffer target;
    target.materialNames = {{opaque.get(), "opaque"},
                            {coloured.get(), "coloured"},
                            {noZ.get(), "noZ"},
                            {noWrite.get(), "noWrite"}};
    // Mesh i is later placed at x = i, so the x0 in a recorded call names the submission it came
    // from. The two opaque quads are numbers 2 and 4 with depths 2 and 7, so the sorted replay
    // starts with x0=4 and then x0=2.
    struct Submit {
        S3DMaterial* material;
        float z;
    };
    const std::vector<Submit> batch = {{noZ.get(), 1},    {coloured.get(), 1},
                                       {opaque.get(), 2}, {noWrite.get(), 9},
                                       {opaque.get(), 7}, {coloured.get(), 3}};
    // Every run length from one to the whole batch sorts the same way.
    for (size_t length = 1; length <= batch.size(); ++length) {
        for (bool sorting : {false, true}) {
            S3DRenderBuffer buffer;
            buffer.SetSorting(sorting);
            std::vector<Quad> quads;
            for (size_t i = 0; i < length; ++i)
                quads.emplace_back(batch[i].z, static_cast<float>(i));
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ(AddQuad(buffer, batch[i].material, quads[i]), 0);
            ASSERT_EQ(buffer.Flush(), 0);
            // Holds the sort key and the centre's x for each stored mesh. Keys ascend after a
            // flush while the farther mesh of a class comes first, so within a class a greater
            // depth has to give a smaller key.
            std::vector<std::pair<u64, float>> got;
            for (u32 i = 0; i < length; ++i)
                got.push_back({buffer.GetPrimitive(i)->Key(), buffer.GetPrimitive(i)->sphere[0]});
            for (u32 i = 0; i < length; ++i) {
                // Sorted: 0x1 is set and keys ascend; unsorted: the order kept.
                EXPECT_EQ(buffer.GetPrimitive(i)->flags, sorting ? kSubmitFlush : 0u);
                // Equal neighbours are allowed, hence the comparison for less or equal.
                if (sorting && i > 0) {
                    EXPECT_LE(got[i - 1].first, got[i].first) << length << " at " << i;
                }
                if (!sorting) {
                    // Mesh i spans x from i to i + 1, so the centre i + 0.5 in slot i means that
                    // nothing moved.
                    EXPECT_EQ(got[i].second, i + 0.5f);
                }
            }
            // The expected calls name all six meshes, so the replay is checked just for the full
            // batch.
            if (sorting && length == batch.size()) {
                target.calls.clear();
                ASSERT_EQ(buffer.RenderBufferTo(&target, 0, 0, 0, -1), 0);
                const std::vector<std::string> expected = {
                    "Push",
                    "List opaque flags=1 t=2 v=4 x0=4",  // class 1, z 7 before z 2
                    "List opaque flags=1 t=2 v=4 x0=2",
                    "List coloured flags=1 t=2 v=4 x0=5",  // class 3, z 3 before z 1
                    "List coloured flags=1 t=2 v=4 x0=1",
                    "List noWrite flags=1 t=2 v=4 x0=3",
                    "List noZ flags=1 t=2 v=4 x0=0",
                    "Pop"};
                EXPECT_EQ(target.calls, expected);
            }
        }
    }
}

// Sorting works within a batch, so a mesh must never move across a point where a batch was closed.
TEST(RenderBufferSort, FlushFlagClosesABatchAndCameraSetsTheDepthAxis) {
    auto material = MakeMaterial();
    S3DRenderBuffer buffer;
    buffer.SetSorting(true);
    // The depth axis is x: farther along x comes first.
    const S3DMatrix camera = {{{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}};
    buffer.SetCamera(camera, {0, 0, 0});
    // Without a state the depth is the mesh's own z; with one, the camera's.
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector zero = {0, 0, 0};
    ASSERT_EQ(buffer.SetMatrixTransformation(&identity, &zero, nullptr, 0), 0);
    // All quads lie at z = 0 and differ in x alone. Sorting by their own z could not tell them
    // apart, so the order below has to come from the camera's axis.
    const Quad a(0, 1), b(0, 5), c(0, 3);
    ASSERT_EQ(AddQuad(buffer, material.get(), a), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), b), 0);
    // 0x1 flushes the first two and closes a batch behind the third.
    ASSERT_EQ(AddQuad(buffer, material.get(), c, kSubmitFlush), 0);
    const Quad d(0, 0), e(0, 9);
    ASSERT_EQ(AddQuad(buffer, material.get(), d), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), e), 0);
    ASSERT_EQ(buffer.Flush(), 0);
    std::vector<float> order;
    for (u32 i = 0; i < buffer.GetMeshCount(); ++i)
        order.push_back(buffer.GetPrimitive(i)->sphere[0]);
    // The first batch holds centres 1.5 and 5.5 and comes out farther first. The flagged quad at
    // 3.5 stands alone behind it, and the last two sort to 9.5 and 0.5. Had the flagged quad
    // joined the first batch, 3.5 would lie between 5.5 and 1.5; one batch for everything would
    // begin with 9.5.
    EXPECT_EQ(order, (std::vector<float>{5.5f, 1.5f, 3.5f, 9.5f, 0.5f}));
}

// Builds six meshes: 0 a quad without a state, 1 a strip, 2 a quad with the masked material, 3 a
// reference, 4 a quad that gets disabled and 5 a quad added after the reset. The replays below
// pick from these by mask, enable flag and range.
TEST(RenderBufferReplay, StatesTagsAndKindsReachTheTarget) {
    auto opaque = MakeMaterial();
    // The shift binds before the or, so the material has bit 40 and toon_shading set: one flag in
    // the high word and one in the low word for the two mask arguments to match.
    auto skipped = MakeMaterial(u64{1} << 40 | toon_shading);
    S3DRenderBuffer source;  // referenced meshes
    const Quad quad(2);
    ASSERT_EQ(AddQuad(source, opaque.get(), quad), 0);

    S3DRenderBuffer buffer;
    RecordingBuffer target;
    target.materialNames = {{opaque.get(), "opaque"}, {skipped.get(), "skipped"}};
    target.expectedSource = &source;
    const S3DMatrix twice = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector t = {1, 2, 3};
    const S3DColor colour = {0x808080, 0};
    ASSERT_EQ(AddQuad(buffer, opaque.get(), quad), 0);  // no state
    ASSERT_EQ(buffer.SetMatrixTransformation(&twice, &t, &colour, 64), 0);
    // Tag zeta is set first and then again with type 1 and the value 9. The replay must send alpha
    // before zeta, and zeta once with the later type and value.
    const u32 seven = 7, nine[2] = {9, 10};
    ASSERT_EQ(buffer.SetTaggedData(u"zeta", 0, &seven, 1), 0);
    ASSERT_EQ(buffer.SetTaggedData(u"alpha", 1, nine, 2), 0);
    ASSERT_EQ(buffer.SetTaggedData(u"zeta", 1, nine, 1), 0);  // replaces
    EXPECT_EQ(buffer.SetTaggedData(u"bad", 99, nine, 1), 1);  // unknown type
    ASSERT_EQ(buffer.AddTriangleStrip(opaque.get(), 0, 2, quad.positions.data(), nullptr, nullptr,
                                      nullptr),
              0);
    ASSERT_EQ(AddQuad(buffer, skipped.get(), quad), 0);
    ASSERT_EQ(buffer.AddVertexBuffer(opaque.get(), 0, &source, 0, -1), 0);
    ASSERT_EQ(AddQuad(buffer, opaque.get(), quad), 0);
    ASSERT_EQ(buffer.ResetTransformation(), 0);
    ASSERT_EQ(AddQuad(buffer, opaque.get(), quad), 0);  // back in the target's space
    // The range is half open, so 4 to 5 disables mesh 4 alone. Index 6 is past the last mesh and
    // counts as not enabled.
    ASSERT_EQ(buffer.EnableToRenderMesh(4, 5, false), 0);
    EXPECT_FALSE(buffer.IsEnabledToRenderMesh(4));
    EXPECT_TRUE(buffer.IsEnabledToRenderMesh(3));
    EXPECT_FALSE(buffer.IsEnabledToRenderMesh(6));
    EXPECT_EQ(buffer.EnableToRenderMesh(4, 9, true), 1);  // runs past the end
    EXPECT_TRUE(buffer.IsEnabledToRenderMesh(4));
    // An end of -1 means up to the last mesh, which disables 4 and 5. The next enabling call
    // brings 5 back, so mesh 4 is the one left out of the replays.
    ASSERT_EQ(buffer.EnableToRenderMesh(4, -1, false), 0);
    EXPECT_FALSE(buffer.IsEnabledToRenderMesh(5));
    ASSERT_EQ(buffer.EnableToRenderMesh(5, 6, true), 0);

    // Snapshots are shared by primitives of one unchanged state.
    EXPECT_EQ(buffer.GetPrimitive(1)->snapshot, buffer.GetPrimitive(2)->snapshot);
    EXPECT_EQ(buffer.GetPrimitive(0)->snapshot, nullptr);

    // The high mask word leaves out the material with bit 40.
    ASSERT_EQ(buffer.RenderBufferTo(&target, 0, 1u << 8, 0, -1), 0);
    // Translation, transparency, one matrix element and the colour multiplier of the state. The
    // same text is expected before the strip and before the reference, because a replay sends the
    // state and its tags again for each of them although they share one snapshot.
    const std::string set = "Set 1 2 3 64 m00=2 mul=808080";
    const std::vector<std::string> expected = {"Push",
                                               "List opaque flags=0 t=2 v=4 x0=0",
                                               set,
                                               "Tag alpha type=1 count=2 first=9",
                                               "Tag zeta type=1 count=1 first=9",
                                               "Strip opaque flags=0 t=2 x0=0",
                                               set,
                                               "Tag alpha type=1 count=2 first=9",
                                               "Tag zeta type=1 count=1 first=9",
                                               "Buffer opaque flags=0 source=self 0..1",
                                               "Pop",
                                               "Push",
                                               "List opaque flags=0 t=2 v=4 x0=0",
                                               "Pop"};
    EXPECT_EQ(target.calls, expected);
    // The mask's low word against the low flag word; a range; null target.
    target.calls.clear();
    // The range holds mesh 2 alone and the mask excludes it, yet the push and the pop are still
    // sent.
    ASSERT_EQ(buffer.RenderBufferTo(&target, toon_shading, 0, 2, 3), 0);
    EXPECT_EQ(target.calls, (std::vector<std::string>{"Push", "Pop"}));
    target.calls.clear();
    ASSERT_EQ(buffer.RenderBufferTo(&target, 0, 0, 2, 1), 0);  // end below first: to the end
    // Two calls are the outer push and pop. Meshes 2 and 3 each send a state, two tags and
    // themselves, which makes four apiece. Mesh 4 is disabled, and mesh 5 sends a pop, a push and
    // itself to leave the state behind.
    EXPECT_EQ(target.calls.size(), 2u + 4 + 4 + 3);
    // A null target has a code of its own, 3. An error from the target, such as the 5 below, is
    // passed on unchanged.
    EXPECT_EQ(buffer.RenderBufferTo(nullptr, 0, 0, 0, -1), 3);
    target.calls.clear();
    target.answer = 5;
    EXPECT_EQ(buffer.RenderBufferTo(&target, 0, 0, 0, 1), 5);
}

// A replay brackets what it sends with a push and a pop on the target.
// When the target cannot push, the replay answers 1 and sends nothing: the
// target's own transformation is neither overwritten nor popped.
TEST(RenderBufferReplay, ATargetThatCannotPushKeepsItsTransformation) {
    auto material = MakeMaterial();
    const Quad quad(2);
    S3DRenderBuffer buffer;
    const S3DMatrix twice = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    const S3DVector t = {1, 2, 3};
    ASSERT_EQ(buffer.SetMatrixTransformation(&twice, &t, nullptr, 0), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);

    // The target carries a translation of 7 that the buffer's own state, with x = 1, would
    // overwrite if anything were sent before the push had succeeded.
    testing::TestParameterContext target;
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector seven = {7, 0, 0};
    ASSERT_EQ(target.SetMatrixTransformation(&identity, &seven, nullptr, 0), 0);
    for (bool batched : {false, true}) {
        // Refuses new entries for as long as it lives. It is made inside the loop body, so the
        // target works normally again by the time of the pops after the loop.
        testing::RefusedEntries refused;
        S3DRenderBufferInterface* into = target.GetRenderBufferInterface();
        EXPECT_EQ(batched ? buffer.RenderBatchedTo(into, 0, 0, 0, -1)
                          : buffer.RenderBufferTo(into, 0, 0, 0, -1),
                  1)
            << batched;
        S3DMatrix m;
        S3DVector v;
        ASSERT_EQ(target.GetMatrixTransformation(&m, &v, nullptr, nullptr), 0);
        EXPECT_EQ(v.x, 7) << batched;
        EXPECT_EQ(m.m[0][0], 1) << batched;
    }
    // The target holds one entry. Had either failed replay popped without having pushed, the entry
    // would be gone and this first pop would answer 1.
    EXPECT_EQ(target.PopTransformation(), 0);
    EXPECT_EQ(target.PopTransformation(), 1);

    // A primitive without a state brings the target's back with a pop and
    // a push; when that push is refused, the replay stops there.
    class RefusingTarget : public testing::TestParameterContext {
    public:
        // One push is allowed, which the replay spends on its opening bracket. The next one,
        // needed for the primitive without a state, is then refused.
        int pushesLeft = 1;
        int lists = 0;
        NBXError PushTransformation() override {
            return pushesLeft-- > 0 ? TestParameterContext::PushTransformation() : 1;
        }
        NBXError AddIndexedTriangleList(S3DMaterial*, u32, u32, u32, const float*, const float*,
                                        const float*, const S3DColor*, const u32*) override {
            ++lists;
            return 0;
        }
    } refusing;
    // The buffer now gets a second mesh without a state and a third with one, behind the mesh from
    // above. The replay pushes, sends the first mesh, pops to drop its state and fails on the push
    // that should follow. That pop already balances the opening push, so another on the way out
    // would take the target's own entry; the translation of 7 and the single successful pop below
    // rule that out.
    ASSERT_EQ(buffer.ResetTransformation(), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);  // no state
    ASSERT_EQ(buffer.SetMatrixTransformation(&twice, &t, nullptr, 0), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);
    ASSERT_EQ(refusing.SetMatrixTransformation(&identity, &seven, nullptr, 0), 0);
    EXPECT_EQ(buffer.RenderBufferTo(refusing.GetRenderBufferInterface(), 0, 0, 0, -1), 1);
    EXPECT_EQ(refusing.lists, 1) << "only the primitive before the refusal";
    S3DMatrix m;
    S3DVector v;
    ASSERT_EQ(refusing.GetMatrixTransformation(&m, &v, nullptr, nullptr), 0);
    EXPECT_EQ(v.x, 7);
    EXPECT_EQ(m.m[0][0], 1);
    EXPECT_EQ(refusing.PopTransformation(), 0);
    EXPECT_EQ(refusing.PopTransformation(), 1);
}

// A batched replay does not send meshes one by one. It joins neighbours that share material and
// state and sends each run as a reference into the buffer itself, with a half-open range of mesh
// numbers.
TEST(RenderBufferReplay, BatchedReplaySendsRunsOfOneMaterialAndState) {
    auto a = MakeMaterial(), b = MakeMaterial();
    S3DRenderBuffer buffer;
    RecordingBuffer target;
    target.materialNames = {{a.get(), "a"}, {b.get(), "b"}};
    target.expectedSource = &buffer;
    const Quad quad(1);
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector up = {0, 1, 0};
    // Gives meshes 0 and 1 to one material and 2 and 3 to the other. Meshes 4 and 5 follow with
    // that second material, and the new state alone keeps them from joining the run before.
    for (S3DMaterial* m : {a.get(), a.get(), b.get(), b.get()})
        ASSERT_EQ(AddQuad(buffer, m, quad), 0);
    ASSERT_EQ(buffer.SetMatrixTransformation(&identity, &up, nullptr, 0), 0);
    ASSERT_EQ(AddQuad(buffer, b.get(), quad), 0);  // same material, new state
    ASSERT_EQ(AddQuad(buffer, b.get(), quad), 0);
    // The enable flag of a run's first mesh decides for the run. Disabling mesh 2 also drops mesh
    // 3, although it is still enabled, so the expected calls jump from 0..2 to 4..6.
    ASSERT_EQ(buffer.EnableToRenderMesh(2, 3, false), 0);  // the run's first: all of it goes
    ASSERT_EQ(buffer.RenderBatchedTo(&target, 0, 0, 0, -1), 0);
    const std::vector<std::string> expected = {"Push", "Buffer a flags=0 source=self 0..2",
                                               "Set 0 1 0 0 m00=1 mul=FFFFFF",
                                               "Buffer b flags=0 source=self 4..6", "Pop"};
    EXPECT_EQ(target.calls, expected);
}

// The sorted meshes carry the flush flag and take it along in the replay. Each one closes a batch
// in the copy, so the copy, which sorts as well, has nothing left to reorder.
TEST(RenderBufferReplay, AReplayIntoABufferKeepsTheSortedOrder) {
    auto a = MakeMaterial(), coloured = MakeMaterial(0, 0xFFFFFF);
    S3DRenderBuffer buffer, copy;
    buffer.SetSorting(true);
    copy.SetSorting(true);
    const Quad near(1, 0), far(9, 1);
    ASSERT_EQ(AddQuad(buffer, coloured.get(), near), 0);
    ASSERT_EQ(AddQuad(buffer, a.get(), far), 0);
    ASSERT_EQ(AddQuad(buffer, a.get(), near), 0);
    ASSERT_EQ(buffer.Flush(), 0);
    ASSERT_EQ(buffer.RenderBufferTo(&copy, 0, 0, 0, -1), 0);
    ASSERT_EQ(copy.Flush(), 0);
    ASSERT_EQ(copy.GetMeshCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(copy.GetPrimitive(i)->material, buffer.GetPrimitive(i)->material);
        EXPECT_EQ(copy.GetPrimitive(i)->sphere[2], buffer.GetPrimitive(i)->sphere[2]);
    }
}

TEST(RenderBufferReplay, ABufferThatReferencesItselfStopsNesting) {
    // A target that draws references by replaying their source, as the
    // polygon-device contexts do.
    struct ReplayingTarget : RecordingBuffer {
        // Counts how deeply references nest and remembers the deepest level. The replay inside
        // AddVertexBuffer calls the same method again for the reference it meets, so both members
        // span the whole recursion.
        int depth = 0, deepest = 0;
        NBXError last = 0;
        NBXError AddVertexBuffer(S3DMaterial*, u32, S3DVertexBufferInterface* source, u32 first,
                                 i32 end) override {
            // The depth is raised before the nested replay and lowered after it, so it must be
            // back at 0 once the outer call returns.
            deepest = std::max(deepest, ++depth);
            last = source->RenderBufferTo(this, 0, 0, first, end);
            --depth;
            return 0;
        }
    } target;
    auto material = MakeMaterial();
    S3DRenderBuffer buffer;
    ASSERT_EQ(AddQuad(buffer, material.get(), Quad(1)), 0);
    // Meshes 0 and 1: the quad and this reference itself.
    ASSERT_EQ(buffer.AddVertexBuffer(material.get(), 0, &buffer, 0, 2), 0);
    // The outer replay draws the quad and then meets the reference. That makes 32 nested calls,
    // but the outermost replay counts as a level too, so the replay started by the 32nd call draws
    // nothing and the quad is drawn 32 times in all.
    ASSERT_EQ(buffer.RenderBufferTo(&target, 0, 0, 0, -1), 0);
    EXPECT_EQ(target.deepest, 32);
    // The inner calls return first, so this is the answer of the outermost nested replay. Reaching
    // the limit ends the recursion without an error there.
    EXPECT_EQ(target.last, 0);
    EXPECT_EQ(target.depth, 0);
    // Every level drew the quad once before going deeper.
    EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(),
                         std::string("List ? flags=0 t=2 v=4 x0=0")),
              32);
}

TEST(RenderBufferSpheres, TheBufferSphereMergesEveryMesh) {
    auto material = MakeMaterial();
    S3DRenderBuffer buffer;
    // Preset to a wrong value, because an empty buffer has to write a centre of 0 and answer with
    // radius 0.
    float centre[3] = {9, 9, 9};
    EXPECT_EQ(buffer.GetCircumscribedSphere(centre), 0.0);
    EXPECT_EQ(centre[0], 0.0f);
    // Two meshes with one centre: the larger radius.
    const std::vector<float> small = Vertices({{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}});
    const std::vector<float> large = Vertices({{-2, -2, -2}, {2, 2, 2}, {0, 0, 0}});
    ASSERT_EQ(
        buffer.AddTriangleStrip(material.get(), 0, 1, small.data(), nullptr, nullptr, nullptr), 0);
    // The box from -1 to 1 in all three axes has half extents of 1, hence the radius sqrt(3). The
    // larger strip doubles that.
    EXPECT_FLOAT_EQ(static_cast<float>(buffer.GetCircumscribedSphere(centre)), std::sqrt(3.0f));
    ASSERT_EQ(
        buffer.AddTriangleStrip(material.get(), 0, 1, large.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(buffer.GetCircumscribedSphere(centre)), 2 * std::sqrt(3.0f));
    EXPECT_EQ(centre[0], 0.0f);
    // A reference takes the merged sphere of its meshes; the cache follows.
    S3DRenderBuffer referring;
    const std::vector<float> away = Vertices({{9, -1, -1}, {11, 1, 1}, {10, 0, 0}});
    ASSERT_EQ(buffer.AddTriangleStrip(material.get(), 0, 1, away.data(), nullptr, nullptr, nullptr),
              0);
    // The reference covers mesh 1 to the end, that is the large strip at the origin and the one
    // centred at x = 10.
    ASSERT_EQ(referring.AddVertexBuffer(material.get(), 0, &buffer, 1, -1), 0);
    const float* s = referring.GetPrimitive(0)->sphere;
    // Spheres (0, 2 sqrt 3) and (10, sqrt 3) along x: from -2 sqrt 3 to 10 + sqrt 3.
    const double lo = -2 * std::sqrt(3.0), hi = 10 + std::sqrt(3.0);
    // With sqrt(3) about 1.732, the merged sphere reaches from -3.464 to 11.732, which puts its
    // centre near 4.134 and its radius near 7.598.
    EXPECT_NEAR(s[0], (lo + hi) / 2, 1e-5);
    EXPECT_NEAR(s[3], (hi - lo) / 2, 1e-5);
    EXPECT_NEAR(referring.GetCircumscribedSphere(centre), (hi - lo) / 2, 1e-5);
    // Moves mesh 2 from x = 10 back to the origin. All three meshes then share one centre, so the
    // buffer's radius is again that of the largest.
    ASSERT_EQ(buffer.UpdateTriangleStrip(2, 0, 1, small.data(), nullptr, nullptr, nullptr), 0);
    EXPECT_FLOAT_EQ(static_cast<float>(buffer.GetCircumscribedSphere(centre)), 2 * std::sqrt(3.0f));
}

TEST(RenderBufferLife, ClearBufferKeepsTheStackAndDropsTheRest) {
    // Static because a member function of a local class cannot use the automatic variables of the
    // enclosing function.
    static int deleted = 0;
    struct Counted : NBXObject {
        ~Counted() override { ++deleted; }
    };
    auto material = MakeMaterial();
    S3DRenderBuffer buffer;
    const S3DMatrix identity = S3DMatrix::Identity();
    const S3DVector t = {4, 5, 6};
    ASSERT_EQ(buffer.SetMatrixTransformation(&identity, &t, nullptr, 0), 0);
    const u32 one = 1;
    ASSERT_EQ(buffer.SetTaggedData(u"k", 0, &one, 1), 0);
    ASSERT_EQ(buffer.PushTransformation(), 0);
    const Quad quad(1);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);
    // The buffer takes ownership of these objects, and clearing it deletes them; the caller must
    // not delete them as well.
    buffer.AddOwnedObject(new Counted);
    buffer.AddOwnedObject(new Counted);
    ASSERT_EQ(buffer.ClearBuffer(), 0);
    EXPECT_EQ(deleted, 2);
    EXPECT_TRUE(buffer.IsEmpty());
    // The state survives and gives new primitives a fresh snapshot.
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);
    ASSERT_NE(buffer.GetPrimitive(0)->snapshot, nullptr);
    // The snapshot belonged to the cleared contents, but the stack still holds the translation (4,
    // 5, 6) and the tag, so a mesh added after clearing gets both again.
    EXPECT_EQ(buffer.GetPrimitive(0)->snapshot->translation.y, 5);
    ASSERT_EQ(buffer.GetPrimitive(0)->taggedCount, 1u);
    EXPECT_EQ(*static_cast<const u32*>(buffer.GetPrimitive(0)->taggedData[0].values), 1u);
    // Set made one entry and the push a second. Both are still there after the clear, so two pops
    // succeed and the third is refused.
    ASSERT_EQ(buffer.PopTransformation(), 0);
    ASSERT_EQ(buffer.PopTransformation(), 0);
    EXPECT_EQ(buffer.PopTransformation(), 1);

    // The size is rounded up to a multiple of 16 and kept between 256 and kMaxUnitSize: 1000
    // becomes 63 * 16 = 1008, and 1008 stays. Adding 15 to 0xFFFFFFFF in 32 bits would wrap to 14,
    // so the upper limit has to take effect before any such rounding.
    struct Case {
        u32 bytes, expected;
    } sizes[] = {{0, 256},     {100, 256},   {256, 256},
                 {1000, 1008}, {1008, 1008}, {0xFFFFFFFF, S3DRenderBuffer::kMaxUnitSize}};
    for (const Case& c : sizes)
        EXPECT_EQ(buffer.SetBufferUnitSize(c.bytes), c.expected) << c.bytes;
    // A small unit still takes large meshes (in blocks of their own).
    ASSERT_EQ(buffer.SetBufferUnitSize(256), 256u);
    ASSERT_EQ(AddQuad(buffer, material.get(), Quad(3)), 0);
    // The mesh added before the unit size changed is still counted, so a new size does not discard
    // what is stored.
    EXPECT_EQ(buffer.GetMeshCount(), 2u);
}

// Changing a tag after a push must not reach the entry below it, and a stored mesh must keep the
// values it was added with even after the entry is popped.
TEST(RenderBufferLife, PushCopiesTaggedDataDeeply) {
    auto material = MakeMaterial();
    S3DRenderBuffer buffer;
    const u32 one = 1, two = 2;
    ASSERT_EQ(buffer.SetTaggedData(u"k", 0, &one, 1), 0);
    ASSERT_EQ(buffer.PushTransformation(), 0);
    ASSERT_EQ(buffer.SetTaggedData(u"k", 0, &two, 1), 0);
    const Quad quad(1);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);
    ASSERT_EQ(buffer.PopTransformation(), 0);
    ASSERT_EQ(AddQuad(buffer, material.get(), quad), 0);
    // The first mesh was added while the pushed entry held 2, the second after the pop had brought
    // 1 back. If the push shared the value array, the second would read 2 as well.
    EXPECT_EQ(*static_cast<const u32*>(buffer.GetPrimitive(0)->taggedData[0].values), 2u);
    EXPECT_EQ(*static_cast<const u32*>(buffer.GetPrimitive(1)->taggedData[0].values), 1u);
}

TEST(RenderBufferClass, CastsAndRecords) {
    S3DRenderBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "ZerovaGL::S3DRenderBuffer");
    // Walks the class records from the buffer's own through the interfaces to the root object. A
    // cast to each has to give the buffer's own address.
    for (const NBXClassInfo* record :
         {&S3DRenderBuffer::classInfo, &S3DVertexBufferInterface::classInfo,
          &S3DRenderBufferInterface::classInfo, &SSystem::SObject::classInfo,
          &NBXObject::classInfo}) {
        EXPECT_TRUE(buffer.IsKindOf(record)) << record->className;
        EXPECT_EQ(buffer.DynamicCast(record), &buffer) << record->className;
    }
    EXPECT_EQ(buffer.GetRenderBuffer(), &buffer);
}

}  // namespace
}  // namespace ZerovaGL
