// The pose binary file: fixtures from the test-side writer read by the
// engine, the engine's writer byte-identical to it, the reader's edge cases
// and its limits on key counts, failures, and the file entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "model3d/pose/model_pose.h"
#include "model3d/tests/support/pose_file_writer.h"
#include "model3d/tests/test_data.h"
#include "testing/memory_file.h"
#include "testing/scratch_folder.h"

namespace pose_file_test {
namespace {

using namespace pose_test;
using nbx_test::MemoryFile;
using ZerovaGL::S3DModelPose;
using ZerovaGL::S3DQuaternion;

// ---- the test-side writer against the layout, byte by byte ----

TEST(PoseFileTestWriter, MatchesTheLayout) {
    // The header is 64 bytes: 8 signature bytes, a little-endian format number (00 13 00 03 is
    // 0x03001300), 4 zero bytes, 26 characters of description and 22 bytes of zero padding, so 16
    // + 26 + 22 = 64. The failure test changes only the format number, to 0x03001301, and expects
    // the reader to refuse the file.
    const Bytes header = FileHeader();
    ASSERT_EQ(64u, header.size());
    const Bytes start = {'Q', 'u', 'a', 'r', 'n', 0x1A, 0, 0, 0x00, 0x13, 0x00, 0x03, 0, 0, 0, 0};
    EXPECT_EQ(start, Bytes(header.begin(), header.begin() + 16));
    EXPECT_EQ("QuarnVKS4 pose binary file", std::string(header.begin() + 16, header.begin() + 42));
    EXPECT_EQ(Bytes(22, 0), Bytes(header.begin() + 42, header.end()));

    // A chunk starts with 16 bytes: an 8-character id and its content size, little-endian in 8
    // bytes. Texts are stored as UTF-16 units, each text closed by a zero unit, so "a" takes 4
    // bytes and "bc" takes 6, which gives the size of 10.
    const Bytes strings = Strings({u"a", u"bc"});
    const Bytes expectedStrings = {'s', 't', 'r', 'i', 'n', 'g', 's', ' ', 10, 0,   0, 0, 0,
                                   0,   0,   0,   'a', 0,   0,   0,   'b', 0,  'c', 0, 0, 0};
    EXPECT_EQ(expectedStrings, strings);

    JointFields joint;
    joint.nameIndex = 2;
    joint.flags = 1;
    // Quaternions are written w first, so the 1 here is x. A half turn gives matrix entries of
    // exactly 0, 1 and -1, whose bytes can be compared without any rounding.
    joint.rotation = {0, 1, 0, 0};  // a half turn about x: matrix diag(1, -1, -1)
    joint.scale = {2, 2, 2};
    joint.rotationKeys = {{1, 0, 0, 0}};
    const Bytes chunk = JointChunk(joint);
    // 16 bytes of chunk header, the 192-byte joint record, then a nested key chunk: 16 bytes of
    // header, 8 of key header and one quaternion of four 8-byte doubles. The outer size field
    // leaves out its own header: 192 + 16 + 8 + 32 = 248, the 0xF8 below.
    ASSERT_EQ(16u + 192 + 16 + 8 + 32, chunk.size());
    const Bytes head = {'j', 'o', 'i', 'n', 't', ' ', ' ', ' ', 0xF8, 0, 0, 0,
                        0,   0,   0,   0,   2,   0,   0,   0,   1,    0, 0, 0};
    EXPECT_EQ(head, Bytes(chunk.begin(), chunk.begin() + 24));
    const Bytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, minusOne = {0, 0, 0, 0, 0, 0, 0xF0, 0xBF},
                two = {0, 0, 0, 0, 0, 0, 0, 0x40}, zero(8, 0);
    // Offsets count from the start of the joint record, after the 16-byte chunk header. The record
    // holds two 32-bit fields, the nine matrix doubles at 8 to 79, the rotation at 80, the scale
    // at 112 and the z-rotation in its last 8 bytes, at 184.
    auto at = [&](std::size_t recordOffset) {
        return Bytes(chunk.begin() + 16 + recordOffset, chunk.begin() + 16 + recordOffset + 8);
    };
    // The entry is 1 although the joint's scale is 2: the stored matrix is the rotation alone.
    EXPECT_EQ(one, at(8));        // m00
    EXPECT_EQ(zero, at(16));      // m01
    EXPECT_EQ(minusOne, at(40));  // m11
    EXPECT_EQ(minusOne, at(72));  // m22
    EXPECT_EQ(zero, at(80));      // w
    EXPECT_EQ(one, at(88));       // x
    EXPECT_EQ(two, at(112));      // scale x
    EXPECT_EQ(zero, at(184));     // z-rotation
    // The nested size of 40 is the 8-byte key header plus one 32-byte key. The key count is the
    // second 32-bit field of that header; the first is zero.
    const Bytes keyHead = {'a', 'n', 'i', 'r', 'o', 't', 'q', 't', 40, 0, 0, 0,
                           0,   0,   0,   0,   0,   0,   0,   0,   1,  0, 0, 0};
    EXPECT_EQ(keyHead, Bytes(chunk.begin() + 16 + 192, chunk.begin() + 16 + 192 + 24));

    // The key chunk of a target has the same id as a joint's rotation keys, but its keys are 8
    // bytes, a 32-bit text index and a float. Which key layout applies therefore depends on the
    // enclosing chunk. The outer size is 16 for the record, 16 for the nested header, 8 for the
    // key header and 8 for the key: 48.
    const Bytes target = TargetChunk({3, 4, 1, {{5, 1.0f}}});
    const Bytes expectedTarget = {'t', 'a', 'r', 'g', 'e', 't', ' ', ' ', 48,  0,   0,    0,   0,
                                  0,   0,   0,   3,   0,   0,   0,   4,   0,   0,   0,    1,   0,
                                  0,   0,   0,   0,   0,   0,   'a', 'n', 'i', 'r', 'o',  't', 'q',
                                  't', 16,  0,   0,   0,   0,   0,   0,   0,   0,   0,    0,   0,
                                  1,   0,   0,   0,   5,   0,   0,   0,   0,   0,   0x80, 0x3F};
    EXPECT_EQ(expectedTarget, target);
    // A switch record is 16 bytes: the name index, the flags and 8 zero bytes. The edge cases
    // below use 15 bytes as a record cut short.
    const Bytes expectedSwitch = {'m', 'e', 's', 'h', '_', 's', 'w', 't', 16, 0, 0, 0, 0, 0, 0, 0,
                                  7,   0,   0,   0,   1,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expectedSwitch, MeshSwitchChunk(7, 1));
}

// ---- a sample pose, as the file lays it out and as the engine holds it ----

struct SampleJoint {
    // The name is kept beside the fields because a joint record stores only an index into the
    // string table of its chunk.
    std::u16string name;
    JointFields fields;
};

std::vector<SampleJoint> SampleJoints() {
    // In name order, since the table is sorted and the writer follows it.
    SampleJoint arm{u"arm", {}};
    arm.fields.scale = {1, 2, 3};
    arm.fields.offset = {4, 5, 6};
    arm.fields.boneHandle = {7, 8, 9};
    arm.fields.zRotation = 10;
    arm.fields.rotationKeys = {{1, 0, 0, 0}, {0.5, 0.5, 0.5, 0.5}};
    // A value of 1e300 does not fit a float, so a reader or writer that narrowed keys to single
    // precision would turn it into infinity and fail the comparison.
    arm.fields.offsetKeys = {{0.25, -0.5, 1e300}};
    SampleJoint head{u"head", {}};
    head.fields.flags = 1;
    head.fields.rotation = {0, 1, 0, 0};
    // The negative zero compares equal to 0.0 by value and differs only in its sign bit, so it
    // takes the bitwise comparison in SameKeys to notice that it was lost.
    head.fields.scaleKeys = {{1, 1, 1}, {2, 2, 2}, {-0.0, 3, 4}};
    SampleJoint leg{u"leg", {}};
    leg.fields.rotation = {0.5, 0.5, 0.5, 0.5};
    std::vector<SampleJoint> joints = {arm, head, leg};
    // The index is the position in this list, so the order here must match the texts arm, head,
    // leg that SamplePoseChunk puts into its string table.
    for (std::uint32_t i = 0; i < joints.size(); ++i)
        joints[i].fields.nameIndex = i;
    return joints;
}

Bytes SamplePoseChunk() {
    // The string table comes before the joints that refer to it by index. A pose chunk without one
    // makes the whole read fail, as FailuresAreReported checks.
    std::vector<Bytes> parts = {Strings({u"arm", u"head", u"leg"})};
    for (const SampleJoint& joint : SampleJoints())
        parts.push_back(JointChunk(joint.fields));
    return Chunk("pose", Concat(parts));
}

// Morphings "face" (target "base", frame targets smile and blink) and
// "mouth" (disabled, no keys): the file's table lists the texts in first
// use: face 0, base 1, smile 2, blink 3, mouth 4.
Bytes SampleMorphingChunk() {
    // Keys in the file name their frame target by text index, while the engine's keys index the
    // morphing's own list. The keys 2, 3, 2 here are the keys 0, 1, 0 that BuildSample adds for
    // smile and blink.
    return Chunk("morphing", Concat({Strings({u"face", u"base", u"smile", u"blink", u"mouth"}),
                                     TargetChunk({0, 1, 0, {{2, 0.25f}, {3, 1.0f}, {2, 0.5f}}}),
                                     TargetChunk({4, 1, 1, {}})}));
}

Bytes SampleSelectorChunk() {
    return Chunk("mesh_sel", Concat({Strings({u"body", u"hat"}), MeshSwitchChunk(0, 1),
                                     MeshSwitchChunk(1, 0)}));
}

// The reader takes the chunks in other orders too, but the engine's writer uses this one, and its
// output is compared byte for byte. The cut test also relies on the meta record being first.
Bytes SampleFile() {
    return PoseFile(
        {MetaInfo(7, 1500, 30), SamplePoseChunk(), SampleMorphingChunk(), SampleSelectorChunk()});
}

S3DModelPose::Vector3 V(const Vec3& v) {
    return {v[0], v[1], v[2]};
}

// The same pose built through the engine's tables.
void BuildSample(S3DModelPose& pose) {
    pose.GetMetaInfo() = {7, 1500, 30};
    for (const SampleJoint& sample : SampleJoints()) {
        auto* joint = new S3DModelPose::Joint;
        const JointFields& s = sample.fields;
        // The initialisers follow the member order of the engine's transform: rotation, scale,
        // offset, bone handle, z-rotation. The matrix of the file record has no counterpart here,
        // since the reader does not take it over.
        joint->transform = {{s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]},
                            V(s.scale),
                            V(s.offset),
                            V(s.boneHandle),
                            s.zRotation};
        // Only bit 0 of the flags means disabled; of the sample joints, head has it set.
        joint->disabled = s.flags & 1;
        for (const Quat& q : s.rotationKeys)
            EXPECT_GE(joint->rotationKeys.Add({q[0], q[1], q[2], q[3]}), 0);
        for (const Vec3& v : s.offsetKeys)
            EXPECT_GE(joint->offsetKeys.Add(V(v)), 0);
        for (const Vec3& v : s.scaleKeys)
            EXPECT_GE(joint->scaleKeys.Add(V(v)), 0);
        // ASSERT macros return from the function they stand in, so this helper must stay void. A
        // failed assertion ends the helper but not the test that called it.
        ASSERT_GE(pose.GetJoints().Add(sample.name.c_str(), joint), 0);
    }
    auto* face = new S3DModelPose::Morphing;
    face->target = u"base";
    // The reader numbers frame targets in the order in which the keys first use them. Smile must
    // therefore be added before blink, or the pose read from the sample file would differ from
    // this one in both its list and its key indices.
    EXPECT_GE(face->frameTargets.Add(new SSystem::SString(u"smile")), 0);
    EXPECT_GE(face->frameTargets.Add(new SSystem::SString(u"blink")), 0);
    EXPECT_GE(face->keys.Add({0, 0.25f}), 0);
    EXPECT_GE(face->keys.Add({1, 1.0f}), 0);
    EXPECT_GE(face->keys.Add({0, 0.5f}), 0);
    ASSERT_GE(pose.GetMorphings().Add(u"face", face), 0);
    auto* mouth = new S3DModelPose::Morphing;
    // The same target text as face has: the file stores "base" once, and both target records point
    // to index 1.
    mouth->target = u"base";
    mouth->disabled = 1;
    ASSERT_GE(pose.GetMorphings().Add(u"mouth", mouth), 0);
    ASSERT_GE(pose.GetMeshSelectors().Add(u"body", new u8(1)), 0);
    ASSERT_GE(pose.GetMeshSelectors().Add(u"hat", new u8(0)), 0);
}

std::u16string Text(const SSystem::SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Compares the raw bytes, so that 0.0 and -0.0 count as different. The test for length 0 comes
// first because an empty array may have no data pointer to hand to memcmp. The comparison suits
// key types without padding, such as the quaternions and vectors passed to it here.
template <class Key>
bool SameKeys(const SSystem::SArray<Key>& a, const SSystem::SArray<Key>& b) {
    return a.GetLength() == b.GetLength() &&
           (a.GetLength() == 0 ||
            std::memcmp(a.GetData(), b.GetData(), a.GetLength() * sizeof(Key)) == 0);
}

// Every field of two poses equal, bit for bit.
void ExpectSamePose(const S3DModelPose& expected, const S3DModelPose& actual) {
    EXPECT_EQ(expected.GetMetaInfo().reserved, actual.GetMetaInfo().reserved);
    EXPECT_EQ(expected.GetMetaInfo().duration, actual.GetMetaInfo().duration);
    EXPECT_EQ(expected.GetMetaInfo().frameRatio, actual.GetMetaInfo().frameRatio);
    // The lengths are asserted rather than expected: on a mismatch the function returns here,
    // before the loop could index past the end of the shorter table. The same holds for the other
    // length assertions below.
    ASSERT_EQ(expected.GetJoints().GetLength(), actual.GetJoints().GetLength());
    for (u32 i = 0; i < expected.GetJoints().GetLength(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(*expected.GetJoints().GetTagAt(i)), Text(*actual.GetJoints().GetTagAt(i)));
        const S3DModelPose::Joint& a = *expected.GetJoints().GetValueAt(i);
        const S3DModelPose::Joint& b = *actual.GetJoints().GetValueAt(i);
        // A bitwise comparison of rotation, scale, offset, bone handle and z-rotation at once. A
        // member added to the transform is covered too, but padding inside the struct would make
        // equal poses look different.
        EXPECT_EQ(0, std::memcmp(&a.transform, &b.transform, sizeof a.transform));
        EXPECT_EQ(a.disabled, b.disabled);
        EXPECT_TRUE(SameKeys(a.rotationKeys, b.rotationKeys));
        EXPECT_TRUE(SameKeys(a.offsetKeys, b.offsetKeys));
        EXPECT_TRUE(SameKeys(a.scaleKeys, b.scaleKeys));
    }
    ASSERT_EQ(expected.GetMorphings().GetLength(), actual.GetMorphings().GetLength());
    for (u32 i = 0; i < expected.GetMorphings().GetLength(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(*expected.GetMorphings().GetTagAt(i)),
                  Text(*actual.GetMorphings().GetTagAt(i)));
        const S3DModelPose::Morphing& a = *expected.GetMorphings().GetValueAt(i);
        const S3DModelPose::Morphing& b = *actual.GetMorphings().GetValueAt(i);
        EXPECT_EQ(a.disabled, b.disabled);
        EXPECT_EQ(Text(a.target), Text(b.target));
        ASSERT_EQ(a.frameTargets.GetLength(), b.frameTargets.GetLength());
        for (u32 k = 0; k < a.frameTargets.GetLength(); ++k)
            EXPECT_EQ(Text(*a.frameTargets[k]), Text(*b.frameTargets[k]));
        ASSERT_EQ(a.keys.GetLength(), b.keys.GetLength());
        for (u32 k = 0; k < a.keys.GetLength(); ++k) {
            EXPECT_EQ(a.keys[k].index, b.keys[k].index);
            EXPECT_EQ(a.keys[k].weight, b.keys[k].weight);
        }
    }
    ASSERT_EQ(expected.GetMeshSelectors().GetLength(), actual.GetMeshSelectors().GetLength());
    for (u32 i = 0; i < expected.GetMeshSelectors().GetLength(); ++i) {
        EXPECT_EQ(Text(*expected.GetMeshSelectors().GetTagAt(i)),
                  Text(*actual.GetMeshSelectors().GetTagAt(i)));
        EXPECT_EQ(*expected.GetMeshSelectors().GetValueAt(i),
                  *actual.GetMeshSelectors().GetValueAt(i));
    }
}

// Returns the reader's own result: 0 for a complete read, 1 for a failure. The memory file is gone
// when this returns, so the checks that follow see only what the pose itself holds.
int Read(S3DModelPose& pose, const Bytes& bytes) {
    MemoryFile file(bytes);
    return pose.ReadFile(&file);
}

TEST(PoseFile, ReadsTheTestWritersFile) {
    S3DModelPose expected;
    BuildSample(expected);
    S3DModelPose pose;
    ASSERT_EQ(0, Read(pose, SampleFile()));
    ExpectSamePose(expected, pose);
    // Reading names joints but attaches them to no bones; a model is bound only when the pose is
    // applied.
    EXPECT_EQ(nullptr, pose.GetBoundModel());
}

TEST(PoseFile, EngineWriterIsByteIdenticalToTheTestWriter) {
    S3DModelPose pose;
    BuildSample(pose);
    MemoryFile file;
    ASSERT_EQ(0, pose.WriteFile(&file));
    // The expected bytes come from a writer that shares no code path with the engine's and is
    // itself checked against literal bytes above. A layout mistake made alike in the engine's
    // reader and writer would survive a round trip but not this comparison.
    EXPECT_EQ(SampleFile(), file.Bytes());

    // A pose without morphings or selectors still writes both chunks, each
    // with an empty string table.
    S3DModelPose empty;
    MemoryFile emptyFile;
    ASSERT_EQ(0, empty.WriteFile(&emptyFile));
    EXPECT_EQ(PoseFile({MetaInfo(0, 0, 0), Chunk("pose", Strings({})),
                        Chunk("morphing", Strings({})), Chunk("mesh_sel", Strings({}))}),
              emptyFile.Bytes());
    S3DModelPose back;
    ASSERT_EQ(0, Read(back, emptyFile.Bytes()));
    ExpectSamePose(empty, back);
}

TEST(PoseFile, RoundTripKeepsEveryField) {
    S3DModelPose pose;
    BuildSample(pose);
    // A key outside its frame list.
    EXPECT_GE(pose.GetMorphings().GetValueAt(0)->keys.Add({9, 0.75f}), 0);
    // The sample's morphing table holds five texts, 0 to 4, so 9 lies outside it as well as
    // outside the two frame targets. An index below 5 would name a text when read back and would
    // return as a frame target instead.
    MemoryFile file;
    ASSERT_EQ(0, pose.WriteFile(&file));
    S3DModelPose back;
    ASSERT_EQ(0, Read(back, file.Bytes()));
    // The raw index 9 of the file's table names nothing and stays 9.
    ExpectSamePose(pose, back);
}

// ---- the reader's edge cases ----

JointFields Joint(std::uint32_t nameIndex, Quat rotation = {1, 0, 0, 0}) {
    JointFields fields;
    fields.nameIndex = nameIndex;
    fields.rotation = rotation;
    return fields;
}

const S3DModelPose::Joint* JointNamed(const S3DModelPose& pose, const char16_t* name) {
    return pose.GetJoints().GetAs(name);
}

// One input file with the checks for the pose read from it. The file is built by a function, so
// that this happens in its turn of the loop, under the trace that names the case. An ASSERT inside
// a check leaves only that check, and the loop goes on.
struct ReaderCase {
    const char* what;
    std::function<Bytes()> file;
    std::function<void(const S3DModelPose&)> check;
};

TEST(PoseFileReader, EdgeCases) {
    const ReaderCase cases[] = {
        {"chunks in another order",
         [] {
             return PoseFile({SampleSelectorChunk(), SampleMorphingChunk(), SamplePoseChunk(),
                              MetaInfo(7, 1500, 30)});
         },
         [](const S3DModelPose& pose) {
             S3DModelPose expected;
             BuildSample(expected);
             ExpectSamePose(expected, pose);
         }},
        {"a second pose chunk replaces the first",
         [] {
             return PoseFile({SamplePoseChunk(),
                              Chunk("pose", Concat({Strings({u"tail"}), JointChunk(Joint(0))}))});
         },
         [](const S3DModelPose& pose) {
             // A length of 1 shows that arm, head and leg of the first chunk are gone and were not
             // merged with the new joint.
             ASSERT_EQ(1u, pose.GetJoints().GetLength());
             EXPECT_NE(nullptr, JointNamed(pose, u"tail"));
         }},
        {"a joint of 100 bytes keeps the identity for the rest",
         [] {
             // The cut at 100 bytes falls inside the rotation: w is at 80, x at 88 and y at 96, so
             // half of y is left. The scale of 2 at 112 is lost, which is why the check expects
             // the identity's scale of 1.
             JointFields fields = Joint(0, {0.5, 0.5, 0.1, 0.5});
             fields.scale = {2, 2, 2};
             const Bytes record = JointRecord(fields);
             return PoseFile({Chunk(
                 "pose", Concat({Strings({u"j"}),
                                 Chunk("joint", Bytes(record.begin(), record.begin() + 100))}))});
         },
         [](const S3DModelPose& pose) {
             const S3DModelPose::Joint* joint = JointNamed(pose, u"j");
             ASSERT_NE(nullptr, joint);
             const auto& t = joint->transform;
             EXPECT_EQ(0.5, t.rotation.w);
             EXPECT_EQ(0.5, t.rotation.x);
             // Bytes 96-99 are the low half of y; its high half stays 0.
             u64 bits;
             std::memcpy(&bits, &t.rotation.y, 8);
             // As a double, 0.1 has the bits 0x3FB999999999999A. Its low half comes first in the
             // little-endian file, and the high half keeps the zeros of the identity's y.
             EXPECT_EQ(0x9999999Au, bits);
             EXPECT_EQ(0.0, t.rotation.z);
             EXPECT_EQ(1.0, t.scale.x);
             EXPECT_EQ(1.0, t.scale.z);
             EXPECT_EQ(0.0, t.offset.y);
             EXPECT_EQ(0.0, t.zRotation);
         }},
        {"a joint whose name index names no text is dropped with its keys",
         [] {
             // With two texts in the table, index 5 names nothing. The key tells whether the
             // nested chunks of the dropped joint are dropped too or end up in the joint that
             // follows, whose key list must stay empty.
             JointFields bad = Joint(5);
             bad.rotationKeys = {{0, 0, 0, 1}};
             JointFields good = Joint(1, {0, 0, 1, 0});
             return PoseFile({Chunk(
                 "pose", Concat({Strings({u"a", u"b"}), JointChunk(bad), JointChunk(good)}))});
         },
         [](const S3DModelPose& pose) {
             ASSERT_EQ(1u, pose.GetJoints().GetLength());
             const S3DModelPose::Joint* b = JointNamed(pose, u"b");
             ASSERT_NE(nullptr, b);
             EXPECT_EQ(1.0, b->transform.rotation.y);
             EXPECT_EQ(0u, b->rotationKeys.GetLength());
         }},
        {"only a metainfo chunk", [] { return PoseFile({MetaInfo(1, 2, 3)}); },
         [](const S3DModelPose& pose) {
             EXPECT_EQ(1u, pose.GetMetaInfo().reserved);
             EXPECT_EQ(2u, pose.GetMetaInfo().duration);
             EXPECT_EQ(3u, pose.GetMetaInfo().frameRatio);
             EXPECT_EQ(0u, pose.GetJoints().GetLength());
             EXPECT_EQ(0u, pose.GetMorphings().GetLength());
             EXPECT_EQ(0u, pose.GetMeshSelectors().GetLength());
         }},
        {"two keys naming two frame targets, and one naming no text",
         [] {
             return PoseFile({Chunk(
                 "morphing",
                 Concat({Strings({u"m", u"t", u"x", u"y"}),
                         TargetChunk({0, 1, 0, {{3, 0.5f}, {2, 1.0f}, {3, 0.0f}, {40, 0.1f}}})}))});
         },
         [](const S3DModelPose& pose) {
             // Frame targets are collected in order of first use, not in table order. Text 3 (y)
             // becomes 0, text 2 (x) becomes 1, the second use of text 3 finds 0 again, and 40
             // names no text and is kept as it is.
             const S3DModelPose::Morphing* m = pose.GetMorphings().GetAs(u"m");
             ASSERT_NE(nullptr, m);
             EXPECT_EQ(u"t", Text(m->target));
             ASSERT_EQ(2u, m->frameTargets.GetLength());
             EXPECT_EQ(u"y", Text(*m->frameTargets[0]));
             EXPECT_EQ(u"x", Text(*m->frameTargets[1]));
             ASSERT_EQ(4u, m->keys.GetLength());
             EXPECT_EQ(0u, m->keys[0].index);
             EXPECT_EQ(1u, m->keys[1].index);
             EXPECT_EQ(0u, m->keys[2].index);
             EXPECT_EQ(40u, m->keys[3].index);
             EXPECT_EQ(1.0f, m->keys[1].weight);
         }},
        {"target and switch records naming no text, or cut short, are dropped",
         [] {
             // With one text in each table, the first target record has a bad target index, the
             // second a bad name index, and the third is 12 bytes of the 16 needed. A dropped
             // record does not end the read: the last switch, after two dropped ones, still
             // arrives.
             return PoseFile({Chunk("morphing", Concat({Strings({u"m"}), TargetChunk({0, 3, 0, {}}),
                                                        TargetChunk({3, 0, 0, {}}),
                                                        Chunk("target", Bytes(12, 0))})),
                              Chunk("mesh_sel", Concat({Strings({u"s"}), MeshSwitchChunk(1, 1),
                                                        Chunk("mesh_swt", Bytes(15, 0)),
                                                        MeshSwitchChunk(0, 3)}))});
         },
         [](const S3DModelPose& pose) {
             EXPECT_EQ(0u, pose.GetMorphings().GetLength());
             ASSERT_EQ(1u, pose.GetMeshSelectors().GetLength());
             EXPECT_EQ(1, *pose.GetMeshSelectors().GetAs(u"s"));  // bit 0 of the flags
         }},
        {"keys beyond the chunk's data are zero, a short key header is ignored",
         [] {
             JointFields fields = Joint(0);
             Bytes content = JointRecord(fields);
             Bytes partial;
             PutF64(partial, 0.5);
             PutF64(partial, 0.25);
             PutF64(partial, 2);
             PutF64(partial, 3);
             PutF64(partial, 4);  // a second key cut after its w
             // Five doubles are one whole key and the w of a second, while the header claims five
             // keys. The keys keep the claimed count, and what the data does not cover is all
             // zeros, not the identity rotation.
             Append(content, KeyChunk("anirotqt", 5, partial));
             // Seven bytes cannot hold the 8-byte key header, so there is no count to read and the
             // offsets stay empty.
             Append(content, Chunk("anitvec3", Bytes(7, 0xFF)));
             Append(content, Chunk("unknown", Bytes(3, 1)));
             return PoseFile({Chunk("pose", Concat({Strings({u"j"}), Chunk("joint", content)}))});
         },
         [](const S3DModelPose& pose) {
             const S3DModelPose::Joint* joint = JointNamed(pose, u"j");
             ASSERT_NE(nullptr, joint);
             ASSERT_EQ(5u, joint->rotationKeys.GetLength());
             EXPECT_EQ(0.25, joint->rotationKeys[0].x);
             EXPECT_EQ(4.0, joint->rotationKeys[1].w);
             EXPECT_EQ(0.0, joint->rotationKeys[1].x);
             EXPECT_EQ(0.0, joint->rotationKeys[4].z);
             EXPECT_EQ(0u, joint->offsetKeys.GetLength());
         }},
        {"a key count beyond the chunk and the ceiling skips the chunk",
         [] {
             Bytes content = JointRecord(Joint(0));
             Append(content, KeyChunk("anizoom3", 2, KeyBytes<3>({{1, 2, 3}, {4, 5, 6}})));
             // One above the ceiling of 65536. One key has data, so exactly 65536 lack it, which
             // the total allowance for such keys would still admit; it is the limit on the count
             // itself that skips this chunk.
             Append(content, KeyChunk("anizoom3", 65537, KeyBytes<3>({{7, 8, 9}})));
             Append(content, KeyChunk("anitvec3", 0xFFFFFFFF, {}));
             // This chunk has no data and needs the whole allowance of 65536 keys. It is read only
             // because the skipped chunks before it used none of it.
             Append(content, KeyChunk("anirotqt", 65536, {}));
             return PoseFile(
                 {Chunk("pose", Concat({Strings({u"j"}), Chunk("joint", content)})),
                  Chunk("morphing", Concat({Strings({u"m", u"t"}), Chunk("target", [] {
                                                Bytes c;
                                                // The record is put together field by field, name 0,
                                                // target 1, flags and a spare zero, because its key
                                                // chunk has to claim a count that it holds no keys
                                                // for. The morphing itself is still made, without
                                                // keys.
                                                PutU32(c, 0);
                                                PutU32(c, 1);
                                                PutU32(c, 0);
                                                PutU32(c, 0);
                                                Append(c, KeyChunk("anirotqt", 0x7FFFFFFF, {}));
                                                return c;
                                            }())}))});
         },
         [](const S3DModelPose& pose) {
             const S3DModelPose::Joint* joint = JointNamed(pose, u"j");
             ASSERT_NE(nullptr, joint);
             ASSERT_EQ(2u, joint->scaleKeys.GetLength());  // the earlier chunk's keys stay
             EXPECT_EQ(6.0, joint->scaleKeys[1].z);
             EXPECT_EQ(0u, joint->offsetKeys.GetLength());
             EXPECT_EQ(65536u, joint->rotationKeys.GetLength());  // at the ceiling: zero keys
             const S3DModelPose::Morphing* m = pose.GetMorphings().GetAs(u"m");
             ASSERT_NE(nullptr, m);
             EXPECT_EQ(0u, m->keys.GetLength());
         }},
        {"one read makes at most 65536 keys without data in all",
         [] {
             // Each joint carries data for one key, so a count of n needs n - 1 keys without data.
             // Joint a uses 39999 of the 65536; b would need 29999 more and is skipped whole,
             // leaving the remainder untouched for c, which needs 25535.
             auto joint = [](std::uint32_t name, std::uint32_t count) {
                 Bytes content = JointRecord(Joint(name));
                 Append(content, KeyChunk("anirotqt", count, KeyBytes<4>({{1, 2, 3, 4}})));
                 return Chunk("joint", content);
             };
             return PoseFile({Chunk("pose", Concat({Strings({u"a", u"b", u"c"}), joint(0, 40000),
                                                    joint(1, 30000), joint(2, 25536)}))});
         },
         [](const S3DModelPose& pose) {
             EXPECT_EQ(40000u, JointNamed(pose, u"a")->rotationKeys.GetLength());
             EXPECT_EQ(0u, JointNamed(pose, u"b")->rotationKeys.GetLength());
             // 39999 + 25535 keys without data: the budget is just enough.
             ASSERT_EQ(25536u, JointNamed(pose, u"c")->rotationKeys.GetLength());
             EXPECT_EQ(4.0, JointNamed(pose, u"c")->rotationKeys[0].z);
         }},
        {"a key count above the ceiling that the chunk holds is read",
         [] {
             // The ceiling applies only to counts that the data does not cover. These 70000 keys
             // are all present, 24 bytes each, and the distinct last one shows that the list was
             // read to its end.
             std::vector<Vec3> keys(70000, Vec3{1, 2, 3});
             keys.back() = {7, 8, 9};
             Bytes content = JointRecord(Joint(0));
             Append(content, KeyChunk("anitvec3", 70000, KeyBytes<3>(keys)));
             return PoseFile({Chunk("pose", Concat({Strings({u"j"}), Chunk("joint", content)}))});
         },
         [](const S3DModelPose& pose) {
             const S3DModelPose::Joint* joint = JointNamed(pose, u"j");
             ASSERT_NE(nullptr, joint);
             ASSERT_EQ(70000u, joint->offsetKeys.GetLength());
             EXPECT_EQ(9.0, joint->offsetKeys[69999].z);
         }},
        {"the stored matrix is not read back; unknown chunks are skipped",
         [] {
             // Bytes 8 to 79 of the record are the matrix. They are overwritten with a pattern
             // that is no rotation, so the expected quaternion can only come from the rotation
             // fields at 80.
             Bytes record = JointRecord(Joint(0, {0, 0, 0, 1}));
             for (std::size_t i = 8; i < 80; ++i)
                 record[i] = 0x7F;
             // Unknown chunks stand at the top level, between the joints' table and the joint, and
             // even before the table, so the string table need not be the first chunk inside its
             // parent.
             return PoseFile({Chunk("extra", Bytes(5, 9)),
                              Chunk("pose", Concat({Chunk("other", {}), Strings({u"j"}),
                                                    Chunk("other", {}), Chunk("joint", record)}))});
         },
         [](const S3DModelPose& pose) {
             const S3DModelPose::Joint* joint = JointNamed(pose, u"j");
             ASSERT_NE(nullptr, joint);
             EXPECT_EQ(1.0, joint->transform.rotation.z);
             EXPECT_EQ(0.0, joint->transform.rotation.w);
         }},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        S3DModelPose pose;
        ASSERT_EQ(0, Read(pose, c.file()));
        c.check(pose);
    }
}

TEST(PoseFileReader, FailuresAreReported) {
    // Not a pose file: 1, and the pose keeps what it held.
    const Bytes header = FileHeader();
    // In turn: no bytes at all, a header of zeros, another format number, and a header one byte
    // short.
    for (const Bytes& bytes : {Bytes{}, Bytes(64, 0), FileHeader(0x03001301),
                               Bytes(header.begin(), header.begin() + 63)}) {
        S3DModelPose pose;
        BuildSample(pose);
        EXPECT_EQ(1, Read(pose, bytes));
        // Both kinds of failure return 1; the contents tell them apart. Here the pose still holds
        // the sample, so the header has to be checked before the old contents are cleared.
        EXPECT_EQ(3u, pose.GetJoints().GetLength());
        EXPECT_EQ(1500u, pose.GetMetaInfo().duration);
    }
    // A pose file that fails part way: 1, with what was read before.
    struct Case {
        const char* what;
        Bytes file;
        u32 duration;
    };
    // The expected duration shows how far the read got, as the meta record comes first. In the
    // first case 11 of its 12 bytes are there, and the 0 shows that no partial record is taken
    // over and that the sample's 1500 was cleared.
    const Case cases[] = {
        {"a short metainfo chunk", PoseFile({Chunk("metainfo", Bytes(11, 1))}), 0},
        {"a pose chunk without strings",
         PoseFile({MetaInfo(0, 9, 0), Chunk("pose", JointChunk(Joint(0)))}), 9},
        {"a morphing chunk without strings", PoseFile({MetaInfo(0, 8, 0), Chunk("morphing", {})}),
         8},
        {"a selector chunk without strings", PoseFile({MetaInfo(0, 7, 0), Chunk("mesh_sel", {})}),
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S3DModelPose pose;
        BuildSample(pose);
        EXPECT_EQ(1, Read(pose, c.file));
        EXPECT_EQ(c.duration, pose.GetMetaInfo().duration);
        EXPECT_EQ(0u, pose.GetJoints().GetLength());
    }
}

// A file cut short is told from a whole one: cut anywhere but between two
// top-level chunks it fails, keeping what came before the cut; cut between
// them it is a smaller pose file of the chunks before. The header alone is
// a file of no chunks: an empty pose.
TEST(PoseFileReader, EveryCutFailsUnlessItFallsBetweenChunks) {
    const Bytes whole = SampleFile();
    const Bytes headerOnly = model_test::ReadTestData("pose-binary-cut-at-64.bin");
    ASSERT_EQ(Bytes(whole.begin(), whole.begin() + 64), headerOnly);
    // The end of the header and of each of the four chunks, five positions in all. The first is
    // 64, and ends[1] is where the meta record is complete.
    const std::vector<std::size_t> ends = TopLevelEnds(whole);
    ASSERT_EQ(5u, ends.size());
    ASSERT_EQ(whole.size(), ends.back());
    // The bound is inclusive, so the uncut file is tried as well and must succeed.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        S3DModelPose pose;
        const bool between = std::find(ends.begin(), ends.end(), size) != ends.end();
        EXPECT_EQ(between ? 0 : 1, Read(pose, Bytes(whole.begin(), whole.begin() + size)))
            << "cut at " << size;
        // The meta record comes first: kept by every cut after it.
        EXPECT_EQ(size >= ends[1] ? 1500u : 0u, pose.GetMetaInfo().duration) << "cut at " << size;
    }
    S3DModelPose pose;
    // The pose is filled first, so that the comparison with a fresh one proves that even a file
    // without chunks replaces the old contents.
    BuildSample(pose);
    ASSERT_EQ(0, Read(pose, headerOnly));
    ExpectSamePose(S3DModelPose(), pose);
}

TEST(PoseFileWriter, EveryShortWriteIsReported) {
    S3DModelPose pose;
    BuildSample(pose);
    const std::size_t size = SampleFile().size();
    // A new file object for each budget, since both the bytes and the remaining allowance belong
    // to the file. The pose is reused, so a failed write must leave it fit to be written again.
    for (std::size_t budget = 0; budget < size; ++budget) {
        MemoryFile file;
        file.SetWriteBudget(budget);
        ASSERT_EQ(1, pose.WriteFile(&file)) << "budget " << budget;
    }
    // Closing the chunks writes their headers again, so a budget of exactly
    // the file's size is short too; without a limit the write succeeds.
    MemoryFile file;
    EXPECT_EQ(0, pose.WriteFile(&file));
    EXPECT_EQ(size, file.Bytes().size());
}

TEST(PoseFile, SaveAndLoadByPath) {
    const nbx_test::ScratchFolder scratch(u"nbx_pose_file");
    const std::filesystem::path folder = scratch.Folder() / "sub folder";
    // The path has a space in the folder and Japanese letters in the file name, so it survives
    // only if it is handled as UTF-16 all the way and not narrowed to an 8-bit code page.
    const std::u16string path = (folder / u"p\u30DD\u30FC\u30BA.pose").u16string();
    S3DModelPose pose;
    BuildSample(pose);
    ASSERT_EQ(0, pose.SaveFile(path.c_str()));  // creates the missing folders
    S3DModelPose back;
    ASSERT_EQ(0, back.LoadFile(path.c_str()));
    ExpectSamePose(pose, back);
    // A file that cannot be opened gives the same result, 1, as a file that cannot be read.
    EXPECT_EQ(1, back.LoadFile((folder / u"missing.pose").u16string().c_str()));
}

}  // namespace
}  // namespace pose_file_test
