// Reading a pose from its XML form. The reader never fails as a whole:
// malformed joints, morphings and selectors are skipped, invalid numbers
// read as 0 in attributes and end the number list in texts.
#include <algorithm>
#include <cmath>
#include <new>

#include "model3d/pose/key_budget.h"
#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_records.h"
#include "model3d/string_table.h"
#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"

namespace ZerovaGL {

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;

bool HasTag(const SXMLDocument* node, const char16_t* tag) {
    return node->GetKind() == SXMLDocument::typeElement && node->GetTag().CompareWide(tag) == 0;
}

// The first child element with the tag, or null.
const SXMLDocument* FirstChild(const SXMLDocument* element, const char16_t* tag) {
    const int index = element->FindChild(SXMLDocument::typeElement, tag, 0);
    return index < 0 ? nullptr : element->GetChildAt(static_cast<u32>(index));
}

// The text of the first child element with the tag, or null when there is
// no such child or it has no text.
const SString* FirstChildText(const SXMLDocument* element, const char16_t* tag) {
    const SXMLDocument* child = FirstChild(element, tag);
    return child ? child->GetContents() : nullptr;
}

// Up to `count` numbers from the start of the text into items: how many
// were read (the list ends at the first thing that is no number).
int ReadNumbers(const SString& text, double* items, int count) {
    SSystem::SStringParser parser;
    parser.AttachString(text);
    return parser.ReadReals(items, count, SSystem::SStringParser::ctrlCStyleNumber, nullptr);
}

bool ReadVector(const SXMLDocument* element, const char16_t* tag, S3DModelPose::Vector3& out) {
    const SString* text = FirstChildText(element, tag);
    double v[3];
    if (!text || ReadNumbers(*text, v, 3) < 3)
        return false;
    out = {v[0], v[1], v[2]};
    return true;
}

struct Matrix3 {
    double m[3][3];
};

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    }
    return r;
}

// The rotation of the "euler_angles" children, in document order, each
// turning by z, then y, then x degrees (the x turn has the opposite sense).
S3DMatrix EulerRotation(const SXMLDocument* element) {
    Matrix3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180;
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* child = element->GetChildAt(i);
        if (!HasTag(child, u"euler_angles"))
            continue;
        const double z = child->GetAttributeReal(0, u"z") * kRadiansPerDegree;
        const double y = child->GetAttributeReal(0, u"y") * kRadiansPerDegree;
        const double x = child->GetAttributeReal(0, u"x") * kRadiansPerDegree;
        const double cz = std::cos(z), sz = std::sin(z);
        const double cy = std::cos(y), sy = std::sin(y);
        const double cx = std::cos(x), sx = std::sin(x);
        m = Multiply(m, {{{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}}});
        m = Multiply(m, {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}});
        m = Multiply(m, {{{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}}});
    }
    S3DMatrix out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out.m[i][j] = m.m[i][j];
    }
    return out;
}

// The rotation of a joint: false when the element gives too few numbers.
bool ReadRotation(const SXMLDocument* element, S3DQuaternion& out) {
    if (const SString* text = FirstChildText(element, u"quaternion")) {
        double q[4];
        if (ReadNumbers(*text, q, 4) < 4)
            return false;
        out = {q[0], q[1], q[2], q[3]};
        return true;
    }
    S3DMatrix m;
    if (const SString* text = FirstChildText(element, u"matrix3")) {
        double v[9];
        if (ReadNumbers(*text, v, 9) < 9)
            return false;
        for (int i = 0; i < 9; ++i)
            m.m[i / 3][i % 3] = v[i];
    } else {
        m = EulerRotation(element);
    }
    S3DMatrixToQuaternion(out, m);
    return true;
}

// The first child with the tag that has text: its "frame_count" and text,
// and the number of keys it may set, or -1 when there is no such child or
// the count is negative or runs past what the text could hold further than
// the key budget allows.
i64 AnimationKeyCount(const SXMLDocument* element, const char16_t* tag, u32 components,
                      const SString*& text) {
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* child = element->GetChildAt(i);
        if (!HasTag(child, tag) || !(text = child->GetContents()))
            continue;
        const i64 count = child->GetAttributeInteger(u"frame_count", 0);
        // A number takes at least two units with the blank or sign that
        // separates it from the next.
        const u64 held = (u64{text->GetLength()} + 1) / 2 / components;
        if (count < 0 || !UnbackedKeyBudget::Take(static_cast<u64>(count), held))
            return -1;
        return count;
    }
    return -1;
}

