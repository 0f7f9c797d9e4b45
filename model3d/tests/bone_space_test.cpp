// Bones: the skinning transform, deformation in place, vertex binding, the
// rotation-and-scale split, the model's bone tree and the bone records of
// the standard model file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "model3d/model/bone_space.h"
#include "model3d/model/model_buffer.h"
#include "model3d/model/std_model_loader.h"
#include "model3d/model/std_model_saver.h"
#include "model3d/tests/support/model_file_writer.h"
#include "render3d/material.h"
#include "render3d/render_buffer.h"
#include "render3d/tests/support/recording_buffer.h"
#include "render3d/tests/support/recording_context.h"
#include "runtime/memory/smart_buffer.h"
#include "testing/memory_file.h"

namespace bone_space_test {
namespace {

using namespace ZerovaGL;
using Vertex = S3DModelBuffer::Vertex;

const S3DMatrix kQuarterTurnZ = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};

S3DVector Move(const S3DModelBoneSpace& bone, S3DVector x) {
    S3DMatrix r;
    double t[3], joint[3];
    bone.GetBoneTransform(r, t, joint);
    const S3DVector turned = r * x;
    return {turned.x + t[0], turned.y + t[1], turned.z + t[2]};
}

void ExpectNear(const S3DVector& expected, const S3DVector& got, const char* what) {
    EXPECT_NEAR(expected.x, got.x, 1e-12) << what;
    EXPECT_NEAR(expected.y, got.y, 1e-12) << what;
    EXPECT_NEAR(expected.z, got.z, 1e-12) << what;
}

TEST(BoneSpace, TransformTurnsAboutTheJointAndFollowsTheParentBone) {
    S3DModelBoneSpace root;
    root.state.position = {1, 0, 0};
    root.state.matrix = kQuarterTurnZ;
    ExpectNear({1, 1, 0}, Move(root, {2, 0, 0}), "a point beside the joint");
    ExpectNear({1, 0, 0}, Move(root, {1, 0, 0}), "the joint itself");

    // A child without a turn of its own moves as its parent does; a turned
    // child turns about its joint after the parent moved it.
    S3DModelBoneSpace child;
    ASSERT_TRUE(root.AddChildSpace(&child));
    child.state.position = {1, 0, 0};  // its joint at (2, 0, 0) at rest
    ExpectNear({1, 1, 0}, Move(child, {2, 0, 0}), "an unturned child");
    child.state.matrix = kQuarterTurnZ;
    // (3, 0, 0) goes to (1, 2, 0) with the parent, then a quarter turn about
    // the moved joint (1, 1, 0).
    ExpectNear({0, 1, 0}, Move(child, {3, 0, 0}), "a turned child");
    // The joint offset a pose writes moves the joint.
    root.jointOffset[0] = 1;
    S3DMatrix r;
    double t[3], joint[3];
    root.GetBoneTransform(r, t, joint);
    EXPECT_EQ(2.0, joint[0]);

    // A parent that is a plain space ends the chain.
    S3DScene::Space plain;
    S3DModelBoneSpace underPlain;
    plain.state.position = {100, 0, 0};
    ASSERT_TRUE(plain.AddChildSpace(&underPlain));
    ExpectNear({5, 0, 0}, Move(underPlain, {5, 0, 0}), "a bone under a plain space");
}

TEST(BoneSpace, RotationScaleTakesTheColumnLengths) {
    const S3DMatrix scaled = kQuarterTurnZ * S3DMatrix{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
    S3DModelBoneSpace::RotationScale split;
    split.FromMatrix(scaled);
    EXPECT_DOUBLE_EQ(2, split.scale[0]);
    EXPECT_DOUBLE_EQ(3, split.scale[1]);
    EXPECT_DOUBLE_EQ(4, split.scale[2]);
    EXPECT_NEAR(std::sqrt(0.5), split.rotation.w, 1e-12);
    EXPECT_NEAR(std::sqrt(0.5), split.rotation.z, 1e-12);
    // A zero column keeps scale 0 and is not divided by it.
    S3DMatrix flat = S3DMatrix::Identity();
    flat.m[1][1] = 0;
    split.FromMatrix(flat);
    EXPECT_EQ(0.0, split.scale[1]);
    EXPECT_TRUE(std::isfinite(split.rotation.w));
}

// A model of meshes whose positions and normals sit where the test puts
// them in the shared arrays.
struct SharedModel {
    S3DMaterial material;
    S3DModelBuffer model;

    SharedModel(u32 positionCount, u32 normalCount) {
        EXPECT_EQ(0, model.AllocateVertices(positionCount));
        EXPECT_EQ(0, model.AllocateNormals(normalCount));
        for (u32 i = 0; i < positionCount; ++i)
            model.GetVertexAt(i)[0] = static_cast<float>(i);
    }
    // A list of `count` vertices at the given firsts (normals -1: none).
    void AddList(u32 firstPosition, i32 firstNormal, u32 count) {
        std::vector<u32> indices;
        for (u32 i = 0; i + 2 < count; i += 3)
            indices.insert(indices.end(), {i, i + 1, i + 2});
        ASSERT_EQ(0,
                  model.AddIndexedTriangleList(
                      &material, 0, static_cast<u32>(indices.size() / 3), count,
                      model.GetVertexAt(firstPosition),
                      firstNormal < 0 ? nullptr : model.GetNormalAt(static_cast<u32>(firstNormal)),
                      nullptr, nullptr, indices.data()));
    }
};

TEST(BoneSpace, BindVerticesWidensTheRangeToWholeMeshes) {
    struct Case {
        const char* what;
        std::vector<float> weights;
        bool listed;
    };
    const Case cases[] = {
        {"weighted", {0, 0.5f, 0, 0, 0}, true},
        {"weights at the floor", {0.00001f, 0, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SharedModel shared(18, 108);
        shared.AddList(8, 98, 10);
        S3DModelBoneSpace bone;
        bone.BindVertices(&shared.model, 10, 100, 5, c.weights.data());
        EXPECT_EQ(8u, bone.GetFirstPosition()) << c.what;
        EXPECT_EQ(98u, bone.GetFirstNormal()) << c.what;
        EXPECT_EQ(10u, bone.GetVertexCount()) << c.what;
        std::vector<float> expected = {0, 0};
        expected.insert(expected.end(), c.weights.begin(), c.weights.end());
        expected.insert(expected.end(), {0, 0, 0});
        EXPECT_EQ(expected, bone.GetWeights()) << c.what;
        EXPECT_EQ(c.listed, bone.GetMeshList() == std::vector<u32>{0}) << c.what;
    }

    // No vertices and no mesh met: nothing bound.
    SharedModel shared(18, 108);
    shared.AddList(8, 98, 10);
    S3DModelBoneSpace bone;
    bone.BindVertices(&shared.model, 0, 0, 0, nullptr);
    EXPECT_TRUE(bone.GetWeights().empty());
    EXPECT_TRUE(bone.GetMeshList().empty());

    // Widening by the positions would move the normal range below 0, which
    // 32-bit steps would wrap into a huge index: nothing is bound.
    SharedModel skewed(20, 20);
    skewed.AddList(0, 15, 3);
    bone.BindVertices(&skewed.model, 2, 1, 3, std::vector<float>{1, 1, 1}.data());
    EXPECT_EQ(0u, bone.GetVertexCount());
    EXPECT_TRUE(bone.GetWeights().empty());
    EXPECT_EQ(&skewed.model, bone.GetModel());
}

TEST(BoneSpace, DeformMovesWeightedVerticesAndResubmitsTheMeshes) {
    SharedModel shared(4, 4);
    for (u32 i = 0; i < 4; ++i) {
        float* v = shared.model.GetVertexAt(i);
        v[0] = 2;
        v[1] = 0;
        shared.model.GetNormalAt(i)[0] = 1;
    }
    shared.AddList(0, 0, 3);
    S3DModelBoneSpace bone;
    bone.state.matrix = kQuarterTurnZ;
    bone.state.position = {1, 0, 0};
    const std::vector<float> weights = {1, 0.5f, 0.999995f};
    bone.BindVertices(&shared.model, 0, 0, 3, weights.data());
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(1, bone.DeformMesh(S3DMatrix::Identity(), zero));

    // (2, 0, 0) turns about (1, 0, 0) to (1, 1, 0); half weight lands half
    // way; the normal (1, 0, 0) turns to (0, 1, 0).
    const float* full = shared.model.GetVertexAt(0);
    EXPECT_FLOAT_EQ(1, full[0]);
    EXPECT_FLOAT_EQ(1, full[1]);
    const float* half = shared.model.GetVertexAt(1);
    EXPECT_FLOAT_EQ(1.5f, half[0]);
    EXPECT_FLOAT_EQ(0.5f, half[1]);
    const float* almost = shared.model.GetVertexAt(2);
    EXPECT_FLOAT_EQ(1, almost[0]);
    EXPECT_FLOAT_EQ(1, almost[1]);
    EXPECT_FLOAT_EQ(0, shared.model.GetNormalAt(0)[0]);
    EXPECT_FLOAT_EQ(1, shared.model.GetNormalAt(0)[1]);
    EXPECT_FLOAT_EQ(2, shared.model.GetVertexAt(3)[0]);  // outside the range

    // The storage got the moved vertices with the mesh's own counts.
    S3DVertexBufferInterface* storage = shared.model.GetRenderBuffer();
    float positions[3 * 4];
    S3DMeshInfo info;
    info.positions = positions;
    ASSERT_EQ(0, storage->GetMeshInfoAt(&info, 0, 3));
    EXPECT_FLOAT_EQ(1.5f, positions[4]);
    EXPECT_FLOAT_EQ(0.5f, positions[5]);
}

TEST(BoneSpace, DeformStaysInsideTheArraysAndHandsItsPlacementDown) {
    SharedModel shared(6, 2);  // fewer normals than the bound range
    shared.AddList(0, -1, 6);
    S3DModelBoneSpace bone;
    bone.state.matrix = {{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}};
    // A range past the arrays: widened to the mesh in front (weights 0
    // there), and only the vertices inside the arrays move.
    bone.BindVertices(&shared.model, 4, 4, 4, std::vector<float>{1, 1, 1, 1}.data());
    EXPECT_EQ(0u, bone.GetFirstPosition());
    EXPECT_EQ(8u, bone.GetVertexCount());
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(1, bone.DeformMesh(S3DMatrix::Identity(), zero));
    EXPECT_FLOAT_EQ(0, shared.model.GetVertexAt(0)[0]);
    EXPECT_FLOAT_EQ(8, shared.model.GetVertexAt(4)[0]);
    EXPECT_FLOAT_EQ(10, shared.model.GetVertexAt(5)[0]);

    // A child bone is deformed about the translation its parent hands
    // down: the parent's matrix times the child's position, plus the
    // parent's own translation (1, 0, 0).
    S3DModelBoneSpace child;
    ASSERT_TRUE(bone.AddChildSpace(&child));
    child.BindVertices(&shared.model, 0, 0, 1, std::vector<float>{1}.data());
    child.state.matrix = {{{3, 0, 0}, {0, 3, 0}, {0, 0, 3}}};
    shared.model.GetVertexAt(0)[0] = 2;
    bone.state.position = {1, 0, 0};
    bone.DeformMesh(S3DMatrix::Identity(), zero);
    EXPECT_FLOAT_EQ(4, shared.model.GetVertexAt(0)[0]);  // 3 * (2 - 1) + 1
}

TEST(ModelBones, BindBonesSkinsOnlyMeshesTheWeightsHold) {
    SharedModel shared(10, 10);
    shared.AddList(0, 0, 3);
    shared.AddList(3, 3, 6);
    S3DModelBuffer& model = shared.model;
    auto* whole = new S3DModelBoneSpace;
    auto* partial = new S3DModelBoneSpace;
    ASSERT_GE(model.GetNamedBones().SetAs(u"whole", whole), 0);
    ASSERT_GE(model.GetNamedBones().SetAs(u"partial", partial), 0);
    ASSERT_TRUE(model.GetRootBone().AddChildSpace(whole));
    ASSERT_TRUE(whole->AddChildSpace(partial));
    whole->BindVertices(&model, 0, 0, 9, std::vector<float>(9, 1.0f).data());
    partial->BindVertices(&model, 0, 0, 3, std::vector<float>(3, 1.0f).data());
    EXPECT_EQ(whole, model.FindBone(u"whole"));
    EXPECT_EQ(nullptr, model.FindBone(u"Whole"));

    model.BindBones();
    EXPECT_EQ((std::vector<S3DModelBoneSpace*>{whole, partial}), model.GetMesh(0)->bones);
    EXPECT_EQ((std::vector<S3DModelBoneSpace*>{whole}), model.GetMesh(1)->bones);

    // A bone whose weighted range does not hold the mesh its list names (it
    // was bound on another model) is left out instead of being read
    // outside its weights.
    SharedModel other(8, 8);
    other.AddList(5, 5, 3);
    partial->BindVertices(&other.model, 5, 5, 3, std::vector<float>(3, 1.0f).data());
    ASSERT_EQ(std::vector<u32>{0}, partial->GetMeshList());
    model.BindBones();
    EXPECT_EQ((std::vector<S3DModelBoneSpace*>{whole}), model.GetMesh(0)->bones);

    auto* storage = SSystem::DynamicCast<S3DRenderBuffer>(model.GetRenderBuffer());
    ASSERT_NE(nullptr, storage);
    ASSERT_EQ(1u, storage->GetPrimitive(1)->boneCount);
    whole->state.position = {0, 0, 0};
    whole->state.matrix = kQuarterTurnZ;
    model.SetSkinningDirty(true);
    ::ZerovaGL::testing::RecordingBuffer target;
    ASSERT_EQ(0, model.RenderBufferTo(&target, 0, 0, 0, -1));
    EXPECT_FALSE(model.IsSkinningDirty());
    EXPECT_EQ(-1.0f, storage->GetPrimitive(1)->boneMatrices[1]);  // row 0, column 1
}

TEST(ModelBones, DrawingPlacesTheModelBySpaceAndJointOffset) {
    SharedModel shared(3, 3);
    shared.AddList(0, 0, 3);
    S3DModelBuffer& model = shared.model;
    model.GetModelSpace().state.position = {1, 2, 3};
    model.GetModelSpace().jointOffset[2] = 4;
    ::ZerovaGL::testing::RecordingBuffer target;
    ASSERT_EQ(0, model.RenderBufferTo(&target, 0, 0, 0, -1));
    ASSERT_GE(target.calls.size(), 3u);
    EXPECT_EQ("Push", target.calls.front());
    EXPECT_EQ(0u, target.calls[1].find("Add 1 2 7")) << target.calls[1];
    EXPECT_EQ("Pop", target.calls.back());
}

// A context that notes the sphere it is asked about.
class SphereContext : public ::ZerovaGL::testing::RecordingContext {
public:
    bool IsSphereVisible(const S3DVector* centre, double r) override {
        seen = *centre;
        radius = r;
        return true;
    }
    S3DVector seen = {0, 0, 0};
    double radius = 0;
};

TEST(ModelBones, VisibilityMovesTheSphereByTheModelSpace) {
    SharedModel shared(3, 3);
    for (u32 i = 0; i < 3; ++i)
        shared.model.GetVertexAt(i)[0] = i == 2 ? 2.0f : 0.0f;  // x from 0 to 2
    shared.AddList(0, 0, 3);
    float centre[3];
    const double radius = shared.model.GetCircumscribedSphere(centre);
    shared.model.GetModelSpace().state.position = {10, 0, 0};
    shared.model.GetModelSpace().state.matrix = kQuarterTurnZ;  // not applied to the centre
    shared.model.GetModelSpace().jointOffset[1] = 5;
    SphereContext context;
    EXPECT_TRUE(shared.model.IsVisibleIn(&context, 0.5f, 10.0f));
    EXPECT_DOUBLE_EQ(centre[0] + 10.0, context.seen.x);
    EXPECT_DOUBLE_EQ(centre[1] + 5.0, context.seen.y);
    EXPECT_DOUBLE_EQ(1.5 * radius + 10.0, context.radius);
    EXPECT_FALSE(shared.model.IsVisibleIn(nullptr, 0.5f, 10.0f));
}

TEST(ModelBones, ClearingDropsTheBones) {
    SharedModel shared(3, 3);
    shared.AddList(0, 0, 3);
    auto* bone = new S3DModelBoneSpace;
    ASSERT_GE(shared.model.GetNamedBones().SetAs(u"b", bone), 0);
    ASSERT_TRUE(shared.model.GetRootBone().AddChildSpace(bone));
    ASSERT_EQ(0, shared.model.ClearBuffer());
    EXPECT_EQ(0u, shared.model.GetNamedBones().GetLength());
    EXPECT_EQ(0u, shared.model.GetRootBone().GetChildCount());
}

// ---- the bone records of the standard file ----

using namespace model_test;

Bytes FourVertexFile(const Bytes& bonesRecord) {
    return File(
        {Chunk("material",
               Chunk("surface", Concat({Strings({u"m"}), Chunk("faceattr", SurfaceBytes({}))}))),
         Chunk("mesh", Mesh("itrilist", u"m", MeshInfo(1, 4),
                            {Chunk("vertex", Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}})),
                             Chunk("index", U32s({0, 1, 2}))})),
         bonesRecord});
}

int LoadBytes(S3DModelBuffer& model, const Bytes& file) {
    nbx_test::MemoryFile memory(file);
    S3DStdModelLoader loader;
    return loader.Load(&model, &memory);
}

S3DModelBoneSpace* ParentOf(S3DModelBuffer& model, const char16_t* name) {
    S3DModelBoneSpace* bone = model.FindBone(name);
    return bone ? bone->GetParentBone() : nullptr;
}

TEST(StdModelBones, BonesAreLinkedAfterAllAreReadAndLoopsStayUnlinked) {
    // Names: 0 hip, 1 leg, 2 self, 3 a, 4 b.
    Bone leg{.name = 1, .parent = 0};
    Bone hip{.name = 0,
             .position = {1, 2, 3},
             .handle = {4, 5, 6},
             .physics = 7,
             .hardness = 0.25f,
             .values = {1, 2, 3, 4, 5, 6, 7, 8}};
    const Bytes bones = Chunk(
        "bones",
        Concat({Strings({u"hip", u"leg", u"self", u"a", u"b"}),
                BoneChunk(leg, {WeightMap(0, 3, {1, 1, 1})}),  // count is not 4
                BoneChunk(hip, {WeightMap(0, 4, {0, 0.5f, 1, 0}), WeightMap(7, 4, {1, 1, 1, 1})}),
                BoneChunk({.name = 2, .parent = 2}), BoneChunk({.name = 3, .parent = 4}),
                BoneChunk({.name = 4, .parent = 3}), BoneChunk({.name = 99})}));
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, FourVertexFile(bones)));
    ASSERT_EQ(5u, model.GetNamedBones().GetLength());
    S3DModelBoneSpace* hipBone = model.FindBone(u"hip");
    ASSERT_NE(nullptr, hipBone);
    EXPECT_EQ(&model.GetRootBone(), hipBone->GetParentBone());
    EXPECT_EQ(hipBone, ParentOf(model, u"leg"));
    EXPECT_EQ(nullptr, ParentOf(model, u"self"));
    EXPECT_EQ(model.FindBone(u"b"), ParentOf(model, u"a"));
    EXPECT_EQ(nullptr, ParentOf(model, u"b"));  // would be its own ancestor

    EXPECT_EQ(3.0, hipBone->state.position.z);
    EXPECT_EQ(5.0, hipBone->restVector[1]);
    EXPECT_EQ(7u, hipBone->boneWord);
    EXPECT_EQ(0.25f, hipBone->boneValue);
    EXPECT_EQ(7.0, hipBone->parameters[6]);
    EXPECT_EQ(8.0, hipBone->limitedAngle);
    EXPECT_EQ((std::vector<float>{0, 0.5f, 1, 0}), hipBone->GetWeights());
    EXPECT_EQ(std::vector<u32>{0}, hipBone->GetMeshList());
    EXPECT_TRUE(model.FindBone(u"leg")->GetWeights().empty());
    EXPECT_EQ(&model, model.FindBone(u"leg")->GetModel());
    EXPECT_EQ(std::vector<S3DModelBoneSpace*>{hipBone}, model.GetMesh(0)->bones);

    // Saved, the bones record is the writer's: names in table order (a, b,
    // hip, leg, self), parents by those positions, the one weight map.
    hip.name = 2;
    leg.parent = 2;
    const Bytes expected = Chunk(
        "bones",
        Concat({Strings({u"a", u"b", u"hip", u"leg", u"self"}), BoneChunk({.name = 0, .parent = 1}),
                BoneChunk({.name = 1}), BoneChunk(hip, {WeightMap(0, 4, {0, 0.5f, 1, 0})}),
                BoneChunk({.name = 3, .parent = 2}), BoneChunk({.name = 4})}));
    ASSERT_EQ(0, model.Flush());
    SSystem::SSmartBuffer saved;
    ASSERT_EQ(0, S3DStdModelSaver().Save(&saved, &model));
    Bytes bytes(saved.GetLength());
    ASSERT_EQ(0u, saved.Seek(0, SSystem::kSeekBegin));
    ASSERT_EQ(bytes.size(), saved.Read(bytes.data(), static_cast<u32>(bytes.size())));
    EXPECT_NE(bytes.end(),
              std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()));
}

