/*
 * Exercises a vertex buffer that passes its work on to a storage object behind it. Small meshes go
 * in through the buffer, and the checks read back counts, the primitives stored, the objects
 * deleted or the sphere handed to a context. Other tests create storages by type number through a
 * process-wide maker hook, or run the buffer with no storage at all. The hook outlives a single
 * test, so the test that installs it also removes it.
 */
#include "render3d/vertex_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "render3d/material.h"
#include "render3d/render_buffer.h"
#include "render3d/render_context.h"
#include "render3d/tests/support/recording_context.h"

namespace ZerovaGL {
namespace {

using testing::RecordingContext;

// Four floats per vertex, x y z and a fourth left at 0. The points span 2 in x, 4 in y and nothing
// in z, which the sphere test relies on; AddList uses just the first three.
const std::vector<float> kStrip = {0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0,
                                   2, 2, 0, 0, 0, 4, 0, 0, 2, 4, 0, 0};  // 6 vertices

// A list of `triangles` triangles over three vertices.
NBXError AddList(S3DVertexBufferInterface& buffer, S3DMaterial* m, u32 triangles) {
    // Every index is 1, so the triangles have no area. Only the number of them matters to these
    // tests: 12 triangles pass 36 indices.
    const std::vector<u32> indices(3 * triangles, 1);
    return buffer.AddIndexedTriangleList(m, 0, triangles, 3, kStrip.data(), nullptr, nullptr,
                                         nullptr, indices.data());
}

// Makes deletion observable by raising a counter that it holds by reference, so the counter has to
// outlive whatever owns the object.
struct Counted : NBXObject {
    explicit Counted(int& deleted) : deleted(deleted) {}
    ~Counted() override { ++deleted; }
    int& deleted;
};

TEST(VertexBuffer, TotalsCountEveryMesh) {
    S3DMaterial material;
    S3DVertexBuffer buffer;
    EXPECT_EQ(buffer.GetTotalTriangleCount(), 0u);
    ASSERT_EQ(AddList(buffer, &material, 12), 0);
    ASSERT_EQ(buffer.AddTriangleStrip(&material, 0, 4, kStrip.data(), nullptr, nullptr, nullptr),
              0);
    // A reference answers no mesh information and adds nothing.
    ASSERT_EQ(buffer.AddVertexBuffer(&material, 0, &buffer, 0, 1), 0);
    EXPECT_EQ(buffer.GetMeshCount(), 3u);
    // 12 from the list and 4 from the strip. The strip's 4 triangles need 4 + 2 = 6 vertices,
    // beside the list's 3. The reference counts as a third mesh but leaves both totals alone.
    EXPECT_EQ(buffer.GetTotalTriangleCount(), 16u);
    EXPECT_EQ(buffer.GetTotalVertexCount(), 3u + 6);
    S3DMeshInfo info;
    // Meshes are numbered in the order they were added, so index 1 is the strip.
    ASSERT_EQ(buffer.GetMeshInfoAt(&info, 1, 0), 0);
    EXPECT_EQ(info.kind, 1u);
}

TEST(VertexBuffer, ReferencesNameTheStorage) {
    S3DMaterial material;
    S3DVertexBuffer source, front, back;
    ASSERT_EQ(AddList(source, &material, 2), 0);
    // Through the vertex buffer or straight to its storage: the same.
    ASSERT_EQ(front.AddVertexBuffer(&material, 0, &source, 0, -1), 0);
    // Passes the storage itself where the line before passes the vertex buffer that wraps it.
    ASSERT_EQ(back.AddVertexBuffer(&material, 0, source.GetRenderBuffer(), 0, -1), 0);
    for (S3DVertexBuffer* b : {&front, &back}) {
        auto* storage = static_cast<S3DRenderBuffer*>(b->GetRenderBuffer());
        const S3DRenderBuffer::Primitive* p = storage->GetPrimitive(0);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->source, source.GetRenderBuffer());
        // The end given as -1 has been resolved to the source's mesh count, 1 here.
        EXPECT_EQ(p->endMesh, 1u);
        // Both are compared with front's key, so back's primitive must carry the same high key
        // although its source was named differently.
        EXPECT_EQ(
            p->keyHigh,
            static_cast<const S3DRenderBuffer*>(front.GetRenderBuffer())->GetPrimitive(0)->keyHigh);
    }
    // A forwarding context hands its inner context the storage as well.
    auto* inner = new RecordingContext;
    S3DRenderContext context(inner, true);
    ASSERT_EQ(context.GetRenderBufferInterface()->AddVertexBuffer(&material, 0, &source, 0, -1), 0);
    EXPECT_EQ(inner->addedSource, source.GetRenderBuffer());
}

TEST(VertexBuffer, ClearBufferEmptiesStorageAndOwnedObjects) {
    S3DMaterial material;
    int deleted = 0;
    {
        // The inner scope ends the buffer's life before the last check, while the counter declared
        // outside it can still be read.
        S3DVertexBuffer buffer;
        ASSERT_EQ(AddList(buffer, &material, 1), 0);
        buffer.AddOwnedObject(new Counted(deleted));
        buffer.GetRenderBuffer()->AddOwnedObject(new Counted(deleted));
        // One object was given to the vertex buffer and one directly to its storage. A single
        // clear has to delete both, hence 2.
        ASSERT_EQ(buffer.ClearBuffer(), 0);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(buffer.GetMeshCount(), 0u);
        // Added after the clear and never cleared again, so only destruction of the buffer can
        // account for the third deletion.
        buffer.AddOwnedObject(new Counted(deleted));
    }
    EXPECT_EQ(deleted, 3);  // the destructor deletes what is left
    // A storage that is not owned outlives the vertex buffer.
    S3DRenderBuffer storage;
    { S3DVertexBuffer front(&storage, false); }
    EXPECT_TRUE(storage.IsEmpty());
}

TEST(VertexBuffer, VisibilityScalesTheSphere) {
    // Records the sphere it is asked about and answers by radius alone, so the test sees exactly
    // what the buffer computed. The -1 start value cannot be mistaken for a computed radius.
    struct SphereContext : RecordingContext {
        S3DVector centre = {};
        double radius = -1;
        bool IsSphereVisible(const S3DVector* c, double r) override {
            centre = *c;
            radius = r;
            // The limit lies between the cases: with r about 2.236 the radii are 2.24, 4.47, 4.97
            // and 6.71, so only the last is refused.
            return r < 5;
        }
    } context;
    S3DMaterial material;
    S3DVertexBuffer buffer;
    ASSERT_EQ(buffer.AddTriangleStrip(&material, 0, 4, kStrip.data(), nullptr, nullptr, nullptr),
              0);
    const double r = std::sqrt(1 + 4.0);  // box 2 x 4 x 0
    // The expected radius is (1 + scale) * r + margin; scale 1 and margin 0.5 give 2r + 0.5.
    struct Case {
        float scale, margin;
        double radius;
        bool visible;
    } cases[] = {
        {0, 0, r, true}, {1, 0, 2 * r, true}, {1, 0.5f, 2 * r + 0.5, true}, {2, 0, 3 * r, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(buffer.IsVisibleIn(&context, c.scale, c.margin), c.visible) << c.scale;
        EXPECT_NEAR(context.radius, c.radius, 1e-6) << c.scale;
        // The middle of y 0 to 4. Scale and margin widen the sphere without moving its centre.
        EXPECT_EQ(context.centre.y, 2.0);
    }
    EXPECT_FALSE(buffer.IsVisibleIn(nullptr, 0, 0));
}

TEST(VertexBuffer, StoragesByTypeAndMaker) {
    // These types yield the built-in storage, which names itself as its render buffer. Type 3 is
    // the one that asks the installed maker.
    for (u32 type : {0u, 1u, 2u, 7u}) {
        std::unique_ptr<S3DVertexBufferInterface> storage(
            S3DVertexBuffer::CreateRenderBuffer(type));
        ASSERT_NE(storage, nullptr) << type;
        EXPECT_TRUE(storage->IsKindOf(&S3DRenderBuffer::classInfo)) << type;
        EXPECT_EQ(storage->GetRenderBuffer(), storage.get());
    }
    EXPECT_EQ(S3DVertexBuffer::CreateRenderBuffer(3), nullptr);  // no maker installed
    // Static because a lambda that converts to a plain function pointer cannot capture, yet has to
    // report the object it made.
    static S3DVertexBufferInterface* made = nullptr;
    const S3DRenderBufferMakerProc old = SetRenderBufferMaker([]() -> S3DVertexBufferInterface* {
        made = new S3DVertexBuffer(nullptr, false);
        return made;
    });
    EXPECT_EQ(old, nullptr);
    std::unique_ptr<S3DVertexBufferInterface> storage(S3DVertexBuffer::CreateRenderBuffer(3));
    EXPECT_EQ(storage.get(), made);
    // The maker is global state. Left installed, it would break the expectation of a null result
    // for type 3 if this test ran again in the same process.
    SetRenderBufferMaker(nullptr);

    S3DVertexBuffer buffer;
    EXPECT_STREQ(buffer.GetClassName(), "ZerovaGL::S3DVertexBuffer");
    for (const NBXClassInfo* record :
         {&S3DVertexBuffer::classInfo, &S3DVertexBufferInterface::classInfo,
          &S3DRenderBufferInterface::classInfo, &SSystem::SObject::classInfo,
          &NBXObject::classInfo}) {
        EXPECT_TRUE(buffer.IsKindOf(record)) << record->className;
        EXPECT_EQ(buffer.DynamicCast(record), &buffer) << record->className;
    }
    // The buffer's storage may be an S3DRenderBuffer, but the buffer itself does not derive from
    // that class.
    EXPECT_FALSE(buffer.IsKindOf(&S3DRenderBuffer::classInfo));
}

TEST(VertexBuffer, WithoutStorageEveryOperationAnswersWithoutOne) {
    S3DVertexBuffer empty(nullptr, true);
    S3DMaterial material;
    S3DMatrix m = S3DMatrix::Identity();
    S3DVector t = {0, 0, 0};
    S3DMeshInfo info;
    i32 first, second;
    // The 9s show that the sphere query writes a zero centre even when there is no storage to
    // measure.
    float weight, centre[3] = {9, 9, 9};
    const float* maps[1] = {nullptr};
    RecordingContext target;
    const NBXError results[] = {
        empty.AddMatrixTransformation(&m, &t, nullptr, 0),
        empty.SetMatrixTransformation(&m, &t, nullptr, 0),
        empty.GetMatrixTransformation(&m, &t, nullptr, nullptr),
        empty.PushTransformation(),
        empty.PopTransformation(),
        empty.ResetTransformation(),
        empty.SetTaggedData(u"a", 0, &weight, 1),
        AddList(empty, &material, 1),
        empty.AddTriangleStrip(&material, 0, 1, kStrip.data(), nullptr, nullptr, nullptr),
        empty.AddVertexBuffer(&material, 0, &empty, 0, -1),
        empty.Flush(),
        empty.GetMeshInfoAt(&info, 0, 0),
        empty.UpdateIndexedTriangleList(0, 0, 1, 3, nullptr, nullptr, nullptr, nullptr, nullptr),
        empty.UpdateTriangleStrip(0, 0, 1, nullptr, nullptr, nullptr, nullptr),
        empty.UpdateSubIndexedTriangleList(0, 0, 0, nullptr),
        empty.SetSubMeshDensity(0, 1),
        empty.SetBoneWeightMap(0, 1, maps),
        empty.SetBoneMatrix(0, 1, nullptr, nullptr),
        empty.AllocateMorphing(0, 1),
        empty.SetMorphingTargetMesh(0, 0, 0, nullptr, nullptr, nullptr, nullptr),
        empty.SetMorphingApplication(0, -1, -1, 0),
        empty.GetMorphingApplication(0, &first, &second, &weight),
        empty.EnableToRenderMesh(0, -1, true),
        empty.RenderBufferTo(target.GetRenderBufferInterface(), 0, 0, 0, -1),
        empty.ClearBuffer(),
    };
    // Braced initialisers run in the order written, so the index printed on failure is the
    // zero-based position of the call in the list above.
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], 1) << i;
    EXPECT_EQ(empty.GetMeshCount(), 0u);
    EXPECT_FALSE(empty.IsEnabledToRenderMesh(0));
    EXPECT_EQ(empty.SetBufferUnitSize(1000), 0u);
    EXPECT_EQ(empty.GetCircumscribedSphere(centre), 0.0);
    EXPECT_EQ(centre[0], 0.0f);
    EXPECT_EQ(empty.GetRenderBuffer(), nullptr);
    EXPECT_EQ(empty.GetTotalVertexCount(), 0u);
    // RenderBufferTo was given a real target, which must not have received a single call.
    EXPECT_TRUE(target.calls.empty());
}

}  // namespace
}  // namespace ZerovaGL
