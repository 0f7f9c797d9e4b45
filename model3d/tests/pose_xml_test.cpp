// The XML form of a pose and the pose library in both stored forms.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_library.h"
#include "model3d/tests/support/pose_file_writer.h"
#include "runtime/file/chunk_file.h"
#include "runtime/xml/xml_document.h"
#include "testing/memory_file.h"

namespace {

using nbx_test::MemoryFile;
using SSystem::SXMLDocument;
using ZerovaGL::S3DModelPose;
using ZerovaGL::S3DModelPoseLibrary;

// The first element of a document read from UTF-8 text.
class Xml {
public:
    // Parses the text from an in-memory file. EXPECT lets construction go on after a failure, so a
    // test learns of a missing "pose" element from root being null.
    explicit Xml(const std::string& text) {
        MemoryFile file(std::vector<unsigned char>(text.begin(), text.end()));
        EXPECT_EQ(0, document.Read(&file, &document)) << text;
        // FindChild gives a negative index when no top-level element has this tag, so the index is
        // tested before the cast to unsigned.
        const int index = document.FindChild(SXMLDocument::typeElement, u"pose", 0);
        root = index >= 0 ? document.GetChildAt(static_cast<u32>(index)) : nullptr;
    }
    SXMLDocument document;
    // Points into document's tree, so it is valid only as long as this object lives.
    SXMLDocument* root = nullptr;
};

// The document written as UTF-8 text.
std::string WriteText(SXMLDocument& document) {
    MemoryFile file;
    EXPECT_EQ(0, document.Write(&file));
    return std::string(file.Bytes().begin(), file.Bytes().end());
}

// A new element appended to the parent, or null.
SXMLDocument* AddElement(SXMLDocument& parent, const char16_t* tag) {
    auto* element = new SXMLDocument;
    element->SetKind(SXMLDocument::typeElement);
    element->SetTag(tag);
    // No code here deletes the element; once AddChild has accepted it, it is reached and changed
    // through the parent's tree.
    return parent.AddChild(element) ? element : nullptr;
}

// Adds the joint first and lets the caller fill it in afterwards. That works because the table
// keeps the pointer itself, so later writes through the returned pointer are seen by WriteXML and
// WriteBinary. Add reports failure with a negative index.
S3DModelPose::Joint* PoseXmlAddJoint(S3DModelPose& pose, const char16_t* name) {
    auto* joint = new S3DModelPose::Joint;
    EXPECT_GE(pose.GetJoints().Add(name, joint), 0);
    return joint;
}

// Gives null for a name the table does not hold, which the tests use to show that a joint was
// dropped.
const S3DModelPose::Joint* PoseXmlJointNamed(const S3DModelPose& pose, const char16_t* name) {
    return pose.GetJoints().GetAs(name);
}

// Turns a null string into a visible marker, so a failed comparison prints it instead of
// dereferencing null.
std::u16string PoseXmlText(const SSystem::SString* s) {
    return s ? std::u16string(s->GetText(), s->GetLength()) : u"<null>";
}

// One row of the reader table: the loop in the test wraps xml in a "pose" element, reads it and
// hands the result to check.
struct XmlCase {
    const char* what;
    const char* xml;  // the content of a "pose" element
    // An ASSERT inside this function returns from the function alone, so the remaining cases still
    // run.
    std::function<void(const S3DModelPose&)> check;
};

// Each case reads its XML into a pose that already holds a joint, so the same loop also shows that
// ReadXML discards the old content before it fills the pose.
TEST(PoseXmlReader, Cases) {
    const XmlCase cases[] = {
        {"quaternion beats matrix3",
         R"(<joint id="a"><matrix3>1 0 0 0 1 0 0 0 1</matrix3><quaternion>0 1 0 0</quaternion></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // The numbers are in the order w x y z, so "0 1 0 0" has x = 1. The identity matrix
             // would have given w = 1; it stands first in the text, so the choice does not depend
             // on element order.
             EXPECT_EQ(0.0, a->transform.rotation.w);
             EXPECT_EQ(1.0, a->transform.rotation.x);
         }},
        {"matrix3 of a quarter turn about z",
         R"(<joint id="a"><matrix3>0 -1 0  1 0 0  0 0 1</matrix3></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // The nine numbers are read row by row. The trace is 0 + 0 + 1 = 1, so w = sqrt(1 +
             // 1) / 2 = 0.7071, and z = (1 - (-1)) / (4w) = 0.7071. Reading by columns would turn
             // z negative.
             EXPECT_NEAR(std::sqrt(0.5), a->transform.rotation.w, 1e-15);
             EXPECT_NEAR(std::sqrt(0.5), a->transform.rotation.z, 1e-15);
         }},
        {"euler angles z = 90 then x = 90",
         R"(<joint id="a"><euler_angles z="90"/><euler_angles x="90"/></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // Rz(90) = [[0,-1,0],[1,0,0],[0,0,1]], Rx(90) = [[1,0,0],[0,0,1],[0,-1,0]]
             // (the x turn in the opposite sense): the product [[0,0,-1],[1,0,0],[0,-1,0]].
             const double expected[3][3] = {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
             // The quaternion is turned back into a row-by-row matrix, so all nine entries can be
             // compared with the product worked out by hand.
             const auto& q = a->transform.rotation;
             const double m[3][3] = {{1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.w * q.z),
                                      2 * (q.x * q.z + q.w * q.y)},
                                     {2 * (q.x * q.y + q.w * q.z), 1 - 2 * (q.x * q.x + q.z * q.z),
                                      2 * (q.y * q.z - q.w * q.x)},
                                     {2 * (q.x * q.z - q.w * q.y), 2 * (q.y * q.z + q.w * q.x),
                                      1 - 2 * (q.x * q.x + q.y * q.y)}};
             for (int r = 0; r < 3; ++r) {
                 for (int c = 0; c < 3; ++c)
                     EXPECT_NEAR(expected[r][c], m[r][c], 1e-12) << r << c;
             }
             // A quaternion and its negative give the same matrix, so the loop above cannot tell
             // them apart. These two checks fix the sign: w = 0.5 with x = (-1 - 0) / (4 * 0.5) =
             // -0.5.
             EXPECT_NEAR(0.5, q.w, 1e-12);
             EXPECT_NEAR(-0.5, q.x, 1e-12);
         }},
        {"no rotation given: identity",
         R"(<joint id="a"><offset>1 2 3</offset><bone_handle>4 5</bone_handle><z_rotation angle="-12.5"/></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // With neither a quaternion, a matrix3 nor euler_angles the joint is still kept, and
             // its rotation is w = 1.
             EXPECT_EQ(1.0, a->transform.rotation.w);
             EXPECT_EQ(3.0, a->transform.offset.z);
             EXPECT_EQ(0.0, a->transform.boneHandle.x);  // two numbers: the default stays
             EXPECT_EQ(-12.5, a->transform.zRotation);
             EXPECT_EQ(1.0, a->transform.scale.y);
             EXPECT_EQ(0, a->disabled);
         }},
        {"too few numbers drop the joint, the others are read",
         R"(<joint id="a"><quaternion>1 0 0</quaternion></joint>
            <joint id="b" disabled="2"><quaternion>0 0 1 0</quaternion></joint>
            <joint id="c"><matrix3>1 0 0 0 1 0 0 0</matrix3></joint>
            <joint><quaternion>1 0 0 0</quaternion></joint>)",
         [](const S3DModelPose& pose) {
             // Only "b" is left: "a" has three of four quaternion numbers, "c" has eight of nine
             // matrix numbers, and the last joint has no id to be stored under.
             ASSERT_EQ(1u, pose.GetJoints().GetLength());
             const auto* b = PoseXmlJointNamed(pose, u"b");
             ASSERT_NE(nullptr, b);
             // The attribute is "2", yet 1 is stored: the field holds a flag, not the number as
             // written.
             EXPECT_EQ(1, b->disabled);
             EXPECT_EQ(1.0, b->transform.rotation.y);
         }},
        {"frame_count 3 with a text of 5 numbers",
         R"(<joint id="a"><quaternion_animation frame_count="3">1 2 3 4 5</quaternion_animation></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // frame_count sets the length of the list and the numbers fill it in order w x y z,
             // with zeros after they run out: (1 2 3 4), (5 0 0 0), (0 0 0 0).
             ASSERT_EQ(3u, a->rotationKeys.GetLength());
             EXPECT_EQ(4.0, a->rotationKeys[0].z);
             EXPECT_EQ(5.0, a->rotationKeys[1].w);
             EXPECT_EQ(0.0, a->rotationKeys[1].x);
             EXPECT_EQ(0.0, a->rotationKeys[2].w);
         }},
        {"negative or oversized frame counts skip the animation element",
         R"(<joint id="a"><vector3_animation frame_count="-1">1 2 3</vector3_animation>
              <zoom_animation frame_count="2000000000">1 2 3</zoom_animation>
              <quaternion_animation frame_count="65536">1 2 3 4</quaternion_animation></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // A refused count leaves that key list empty but keeps the joint and its other lists.
             // vector3_animation fills offsetKeys and zoom_animation fills scaleKeys.
             EXPECT_EQ(0u, a->offsetKeys.GetLength());
             EXPECT_EQ(0u, a->scaleKeys.GetLength());
             ASSERT_EQ(65536u, a->rotationKeys.GetLength());  // at the ceiling: zeros
             EXPECT_EQ(4.0, a->rotationKeys[0].z);
         }},
        {"one element makes at most 65536 keys without numbers in all",
         R"(<joint id="a"><zoom_animation frame_count="40000">1 2 3</zoom_animation></joint>
            <joint id="b"><zoom_animation frame_count="30000">1 2 3</zoom_animation>
              <vector3_animation frame_count="25536">1 2 3</vector3_animation></joint>)",
         [](const S3DModelPose& pose) {
             // The limit is shared by the joints of a pose. After the 40000 of "a", 30000 more
             // would make 70000, so that element is skipped whole rather than cut short. The 25536
             // of the other element still fit, as 40000 + 25536 = 65536.
             EXPECT_EQ(40000u, PoseXmlJointNamed(pose, u"a")->scaleKeys.GetLength());
             EXPECT_EQ(0u, PoseXmlJointNamed(pose, u"b")->scaleKeys.GetLength());
             EXPECT_EQ(25536u, PoseXmlJointNamed(pose, u"b")->offsetKeys.GetLength());
         }},
        {"the first animation element with text counts",
         R"(<joint id="a"><zoom_animation frame_count="9"/><zoom_animation frame_count="1">2 3 4</zoom_animation></joint>)",
         [](const S3DModelPose& pose) {
             const auto* a = PoseXmlJointNamed(pose, u"a");
             ASSERT_NE(nullptr, a);
             // The empty element with frame_count 9 is passed over and does not produce nine zero
             // keys; the one key comes from the second element.
             ASSERT_EQ(1u, a->scaleKeys.GetLength());
             EXPECT_EQ(4.0, a->scaleKeys[0].z);
         }},
        {"meta, morphings and selectors",
         R"(<meta duration="1500" frame_ratio="x"/>
            <morphing id="face" disabled="1" target="base"><animation>
              <frame target="smile" weight="0.25"/><frame target="blink" weight="1"/>
              <other/><frame target="smile"/></animation></morphing>
            <morphing target="nameless"/><morphing id="plain"/>
            <mesh_selector id="body" visible="true"/><mesh_selector id="hat" visible="True"/>
            <mesh_selector id="cape"/><mesh_selector visible="true"/>)",
         [](const S3DModelPose& pose) {
             EXPECT_EQ(1500u, pose.GetMetaInfo().duration);
             // The text "x" is not a number and is read as 0 without failing the whole read.
             EXPECT_EQ(0u, pose.GetMetaInfo().frameRatio);
             // "face" and "plain" are stored; the morphing that has a target but no id is dropped.
             ASSERT_EQ(2u, pose.GetMorphings().GetLength());
             const auto* face = pose.GetMorphings().GetAs(u"face");
             ASSERT_NE(nullptr, face);
             EXPECT_EQ(1, face->disabled);
             EXPECT_EQ(u"base", PoseXmlText(&face->target));
             // Three frames name two different targets. Each name is listed once, in order of
             // first appearance, and the keys refer to it by index: smile = 0, blink = 1, then
             // smile again = 0.
             ASSERT_EQ(2u, face->frameTargets.GetLength());
             EXPECT_EQ(u"blink", PoseXmlText(face->frameTargets[1]));
             ASSERT_EQ(3u, face->keys.GetLength());
             EXPECT_EQ(0u, face->keys[2].index);
             // The last frame has no weight attribute, which reads as 0 while the key itself is
             // kept.
             EXPECT_EQ(0.0f, face->keys[2].weight);
             EXPECT_EQ(1u, face->keys[1].index);
             EXPECT_EQ(0.25f, face->keys[0].weight);
             const auto* plain = pose.GetMorphings().GetAs(u"plain");
             ASSERT_NE(nullptr, plain);
             EXPECT_EQ(0u, plain->target.GetLength());
             // A selector needs both attributes: "cape" lacks visible and the last one lacks an
             // id, so neither is stored.
             ASSERT_EQ(2u, pose.GetMeshSelectors().GetLength());
             EXPECT_EQ(1, *pose.GetMeshSelectors().GetAs(u"body"));
             // The comparison with "true" is case-sensitive, so "True" means not visible.
             EXPECT_EQ(0, *pose.GetMeshSelectors().GetAs(u"hat"));
         }},
    };
    for (const XmlCase& c : cases) {
        // Adds the case's description to each failure reported below, including those from inside
        // check.
        SCOPED_TRACE(c.what);
        Xml xml(std::string("<pose>") + c.xml + "</pose>");
        // Unlike an ASSERT within check, this one ends the whole test, since ReadXML needs an
        // element to read.
        ASSERT_NE(nullptr, xml.root);
        S3DModelPose pose;
        PoseXmlAddJoint(pose, u"left over");
        EXPECT_EQ(0, pose.ReadXML(xml.root));
        EXPECT_EQ(nullptr, PoseXmlJointNamed(pose, u"left over"));
        c.check(pose);
    }
}

