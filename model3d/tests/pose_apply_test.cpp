// Pose playback: key sampling, binding names to a model, joints blended
// into bones, morphings, mesh selectors, and rebinding after the model
// changed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "model3d/model/model_buffer.h"
#include "model3d/pose/model_pose.h"
#include "render3d/material.h"

namespace pose_apply_test {
namespace {

using namespace ZerovaGL;
using Pose = S3DModelPose;

constexpr double kPi = 3.141592653589793;

// A quaternion turning by `degrees` about z.
S3DQuaternion AboutZ(double degrees) {
    const double half = degrees * kPi / 360;
    return {std::cos(half), 0, 0, std::sin(half)};
}

// A model of `meshCount` one-triangle meshes, with a bone per name.
struct TestModel {
    S3DMaterial material;
    S3DModelBuffer model;

    explicit TestModel(u32 meshCount, std::initializer_list<const char16_t*> bones = {}) {
        AddMeshes(meshCount);
        for (const char16_t* name : bones)
            AddBone(name);
    }
    void AddMeshes(u32 count) {
        const float positions[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
        const u32 corners[] = {0, 1, 2};
        for (u32 i = 0; i < count; ++i) {
            EXPECT_EQ(0, model.AddIndexedTriangleList(&material, 0, 1, 3, positions, nullptr,
                                                      nullptr, nullptr, corners));
        }
    }
    S3DModelBoneSpace* AddBone(const char16_t* name) {
        auto* bone = new S3DModelBoneSpace;
        EXPECT_LE(0, model.GetNamedBones().SetAs(name, bone));
        return bone;
    }
    void AddGroup(const char16_t* name, u32 first, u32 count) {
        auto* group = new S3DModelBuffer::MeshGroup;
        group->name = SSystem::SString(name);
        group->firstMesh = first;
        group->meshCount = count;
        EXPECT_LE(0, model.GetMeshGroups().SetAs(name, group));
    }
};

Pose::Joint* AddJoint(Pose& pose, const char16_t* name) {
    auto* joint = new Pose::Joint;
    EXPECT_LE(0, pose.GetJoints().Add(name, joint));
    return joint;
}

TEST(PoseKeys, SampleKeyPlacesTimesBetweenEvenlySpacedKeys) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        u32 duration;
        double time;
        u32 keys;
        Pose::KeyPosition expected;
    } cases[] = {
        {1000, 0.375, 5, {1, 2, 0.5}},
        {1000, 0.0, 5, {0, 1, 0.0}},
        {1000, 0.999, 5, {3, 4, 0.996}},
        {1000, 1.0, 5, {4, 4, 0.0}},
        {1000, 2.0, 5, {4, 4, 0.0}},
        // Far past the end: the last key, never a wrapped integer.
        {1000, 1e12, 5, {4, 4, 0.0}},
        {1000, 1e300, 5, {4, 4, 0.0}},
        {1000, inf, 5, {4, 4, 0.0}},
        {1000, -0.5, 5, {0, 0, 0.0}},
        {1000, -inf, 5, {0, 0, 0.0}},
        {1000, nan, 5, {0, 0, 0.0}},
        // A duration of 0 samples the first key whatever the time.
        {0, 0.0, 5, {0, 0, 0.0}},
        {0, 3.0, 5, {0, 0, 0.0}},
        {0, 1e300, 5, {0, 0, 0.0}},
        {1000, 0.5, 1, {0, 0, 0.0}},
        {1000, 0.5, 0, {0, 0, 0.0}},
        {0xFFFFFFFF, 4294967.295, 0xFFFFFFFF, {0xFFFFFFFE, 0xFFFFFFFE, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.duration << " ms, " << c.time << " s, " << c.keys);
        Pose pose;
        pose.GetMetaInfo().duration = c.duration;
        const Pose::KeyPosition at = pose.SampleKey(c.time, c.keys);
        EXPECT_EQ(c.expected.first, at.first);
        EXPECT_EQ(c.expected.second, at.second);
        EXPECT_NEAR(c.expected.fraction, at.fraction, 1e-9);
    }
}

TEST(PoseApply, JointsBlendIntoTheBonesByWeight) {
    TestModel m(1, {u"arm"});
    S3DModelBoneSpace* arm = m.model.FindBone(u"arm");
    Pose pose;
    pose.GetMetaInfo().duration = 1000;
    Pose::Joint* joint = AddJoint(pose, u"arm");
    joint->transform.rotation = AboutZ(90);
    joint->transform.scale = {3, 3, 3};
    joint->transform.offset = {4, 0, -2};

    // Too light to count: nothing is read or written.
    arm->state.matrix.m[0][1] = 7;
    pose.Apply(&m.model, 0, 1e-9);
    EXPECT_EQ(7, arm->state.matrix.m[0][1]);
    EXPECT_EQ(nullptr, pose.GetBoundModel());
    EXPECT_FALSE(m.model.IsSkinningDirty());

    // Full weight replaces whatever the bone held.
    arm->state.matrix = S3DMatrix{{{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}};
    arm->jointOffset[0] = 9;
    pose.Apply(&m.model, 0, 1);
    const double full[3][3] = {{0, -3, 0}, {3, 0, 0}, {0, 0, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(full[r][c], arm->state.matrix.m[r][c], 1e-12) << r << c;
    EXPECT_DOUBLE_EQ(4, arm->jointOffset[0]);
    EXPECT_DOUBLE_EQ(-2, arm->jointOffset[2]);
    EXPECT_TRUE(m.model.IsSkinningDirty());

    // Half weight from the rest: half the turn by slerp, the scale and
    // offset half way.
    arm->state.matrix = S3DMatrix::Identity();
    arm->jointOffset[0] = arm->jointOffset[1] = arm->jointOffset[2] = 0;
    pose.Apply(&m.model, 0, 0.5);
    const double c45 = std::cos(kPi / 4) * 2;
    EXPECT_NEAR(c45, arm->state.matrix.m[0][0], 1e-12);
    EXPECT_NEAR(-c45, arm->state.matrix.m[0][1], 1e-12);
    EXPECT_NEAR(2, arm->state.matrix.m[2][2], 1e-12);
    EXPECT_DOUBLE_EQ(2, arm->jointOffset[0]);
    EXPECT_DOUBLE_EQ(-1, arm->jointOffset[2]);
}

TEST(PoseApply, KeysInterpolateAndASingleKeyUsesTheStaticTransform) {
    TestModel m(1, {u"arm", u"leg"});
    Pose pose;
    pose.GetMetaInfo().duration = 1000;
    Pose::Joint* arm = AddJoint(pose, u"arm");
    for (double x : {0.0, 1.0, 2.0, 3.0, 4.0}) {
        ASSERT_LE(0, arm->scaleKeys.Add({x + 1, 1, 1}));
        ASSERT_LE(0, arm->offsetKeys.Add({x * 10, 0, 0}));
    }
    // Keys 1 and 2 turn by 0 and 90 degrees: half way the components mix
    // linearly and are normalised (45 degrees).
    for (double degrees : {0.0, 0.0, 90.0, 90.0, 90.0})
        ASSERT_LE(0, arm->rotationKeys.Add(AboutZ(degrees)));
    Pose::Joint* leg = AddJoint(pose, u"leg");
    leg->transform.offset = {1, 2, 3};
    ASSERT_LE(0, leg->offsetKeys.Add({100, 100, 100}));

    pose.Apply(&m.model, 0.375, 1);
    const S3DMatrix& a = m.model.FindBone(u"arm")->state.matrix;
    EXPECT_NEAR(2.5 * std::cos(kPi / 4), a.m[0][0], 1e-12);
    EXPECT_NEAR(2.5 * std::sin(kPi / 4), a.m[1][0], 1e-12);
    EXPECT_NEAR(1.0, a.m[2][2], 1e-12);
    EXPECT_DOUBLE_EQ(15, m.model.FindBone(u"arm")->jointOffset[0]);
    EXPECT_DOUBLE_EQ(2, m.model.FindBone(u"leg")->jointOffset[1]);

    // Past the end: the last key alone.
    pose.Apply(&m.model, 2.0, 1);
    EXPECT_DOUBLE_EQ(40, m.model.FindBone(u"arm")->jointOffset[0]);
    EXPECT_NEAR(5.0, a.m[1][0], 1e-12);
}

TEST(PoseApply, LocalJointDrivesTheModelSpaceOnlyWithoutSuchABone) {
    Pose pose;
    AddJoint(pose, u"@local")->transform.offset = {6, 0, 0};
    AddJoint(pose, u"nothing")->transform.offset = {7, 0, 0};

    TestModel plain(1);
    pose.Apply(&plain.model, 0, 1);
    EXPECT_EQ(&plain.model.GetModelSpace(), pose.GetJointBinding(0));
    EXPECT_DOUBLE_EQ(6, plain.model.GetModelSpace().jointOffset[0]);
    EXPECT_EQ(nullptr, pose.GetJointBinding(1));

    TestModel named(1, {u"@local"});
    pose.Apply(&named.model, 0, 1);
    EXPECT_DOUBLE_EQ(6, named.model.FindBone(u"@local")->jointOffset[0]);
    EXPECT_DOUBLE_EQ(0, named.model.GetModelSpace().jointOffset[0]);
}

TEST(PoseApply, MorphingsChooseTargetsAndBlendOnlyWithinOneTarget) {
    TestModel m(2);
    m.AddGroup(u"face", 1, 1);
    S3DModelBuffer::Mesh* mesh = m.model.GetMesh(1);
    for (const char16_t* name : {u"base", u"smile", u"frown"})
        mesh->morphTargets.emplace_back(name);

    Pose pose;
    pose.GetMetaInfo().duration = 1000;
    auto* morphing = new Pose::Morphing;
    morphing->target = SSystem::SString(u"base");
    ASSERT_LE(0, morphing->frameTargets.Add(new SSystem::SString(u"frown")));
    ASSERT_LE(0, morphing->frameTargets.Add(new SSystem::SString(u"smile")));
    ASSERT_LE(0, morphing->frameTargets.Add(new SSystem::SString(u"absent")));
    // Keys at 0, 0.25, 0.5, 0.75, 1 s.
    for (Pose::MorphKey key :
         {Pose::MorphKey{0, 1.0f}, Pose::MorphKey{1, 0.2f}, Pose::MorphKey{1, 0.6f},
          Pose::MorphKey{2, 0.5f}, Pose::MorphKey{7, 0.5f}})
        ASSERT_LE(0, morphing->keys.Add(key));
    ASSERT_LE(0, pose.GetMorphings().SetAs(u"face", morphing));

    struct Case {
        double time;
        i32 first, second;
        float blend;
    } cases[] = {
        {0.0, 2, 2, 0.0f},     // weight 1.0: the key's target alone
        {0.125, 2, 2, 0.0f},   // the next key names another target: no blend
        {0.3125, 0, 1, 0.3f},  // same target on both sides: 0.2 .. 0.6
        {0.625, 0, 1, 0.6f},   // the first key's weight holds up to the next
        {0.8125, 0, 0, 0.5f},  // a name the mesh lacks is target 0
        {1.0, 0, 0, 0.5f},     // an index outside the list: target 0
        {-1.0, 2, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        pose.Apply(&m.model, c.time, 0.5);  // the weight does not act on morphing
        EXPECT_EQ(c.first, mesh->morphFirst);
        EXPECT_EQ(c.second, mesh->morphSecond);
        EXPECT_NEAR(c.blend, mesh->morphBlend, 1e-6);
    }
    EXPECT_EQ(-1, m.model.GetMesh(0)->morphFirst);
    EXPECT_FALSE(m.model.IsSkinningDirty());

    // Without keys the base shape shows.
    morphing->keys.RemoveAll();
    pose.Apply(&m.model, 0.3, 1);
    EXPECT_EQ(0, mesh->morphFirst);
    EXPECT_EQ(0, mesh->morphSecond);
    EXPECT_EQ(0.0f, mesh->morphBlend);
}

TEST(PoseApply, SelectorsSwitchTheirGroupsMeshes) {
    TestModel m(9);
    m.AddGroup(u"hat", 4, 3);
    m.AddGroup(u"far", 8, 5);  // runs past the meshes: those there switch
    Pose pose;
    ASSERT_LE(0, pose.GetMeshSelectors().SetAs(u"hat", new u8(0)));
    ASSERT_LE(0, pose.GetMeshSelectors().SetAs(u"far", new u8(0)));
    ASSERT_LE(0, pose.GetMeshSelectors().SetAs(u"none", new u8(0)));
    pose.Apply(&m.model, 0, 1);
    std::vector<bool> shown;
    for (u32 i = 0; i < 9; ++i)
        shown.push_back(m.model.IsEnabledToRenderMesh(i));
    EXPECT_EQ((std::vector<bool>{true, true, true, true, false, false, false, true, false}), shown);

    *pose.GetMeshSelectors().GetAs(u"hat") = 1;
    pose.Apply(&m.model, 0, 1);
    EXPECT_TRUE(m.model.IsEnabledToRenderMesh(5));
    EXPECT_FALSE(m.model.IsSkinningDirty());
}

TEST(PoseApply, BindingFollowsTheModelThroughClearingAndTableChanges) {
    TestModel m(1, {u"arm"});
    Pose pose;
    AddJoint(pose, u"arm")->transform.offset = {1, 0, 0};
    pose.Apply(&m.model, 0, 1);
    ASSERT_EQ(m.model.FindBone(u"arm"), pose.GetJointBinding(0));

    // Clearing frees the bound bone; the next application binds the new
    // one (under AddressSanitizer a stale binding would be a use after
    // free).
    ASSERT_EQ(0, m.model.ClearBuffer());
    S3DModelBoneSpace* fresh = m.AddBone(u"arm");
    m.AddMeshes(1);
    pose.Apply(&m.model, 0, 1);
    EXPECT_EQ(fresh, pose.GetJointBinding(0));
    EXPECT_DOUBLE_EQ(1, fresh->jointOffset[0]);

    // A model linked to another one's groups rebinds as well.
    S3DModelBuffer shared;
    auto* group = new S3DModelBuffer::MeshGroup;
    group->firstMesh = 0;
    group->meshCount = 1;
    ASSERT_LE(0, shared.GetMeshGroups().SetAs(u"all", group));
    ASSERT_LE(0, pose.GetMeshSelectors().SetAs(u"all", new u8(0)));
    pose.Apply(&m.model, 0, 1);  // the table grew: rebound
    EXPECT_FALSE(pose.GetSelectorBinding(0)->bound);
    m.model.SetLinkedBuffer(&shared);
    pose.Apply(&m.model, 0, 1);
    EXPECT_TRUE(pose.GetSelectorBinding(0)->bound);
    EXPECT_FALSE(m.model.IsEnabledToRenderMesh(0));

    // Another model, then clearing the pose, forget the first binding.
    TestModel other(1);
    pose.Apply(&other.model, 0, 1);
    EXPECT_EQ(&other.model, pose.GetBoundModel());
    EXPECT_EQ(nullptr, pose.GetJointBinding(0));
    pose.Clear();
    EXPECT_EQ(nullptr, pose.GetBoundModel());
    EXPECT_EQ(nullptr, pose.GetJointBinding(0));
}

TEST(PoseApply, ChangeStampsDifferAcrossModelsAndGrowOnChanges) {
    S3DModelBuffer a, b;
    EXPECT_NE(0u, a.GetChangeStamp());
    EXPECT_NE(a.GetChangeStamp(), b.GetChangeStamp());
    const u64 before = a.GetChangeStamp();
    ASSERT_EQ(0, a.ClearBuffer());
    EXPECT_GT(a.GetChangeStamp(), before);
    a.SetLinkedBuffer(&b);
    const u64 linked = a.GetChangeStamp();
    ASSERT_EQ(0, b.ClearBuffer());
    EXPECT_GT(a.GetChangeStamp(), linked);
}

}  // namespace
}  // namespace pose_apply_test