TEST(StdModelBones, ABoneWithoutWeightsForItsMeshesIsDetached) {
    const Bytes bones = Chunk(
        "bones",
        Concat({Strings({u"x", u"y"}), BoneChunk({.name = 0}, {WeightMap(3, 4, {1, 1, 1, 1})}),
                BoneChunk({.name = 1}, {WeightMap(0, 4, {0, 0, 0, 0})})}));
    S3DModelBuffer model;
    ASSERT_EQ(0, LoadBytes(model, FourVertexFile(bones)));
    S3DModelBoneSpace* x = model.FindBone(u"x");
    ASSERT_NE(nullptr, x);
    EXPECT_TRUE(x->GetWeights().empty());
    EXPECT_TRUE(x->GetMeshList().empty());
    // All-zero weights bind the range but move no mesh, and are not saved.
    S3DModelBoneSpace* y = model.FindBone(u"y");
    EXPECT_EQ(4u, y->GetWeights().size());
    EXPECT_TRUE(y->GetMeshList().empty());
    EXPECT_TRUE(model.GetMesh(0)->bones.empty());

    // A bones record without its name table fails the load.
    S3DModelBuffer broken;
    EXPECT_EQ(1, LoadBytes(broken, FourVertexFile(Chunk("bones", BoneChunk({.name = 0})))));
}

}  // namespace
}  // namespace bone_space_test