TEST(PoseXmlWriter, WritesTheTextsAsFormatted) {
    S3DModelPose pose;
    // The order is reserved, duration, frame ratio. The reserved 5 has no counterpart in the
    // expected meta element and comes back as 0 further down.
    pose.GetMetaInfo() = {5, 2000, 24};
    S3DModelPose::Joint* joint = PoseXmlAddJoint(pose, u"arm");
    // A turn of 120 degrees about the diagonal (1, 1, 1), with w = cos 60 = 0.5. It maps x to y, y
    // to z and z to x, which gives the matrix rows 0 0 1, 1 0 0, 0 1 0 expected below.
    joint->transform.rotation = {0.5, 0.5, 0.5, 0.5};
    // Differs from the default of 1, so the checks below can show that this value is not written.
    joint->transform.scale = {2, 2, 2};
    joint->transform.offset = {1, -2, 0.125};
    joint->transform.zRotation = 10;
    joint->disabled = 1;
    EXPECT_GE(joint->rotationKeys.Add({1, 0, 0, 0}), 0);
    EXPECT_GE(joint->rotationKeys.Add({0, 0, 0, 1}), 0);
    auto* face = new S3DModelPose::Morphing;
    face->target = u"base";
    EXPECT_GE(face->frameTargets.Add(new SSystem::SString(u"smile")), 0);
    EXPECT_GE(face->keys.Add({0, 0.5f}), 0);
    EXPECT_GE(face->keys.Add({3, 1.0f}), 0);  // outside the frame-target list: no element
    ASSERT_GE(pose.GetMorphings().Add(u"face", face), 0);
    ASSERT_GE(pose.GetMeshSelectors().Add(u"hat", new u8(0)), 0);

    SXMLDocument document;
    SXMLDocument* element = AddElement(document, u"pose");
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(0, pose.WriteXML(element));
    const std::string text = WriteText(document);
    // Each fragment is searched for on its own, so the order of the elements is left open, but the
    // order of attributes inside a tag is fixed by the fragment.
    for (const char* expected : {
             R"(<meta duration="2000" frame_ratio="24"/>)",
             R"(<joint disabled="1" id="arm">)",
             // The engine's %f: up to nine fraction digits, trailing zeros
             // dropped, the point always written. The second blank of a
             // double blank is kept as a character reference.
             "<quaternion>0.5 0.5 0.5 0.5</quaternion>",
             "<matrix3>0. 0. 1.&#32; 1. 0. 0.&#32; 0. 1. 0.</matrix3>",
             "<offset>1. -2. 0.125</offset>",
             "<bone_handle>0. 0. 0.</bone_handle>",
             R"(<z_rotation angle="10."/>)",
             "1. 0. 0. 0.&#10;",
             R"(<quaternion_animation frame_count="2">)",
             R"(<morphing disabled="0" id="face" target="base">)",
             R"(<frame target="smile" weight="0.5"/>)",
             R"(<mesh_selector id="hat" visible="false"/>)",
         }) {
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
    }
    // "scale" may not occur anywhere in the text, and a joint with an empty offsetKeys list writes
    // no vector3_animation element at all.
    EXPECT_EQ(std::string::npos, text.find("scale"));
    EXPECT_EQ(std::string::npos, text.find("vector3_animation"));
    // Counts the frame elements. The blank after the tag name keeps other words starting with
    // "frame" out of the count. Of the two keys, the one with index 3 has no target to name, so
    // one element remains.
    EXPECT_EQ(1u, [&] {
        std::size_t n = 0;
        for (std::size_t at = text.find("<frame "); at != std::string::npos;
             at = text.find("<frame ", at + 1))
            ++n;
        return n;
    }());

    // Read back through the text: everything but the static scale returns.
    Xml back(text);
    ASSERT_NE(nullptr, back.root);
    S3DModelPose read;
    EXPECT_EQ(0, read.ReadXML(back.root));
    const auto* arm = PoseXmlJointNamed(read, u"arm");
    ASSERT_NE(nullptr, arm);
    // The text carries no scale, so the joint that was written with 2 comes back with the default
    // 1.
    EXPECT_EQ(1.0, arm->transform.scale.x);
    EXPECT_EQ(-2.0, arm->transform.offset.y);
    EXPECT_EQ(10.0, arm->transform.zRotation);
    EXPECT_EQ(1, arm->disabled);
    ASSERT_EQ(2u, arm->rotationKeys.GetLength());
    // Shows that the reader accepts the line breaks written between keys as separators: the second
    // key's z is the eighth number.
    EXPECT_EQ(1.0, arm->rotationKeys[1].z);
    EXPECT_EQ(0u, read.GetMetaInfo().reserved);
    EXPECT_EQ(2000u, read.GetMetaInfo().duration);
    ASSERT_EQ(1u, read.GetMorphings().GetValueAt(0)->keys.GetLength());
    EXPECT_EQ(0, *read.GetMeshSelectors().GetAs(u"hat"));
}