// The keys of one animation element: exactly "frame_count" keys, numbers
// missing from the text being 0. False when memory runs out.
template <class Key, u32 kComponents>
bool ReadAnimation(const SXMLDocument* element, const char16_t* tag, SSystem::SArray<Key>& keys,
                   Key (*make)(const double*)) {
    const SString* text = nullptr;
    const i64 count = AnimationKeyCount(element, tag, kComponents, text);
    if (count < 0)
        return true;
    SSystem::SArray<double> numbers;
    if (!numbers.SetLength(static_cast<u32>(count) * kComponents) ||
        !keys.SetLength(static_cast<u32>(count)))
        return false;
    ReadNumbers(*text, numbers.GetData(), static_cast<int>(numbers.GetLength()));
    for (u32 i = 0; i < keys.GetLength(); ++i)
        keys[i] = make(numbers.GetData() + i * kComponents);
    return true;
}

S3DQuaternion MakeRotationKey(const double* v) {
    return {v[0], v[1], v[2], v[3]};
}

S3DModelPose::Vector3 MakeVectorKey(const double* v) {
    return {v[0], v[1], v[2]};
}

void ReadJoint(const SXMLDocument* element, S3DModelPose::JointTable& joints) {
    const SString* id = element->GetAttribute(u"id");
    if (!id)
        return;
    S3DModelPose::JointTransform transform = S3DModelPose::JointTransform::Identity();
    if (!ReadRotation(element, transform.rotation))
        return;
    ReadVector(element, u"offset", transform.offset);
    ReadVector(element, u"bone_handle", transform.boneHandle);
    if (const SXMLDocument* zRotation = FirstChild(element, u"z_rotation"))
        transform.zRotation = zRotation->GetAttributeReal(0, u"angle");
    auto* joint = new (std::nothrow) S3DModelPose::Joint;
    if (!joint)
        return;
    joint->transform = transform;
    joint->disabled = element->GetAttributeInteger(u"disabled", 0) != 0;
    const bool keysRead = ReadAnimation<S3DQuaternion, 4>(element, u"quaternion_animation",
                                                          joint->rotationKeys, MakeRotationKey) &&
                          ReadAnimation<S3DModelPose::Vector3, 3>(
                              element, u"vector3_animation", joint->offsetKeys, MakeVectorKey) &&
                          ReadAnimation<S3DModelPose::Vector3, 3>(element, u"zoom_animation",
                                                                  joint->scaleKeys, MakeVectorKey);
    if (!keysRead) {
        delete joint;
        return;
    }
    static_cast<void>(joints.Add(id->GetText(), joint));  // the table deletes what it cannot hold
}

void ReadMorphing(const SXMLDocument* element, S3DModelPose::MorphingTable& morphings) {
    const SString* id = element->GetAttribute(u"id");
    if (!id)
        return;
    auto* morphing = new (std::nothrow) S3DModelPose::Morphing;
    if (!morphing)
        return;
    element->GetAttributeString(morphing->target, u"target", u"");
    morphing->disabled = element->GetAttributeInteger(u"disabled", 0) != 0;
    if (const SXMLDocument* animation = FirstChild(element, u"animation")) {
        S3DStringIndex frameTargets(morphing->frameTargets);
        for (u32 i = 0; i < animation->GetChildCount(); ++i) {
            const SXMLDocument* frame = animation->GetChildAt(i);
            if (!HasTag(frame, u"frame"))
                continue;
            SString target;
            frame->GetAttributeString(target, u"target", u"");
            const int index = frameTargets.FindOrAdd(target);
            const S3DModelPose::MorphKey key = {
                static_cast<u32>(index), static_cast<float>(frame->GetAttributeReal(0, u"weight"))};
            if (index < 0 || morphing->keys.Add(key) < 0) {
                delete morphing;
                return;
            }
        }
    }
    static_cast<void>(morphings.Add(id->GetText(), morphing));
}

void ReadMeshSelector(const SXMLDocument* element, S3DModelPose::MeshSelectorTable& selectors) {
    const SString* id = element->GetAttribute(u"id");
    const SString* visible = element->GetAttribute(u"visible");
    if (!id || !visible)
        return;
    if (auto* byte = new (std::nothrow) u8(visible->CompareWide(u"true") == 0 ? 1 : 0))
        static_cast<void>(selectors.Add(id->GetText(), byte));
}

}  // namespace

int S3DModelPose::ReadXML(const SSystem::SXMLDocument* element) {
    const UnbackedKeyBudget budget;
    Clear();
    if (!element)
        return 0;
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SXMLDocument* child = element->GetChildAt(i);
        if (HasTag(child, u"meta")) {
            meta.duration = static_cast<u32>(child->GetAttributeInteger(u"duration", 0));
            meta.frameRatio = static_cast<u32>(child->GetAttributeInteger(u"frame_ratio", 0));
        } else if (HasTag(child, u"joint")) {
            ReadJoint(child, joints);
        } else if (HasTag(child, u"morphing")) {
            ReadMorphing(child, morphings);
        } else if (HasTag(child, u"mesh_selector")) {
            ReadMeshSelector(child, meshSelectors);
        }
    }
    return 0;
}

}  // namespace ZerovaGL
