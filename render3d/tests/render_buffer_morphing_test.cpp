/*
 * Checks bone skinning and shape morphing of a primitive held in an S3DRenderBuffer. Weights,
 * matrices, targets and blends are stored by the setters, which raise a dirty flag; the new
 * vertices are observed by replaying the buffer into a RecordingBuffer, after which the flags are
 * down again. Morphing comes first and its result is what the bones work on, so a changed blend
 * also has to renew the skinning. The remaining tests cover refused calls and counts too large to
 * allocate.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render3d/material.h"
#include "render3d/render_buffer.h"
#include "render3d/tests/support/recording_buffer.h"

namespace ZerovaGL {
namespace {

using testing::RecordingBuffer;

// One strip of two triangles (four vertices) with normals and texture
// coordinates; vertex i sits at (i, 0, 0) with its fourth word 10 + i.
class Skinned : public ::testing::Test {
protected:
    // Two strip triangles need four vertices. Positions and normals take four floats each and
    // texture coordinates two; the differing fourth words show later which source a vertex was
    // copied from.
    void SetUp() override {
        for (u32 i = 0; i < 4; ++i) {
            positions.insert(positions.end(), {float(i), 0, 0, 10.0f + i});
            normals.insert(normals.end(), {0, 0, 1, 20.0f + i});
            uvs.insert(uvs.end(), {float(i), 1});
        }
        ASSERT_EQ(buffer.AddTriangleStrip(&material, 0, 2, positions.data(), normals.data(),
                                          uvs.data(), nullptr),
                  0);
    }
    // A reference to the live primitive, so each use shows its flags and counts as the latest call
    // left them.
    const S3DRenderBuffer::Primitive& P() { return *buffer.GetPrimitive(0); }
    // The positions the replay hands on.
    std::vector<float> Replayed() {
        // The recording target is local, so the sixteen floats, four vertices of four words, are
        // copied out before it goes away.
        RecordingBuffer target;
        EXPECT_EQ(buffer.RenderBufferTo(&target, 0, 0, 0, -1), 0);
        return std::vector<float>(target.positions, target.positions + 16);
    }

    // Declared before the buffer that is given its address, and therefore destroyed after it,
    // since members go in reverse order.
    S3DMaterial material;
    S3DRenderBuffer buffer;
    std::vector<float> positions, normals, uvs;
};

// A negative index means the base shape; the first shape weighs 1 - weight and the second weight.
// The answer is false without targets and where only the base has any weight, as for (-1, 2) at 0
// or (1, -1) at 1. A single target at full weight still counts as morphing, because the result is
// not the base.
TEST(MorphApplication, IsMorphingTable) {
    struct Case {
        u32 targets;
        i32 first, second;
        float weight;
        bool morphing;
    } cases[] = {
        {3, -1, -1, 0.5f, false}, {3, -1, 2, 0.0f, false},  {3, 1, -1, 1.0f, false},
        {3, 1, -1, 0.5f, true},   {3, -1, 2, 0.5f, true},   {3, 1, 2, 1.0f, true},
        {3, 0, -1, 0.0f, true},   {0, -1, -1, 0.0f, false},
    };
    for (const Case& c : cases) {
        S3DRenderBuffer::Primitive p = {};
        p.targetCount = c.targets;
        p.firstTarget = c.first;
        p.secondTarget = c.second;
        p.morphWeight = c.weight;
        EXPECT_EQ(p.IsMorphing(), c.morphing)
            << c.targets << " " << c.first << " " << c.second << " " << c.weight;
    }
}

TEST_F(Skinned, AFullWeightBoneOverridesWhatEarlierBonesAdded) {
    // Bone 0 moves by +100 in x; bone 1 doubles and moves by +1 in y.
    const float matrices[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0,
                                2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0};
    const float translations[6] = {100, 0, 0, 0, 1, 0};
    // There is one array per bone with one weight per vertex. The weights of a vertex need not add
    // up to 1: vertex 1 has 1.5 in total and is not scaled back.
    const float bone0[4] = {0.5f, 1.0f, 0, 1e-7f};
    const float bone1[4] = {1.0f, 0.5f, 0, 0};
    const float* maps[2] = {bone0, bone1};
    ASSERT_EQ(buffer.SetBoneWeightMap(0, 2, maps), 0);
    ASSERT_EQ(buffer.SetBoneMatrix(0, 2, matrices, translations), 0);
    // Bone 0 is not at full weight on every vertex, so the run of leading full bones is empty.
    EXPECT_EQ(P().fullWeightBones, 0u);
    const std::vector<float> got = Replayed();
    // Vertex 0: bone 1 at full weight overwrites bone 0's half.
    EXPECT_EQ(got[0], 0.0f);
    // Bone 1 takes the origin to (0, 1, 0). Had bone 0's half been kept, x would be 50.
    EXPECT_EQ(got[1], 1.0f);
    EXPECT_EQ(got[3], 10.0f);  // fourth word copied
    // Vertex 1: bone 0 in full (101, 0), then half of bone 1 (2, 1) added.
    EXPECT_EQ(got[4], 101.0f + 1.0f);
    EXPECT_EQ(got[5], 0.5f);
    // Vertices 2 and 3 have no weight above 1e-6: zero.
    EXPECT_EQ(got[8], 0.0f);
    // Bone 0 has weight 1e-7 here. Multiplied by its x of 103 that would leave about 1e-5, so the
    // exact 0 shows that the weight was skipped.
    EXPECT_EQ(got[12], 0.0f);
    EXPECT_EQ(P().bonesDirty, 0);
    // Leading full-weight bones are counted.
    const float full[4] = {1, 1, 1, 1};
    const float* fullMaps[2] = {full, bone1};
    ASSERT_EQ(buffer.SetBoneWeightMap(0, 2, fullMaps), 0);
    // Bone 0 is now full on all four vertices while bone 1 is not, so counting stops at one. New
    // weights for the same number of bones are accepted and ask for a new skinning.
    EXPECT_EQ(P().fullWeightBones, 1u);
    EXPECT_EQ(P().bonesDirty, 1);
}

TEST_F(Skinned, MorphTargetsBlendAndStayCleanWhenUnchanged) {
    ASSERT_EQ(buffer.AllocateMorphing(0, 2), 0);
    // Freshly allocated morphing starts on the base shape.
    EXPECT_EQ(P().firstTarget, -1);
    std::vector<float> target0 = positions, target1 = positions;
    for (u32 i = 0; i < 4; ++i) {
        target0[4 * i + 1] = 8;   // y 8
        target1[4 * i + 2] = -4;  // z -4
    }
    const std::vector<float> targetUvs = {0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(
        buffer.SetMorphingTargetMesh(0, 0, 4, target0.data(), nullptr, targetUvs.data(), nullptr),
        0);
    // The count of 99 exceeds the primitive's four vertices, and the array holds only four. The
    // call succeeds, so the count has to be limited to the primitive's own before anything is
    // read.
    ASSERT_EQ(buffer.SetMorphingTargetMesh(0, 1, 99, target1.data(), nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(buffer.SetMorphingApplication(0, 0, 1, 0.25f), 0);
    EXPECT_EQ(P().morphDirty, 1);
    RecordingBuffer target;
    ASSERT_EQ(buffer.RenderBufferTo(&target, 0, 0, 0, -1), 0);
    ASSERT_NE(target.positions, nullptr);
    // Target 0 weighs 0.75 and target 1 weighs 0.25. Each raises only one axis, so vertex 1 gets y
    // = 6 and z = -1.
    EXPECT_FLOAT_EQ(target.positions[4 + 1], 8 * 0.75f);
    EXPECT_FLOAT_EQ(target.positions[4 + 2], -4 * 0.25f);
    EXPECT_EQ(target.positions[4 + 3], 11.0f);  // the first target's fourth word
    ASSERT_NE(target.uvs, nullptr);
    EXPECT_FLOAT_EQ(target.uvs[2], 1 * 0.25f);  // u: 0 in target 0, 1 in target 1 (the base)
    EXPECT_EQ(P().morphDirty, 0);
    i32 first, second;
    float weight;
    ASSERT_EQ(buffer.GetMorphingApplication(0, &first, &second, &weight), 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(weight, 0.25f);
    // Repeating the same blend leaves the flag down, so unchanged frames need no new blending.
    ASSERT_EQ(buffer.SetMorphingApplication(0, 0, 1, 0.25f), 0);
    EXPECT_EQ(P().morphDirty, 0);
    ASSERT_EQ(buffer.SetMorphingApplication(0, -7, 1, 0.25f), 0);  // any negative is the base
    EXPECT_EQ(P().firstTarget, -1);
    EXPECT_EQ(P().morphDirty, 1);
    // The targets' boxes widened the primitive's sphere (radius 1.5 alone,
    // 5.5 with the first target's).
    EXPECT_GT(P().sphere[3], 5.5f);
}

// The weights do not change between the two replays, and the first replay has already skinned the
// vertices. The second can only be right if the change of blend alone makes the bones run again.
// Index 5 is the y of vertex 1.
TEST_F(Skinned, ANewBlendReskinsTheBones) {
    ASSERT_EQ(buffer.AllocateMorphing(0, 1), 0);
    std::vector<float> raised = positions;
    for (u32 i = 0; i < 4; ++i)
        raised[4 * i + 1] = 5;
    ASSERT_EQ(buffer.SetMorphingTargetMesh(0, 0, 4, raised.data(), nullptr, nullptr, nullptr), 0);
    const float all[4] = {1, 1, 1, 1};
    const float* maps[1] = {all};
    ASSERT_EQ(buffer.SetBoneWeightMap(0, 1, maps), 0);  // identity bone
    ASSERT_EQ(buffer.SetMorphingApplication(0, 0, -1, 0.0f), 0);
    EXPECT_EQ(Replayed()[5], 5.0f);  // skinned from the morphed shape
    ASSERT_EQ(buffer.SetMorphingApplication(0, -1, -1, 0.0f), 0);
    EXPECT_EQ(Replayed()[5], 0.0f);  // skinned from the base again
}

TEST_F(Skinned, BadBoneAndMorphCallsChangeNothing) {
    const float w[4] = {1, 1, 1, 1};
    const float* maps[2] = {w, w};
    const float* holes[2] = {w, nullptr};
    const float m[24] = {};
    S3DRenderBuffer other;
    ASSERT_EQ(other.AddVertexBuffer(&material, 0, &buffer, 0, -1), 0);
    // The entries of a braced list are evaluated from first to last, so these calls run in the
    // order shown and each depends on the state left by those above it. Moving a row changes the
    // results of others.
    struct Case {
        const char* name;
        NBXError result, expected;
    } cases[] = {
        {"weights of a missing mesh", buffer.SetBoneWeightMap(1, 2, maps), 1},
        {"a null weight array", buffer.SetBoneWeightMap(0, 2, holes), 1},
        {"matrices before weights", buffer.SetBoneMatrix(0, 2, m, m), 1},
        {"two bones", buffer.SetBoneWeightMap(0, 2, maps), 0},
        {"then one", buffer.SetBoneWeightMap(0, 1, maps), 1},
        {"matrices of one", buffer.SetBoneMatrix(0, 1, m, m), 1},
        {"matrices of two", buffer.SetBoneMatrix(0, 2, m, m), 0},
        {"bones on a reference", other.SetBoneWeightMap(0, 2, maps), 1},
        {"morphing on a reference", other.AllocateMorphing(0, 2), 1},
        {"target before allocation",
         buffer.SetMorphingTargetMesh(0, 0, 4, nullptr, nullptr, nullptr, nullptr), 1},
        {"application before allocation", buffer.SetMorphingApplication(0, 0, -1, 0.5f), 1},
        {"two targets", buffer.AllocateMorphing(0, 2), 0},
        {"one target later", buffer.AllocateMorphing(0, 1), 0},
        {"three targets later", buffer.AllocateMorphing(0, 3), 1},
        {"target 2 of 2", buffer.SetMorphingTargetMesh(0, 2, 4, nullptr, nullptr, nullptr, nullptr),
         1},
        {"application of target 2", buffer.SetMorphingApplication(0, -1, 2, 0.5f), 1},
        {"query of a missing mesh", buffer.GetMorphingApplication(3, nullptr, nullptr, nullptr), 1},
    };
    // All calls have already been made at this point; the loop only compares their results.
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(P().boneCount, 2u);
    // Asking for one target after two succeeds but keeps the two, and asking for three was
    // refused.
    EXPECT_EQ(P().targetCount, 2u);
    EXPECT_EQ(P().secondTarget, -1);
}

// The vertex count needs 2^30 * 16 = 2^34 bytes, which a 32-bit size would turn into 0. The size
// must therefore be checked in a wider type before any memory is taken.
TEST_F(Skinned, CountsThatCannotBeHadAreRefused) {
    S3DRenderBuffer large;
    // 2^30 vertices of 16 bytes do not fit one arena block.
    EXPECT_EQ(large.AddIndexedTriangleList(&material, 0, 0, 1u << 30, nullptr, nullptr, nullptr,
                                           nullptr, nullptr),
              1);
    // 2^27 targets of four vertices: 48 bytes each, beyond any block.
    EXPECT_EQ(buffer.AllocateMorphing(0, 1u << 27), 1);
    // The refused request leaves no count behind, so a later request of a reasonable size still
    // succeeds.
    EXPECT_EQ(P().targetCount, 0u);
    EXPECT_EQ(buffer.AllocateMorphing(0, 2), 0);
}

}  // namespace
}  // namespace ZerovaGL