// The two lists have different lengths, 2 and 5, so an element written with the other list's count
// or values would be noticed.
TEST(PoseXmlWriter, FrameCountsFollowEachKeyList) {
    S3DModelPose pose;
    S3DModelPose::Joint* joint = PoseXmlAddJoint(pose, u"j");
    for (int i = 0; i < 2; ++i)
        EXPECT_GE(joint->offsetKeys.Add({double(i), 0, 0}), 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_GE(joint->scaleKeys.Add({1, double(i), 1}), 0);
    SXMLDocument document;
    SXMLDocument* element = AddElement(document, u"pose");
    ASSERT_NE(nullptr, element);
    EXPECT_EQ(0, pose.WriteXML(element));
    const std::string text = WriteText(document);
    EXPECT_NE(std::string::npos, text.find(R"(<zoom_animation frame_count="5">)")) << text;
    EXPECT_NE(std::string::npos, text.find(R"(<vector3_animation frame_count="2">)")) << text;
    Xml back(text);
    S3DModelPose read;
    EXPECT_EQ(0, read.ReadXML(back.root));
    ASSERT_NE(nullptr, PoseXmlJointNamed(read, u"j"));
    ASSERT_EQ(5u, PoseXmlJointNamed(read, u"j")->scaleKeys.GetLength());
    // The last of the five keys was given y = 4, so the whole list came through, in order.
    EXPECT_EQ(4.0, PoseXmlJointNamed(read, u"j")->scaleKeys[4].y);
    EXPECT_EQ(2u, PoseXmlJointNamed(read, u"j")->offsetKeys.GetLength());
}

// ---- the library ----

void FillLibrary(S3DModelPoseLibrary& library) {
    // The names are added out of alphabetical order on purpose: the table returns them as idle,
    // run, walk, and the tests below rely on that order.
    for (const char16_t* name : {u"walk", u"run", u"idle"}) {
        auto* pose = new S3DModelPose;
        pose->GetMetaInfo() = {1, 2, 3};
        // The joint bears its pose's name, so a pose stored under the wrong name is found out by
        // the joint lookup.
        S3DModelPose::Joint* joint = PoseXmlAddJoint(*pose, name);
        joint->transform.rotation = {0, 0, 1, 0};
        EXPECT_GE(joint->rotationKeys.Add({0.5, 0.5, 0.5, 0.5}), 0);
        // Together with the meta values and the morphing, this is content that the XML form keeps
        // and the binary form leaves out.
        ASSERT_GE(pose->GetMeshSelectors().Add(u"hat", new u8(1)), 0);
        ASSERT_GE(pose->GetMorphings().Add(u"m", new S3DModelPose::Morphing), 0);
        ASSERT_GE(library.GetPoses().Add(name, pose), 0);
    }
}

// Writes the library into a "poses" chunk behind a file header. The bytes are taken after
// AscendChunk and Close, when the chunk has been ended and the file finished.
std::vector<unsigned char> WriteBinaryRecord(S3DModelPoseLibrary& library) {
    MemoryFile file;
    SSystem::SChunkFile chunks;
    const pose_test::Bytes header = pose_test::FileHeader(1, "library");
    EXPECT_EQ(0, chunks.Open(&file, false, SSystem::SChunkFile::kModeWrite, header.data()));
    EXPECT_EQ(0, chunks.DescendChunk("poses"));
    EXPECT_EQ(0, library.WriteBinary(&chunks));
    EXPECT_EQ(0, chunks.AscendChunk());
    chunks.Close();
    return file.Bytes();
}

// Enters the "poses" chunk, which ReadBinary expects to be the current one. Its result is returned
// unchecked because one caller expects 1 instead of 0.
int ReadBinaryRecord(S3DModelPoseLibrary& library, const std::vector<unsigned char>& bytes) {
    MemoryFile file(bytes);
    SSystem::SChunkFile chunks;
    EXPECT_EQ(0, chunks.Open(&file, false, 0, nullptr));
    EXPECT_EQ(0, chunks.DescendChunk("poses"));
    return library.ReadBinary(&chunks);
}

TEST(PoseLibrary, BinaryFormHoldsJointsOnly) {
    S3DModelPoseLibrary library;
    FillLibrary(library);
    const auto bytes = WriteBinaryRecord(library);
    // Names in table order, then each pose's joints as the pose file has them.
    using namespace pose_test;
    // The expected bytes are put together by the test support code and not by the library, so a
    // mistake shared by its writer and reader would still show.
    std::vector<Bytes> parts = {Strings({u"idle", u"run", u"walk"})};
    for (const char16_t* name : {u"idle", u"run", u"walk"}) {
        JointFields joint;
        joint.rotation = {0, 0, 1, 0};
        joint.rotationKeys = {{0.5, 0.5, 0.5, 0.5}};
        // A pose chunk begins with its own table of joint names, followed by a joint chunk for
        // each name.
        parts.push_back(Chunk("pose", Concat({Strings({name}), JointChunk(joint)})));
    }
    Bytes expected = FileHeader(1, "library");
    Append(expected, Chunk("poses", Concat(parts)));
    EXPECT_EQ(expected, bytes);

    S3DModelPoseLibrary back;
    ASSERT_EQ(0, ReadBinaryRecord(back, bytes));
    ASSERT_EQ(3u, back.GetPoses().GetLength());
    for (const char16_t* name : {u"walk", u"run", u"idle"}) {
        const S3DModelPose* pose = back.GetPoses().GetAs(name);
        ASSERT_NE(nullptr, pose);
        // FillLibrary had set duration 2, a morphing and a selector; a pose read from the binary
        // form has none of them.
        EXPECT_EQ(0u, pose->GetMetaInfo().duration);
        EXPECT_EQ(0u, pose->GetMorphings().GetLength());
        EXPECT_EQ(0u, pose->GetMeshSelectors().GetLength());
        const S3DModelPose::Joint* joint = pose->GetJoints().GetAs(name);
        ASSERT_NE(nullptr, joint);
        EXPECT_EQ(1.0, joint->transform.rotation.y);
        ASSERT_EQ(1u, joint->rotationKeys.GetLength());
    }
}

TEST(PoseLibrary, BinaryReaderEdges) {
    using namespace pose_test;
    // Builds a complete library file whose "poses" chunk holds just the given parts, so that a
    // case can leave out or misplace some of them.
    auto record = [](const std::vector<Bytes>& parts) {
        Bytes file = FileHeader(1, "library");
        Append(file, Chunk("poses", Concat(parts)));
        return file;
    };
    const Bytes onePose = Chunk("pose", Concat({Strings({u"j"}), JointChunk(JointFields{})}));
    // More pose chunks than names: the extra ones are dropped; other chunks
    // between them do not count.
    S3DModelPoseLibrary library;
    ASSERT_EQ(0, ReadBinaryRecord(library, record({Strings({u"a", u"b"}), onePose,
                                                   Chunk("other", {}), onePose, onePose})));
    // The names go to the pose chunks in order: "a" to the first, "b" to the one after the "other"
    // chunk, and no name is left for the third.
    EXPECT_EQ(2u, library.GetPoses().GetLength());
    EXPECT_NE(nullptr, library.GetPoses().GetAs(u"b"));
    // A pose chunk whose joints cannot be read is dropped.
    ASSERT_EQ(
        0, ReadBinaryRecord(library, record({Strings({u"a", u"b"}),
                                             Chunk("pose", JointChunk(JointFields{})), onePose})));
    // The first chunk has no table of joint names and fails, but it still uses up the name "a", so
    // the good chunk becomes "b". The count of 1 also shows that the two poses of the previous
    // read are gone.
    ASSERT_EQ(1u, library.GetPoses().GetLength());
    EXPECT_NE(nullptr, library.GetPoses().GetAs(u"b"));
    // Keys without data count across the library's poses.
    auto keyPose = [](std::uint32_t count) {
        Bytes joint = JointRecord(JointFields{});
        Append(joint, KeyChunk("anitvec3", count, {}));
        return Chunk("pose", Concat({Strings({u"j"}), Chunk("joint", joint)}));
    };
    ASSERT_EQ(0, ReadBinaryRecord(library,
                                  record({Strings({u"a", u"b"}), keyPose(60000), keyPose(60000)})));
    EXPECT_EQ(60000u,
              library.GetPoses().GetAs(u"a")->GetJoints().GetAs(u"j")->offsetKeys.GetLength());
    // The second 60000 would make 120000 in all, past what the reader allows, so "b" keeps its
    // pose and joint but gets no offset keys.
    EXPECT_EQ(0u, library.GetPoses().GetAs(u"b")->GetJoints().GetAs(u"j")->offsetKeys.GetLength());
    // Without a string table: 1, the library unchanged.
    EXPECT_EQ(1, ReadBinaryRecord(library, record({onePose})));
    // These are "a" and "b" from the read before: the missing table is noticed before the old
    // poses are cleared.
    EXPECT_EQ(2u, library.GetPoses().GetLength());
}

TEST(PoseLibrary, XmlFormRoundTrip) {
    S3DModelPoseLibrary library;
    FillLibrary(library);
    SXMLDocument document;
    SXMLDocument* poses = AddElement(document, u"poses");
    ASSERT_NE(nullptr, poses);
    library.WriteXML(poses);
    ASSERT_EQ(3u, poses->GetChildCount());
    // CompareWide gives 0 for equal texts. "idle" was added last but is written first, since the
    // writer follows the table's order.
    EXPECT_EQ(0, poses->GetChildAt(0)->GetAttribute(u"id")->CompareWide(u"idle"));
    // A "pose" without an id is passed over.
    ASSERT_NE(nullptr, AddElement(*poses, u"pose"));

    S3DModelPoseLibrary back;
    // Filled beforehand with the same three names, so the count of 3 after reading shows that old
    // poses are replaced and not added to.
    FillLibrary(back);
    // Reads straight from the tree that WriteXML built, without going through text.
    EXPECT_EQ(0, back.ReadXML(poses));
    ASSERT_EQ(3u, back.GetPoses().GetLength());
    const S3DModelPose* run = back.GetPoses().GetAs(u"run");
    ASSERT_NE(nullptr, run);
    // From the meta values {1, 2, 3} set by FillLibrary. Unlike the binary form, the XML form
    // returns them together with the morphing and the selector.
    EXPECT_EQ(2u, run->GetMetaInfo().duration);
    EXPECT_EQ(1u, run->GetMorphings().GetLength());
    EXPECT_EQ(1, *run->GetMeshSelectors().GetAs(u"hat"));
    ASSERT_NE(nullptr, run->GetJoints().GetAs(u"run"));
    EXPECT_EQ(1u, run->GetJoints().GetAs(u"run")->rotationKeys.GetLength());
}

}  // namespace
