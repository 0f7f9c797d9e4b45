// Writing a pose as XML: "meta", then one "joint" per joint, one "morphing"
// per morphing and one "mesh_selector" per selector. Numbers in texts are
// written with "%f"; the static scale of a joint has no XML form.
#include <new>
#include <string>

#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_records.h"
#include "runtime/xml/xml_document.h"

namespace ZerovaGL {

namespace {

using SSystem::SString;
using SSystem::SXMLDocument;

// A new element appended to `parent`, or null when memory runs out.
SXMLDocument* AddElement(SXMLDocument* parent, const char16_t* tag) {
    auto* element = new SXMLDocument;
    if (!element)
        return nullptr;
    // Kind and tag are set before the element joins the parent. Callers fill it through the
    // returned pointer and never delete it.
    element->SetKind(SXMLDocument::typeElement);
    element->SetTag(tag);
    return parent->AddChild(element) ? element : nullptr;
}

// The values as text; empty when there is no memory for it (never the text
// of an earlier call).
template <class... Values>
SString Formatted(const char16_t* format, const Values&... values) {
    SString text;
    if (!text.Format(format, values...))
        return SString();
    return text;
}

// When the element cannot be added the text is dropped, and the caller goes on with its next
// element.
void AddTextElement(SXMLDocument* parent, const char16_t* tag, const SString& text) {
    if (SXMLDocument* element = AddElement(parent, tag))
        element->SetContents(text);
}

SString FormatVector(const S3DModelPose::Vector3& v) {
    return Formatted(u"%f %f %f", v.x, v.y, v.z);
}

// An animation element: "frame_count" and one line per key.
template <class Key>
void AddAnimation(SXMLDocument* joint, const char16_t* tag, const SSystem::SArray<Key>& keys,
                  SString (*formatLine)(const Key&)) {
    // No keys means no element at all, which ReadAnimation takes as an empty key array.
    if (keys.GetLength() == 0)
        return;
    SXMLDocument* element = AddElement(joint, tag);
    if (!element)
        return;
    // The reader sizes its key array by this count and fills numbers missing from the text with 0,
    // so it must match the number of lines below.
    element->SetAttributeInteger(u"frame_count", keys.GetLength());
    std::u16string lines;  // grows by doubling; the engine string grows exactly
    try {
        for (u32 i = 0; i < keys.GetLength(); ++i) {
            const SString line = formatLine(keys[i]);
            lines.append(line.GetText(), line.GetLength());
        }
    } catch (const std::bad_alloc&) {
        // Leaves the element with its count but without text; the reader passes over an animation
        // element that has none.
        return;
    }
    element->SetContents(SString(lines.c_str(), static_cast<int>(lines.size())));
}

// The order w, x, y, z is the one MakeRotationKey expects. The closing line break also separates
// the keys: without it the last number of one key would run into the first of the next.
SString FormatRotationLine(const S3DQuaternion& q) {
    return Formatted(u"%f %f %f %f\n", q.w, q.x, q.y, q.z);
}

SString FormatVectorLine(const S3DModelPose::Vector3& v) {
    return Formatted(u"%f %f %f\n", v.x, v.y, v.z);
}

void WriteJoint(SXMLDocument* parent, const SString& name, const S3DModelPose::Joint& joint) {
    SXMLDocument* element = AddElement(parent, u"joint");
    if (!element)
        return;
    element->SetAttribute(u"id", name);
    element->SetAttributeInteger(u"disabled", joint.disabled ? 1 : 0);
    const S3DModelPose::JointTransform& t = joint.transform;
    AddTextElement(
        element, u"quaternion",
        Formatted(u"%f %f %f %f", t.rotation.w, t.rotation.x, t.rotation.y, t.rotation.z));
    double m[9];
    // Written for readers that want a matrix; ReadRotation looks for "quaternion" first and turns
    // to "matrix3" only when there is no quaternion text.
    pose_file::RotationMatrixOf(t.rotation, m);
    AddTextElement(element, u"matrix3",
                   Formatted(u"%f %f %f  %f %f %f  %f %f %f", m[0], m[1], m[2], m[3], m[4], m[5],
                             m[6], m[7], m[8]));
    AddTextElement(element, u"offset", FormatVector(t.offset));
    AddTextElement(element, u"bone_handle", FormatVector(t.boneHandle));
    if (SXMLDocument* zRotation = AddElement(element, u"z_rotation"))
        zRotation->SetAttributeReal(t.zRotation, u"angle");
    // The reader finds these by tag, so the pairing matters and the order does not:
    // "vector3_animation" carries the offset keys and "zoom_animation" the scale keys.
    AddAnimation(element, u"quaternion_animation", joint.rotationKeys, FormatRotationLine);
    AddAnimation(element, u"vector3_animation", joint.offsetKeys, FormatVectorLine);
    AddAnimation(element, u"zoom_animation", joint.scaleKeys, FormatVectorLine);
}

void WriteMorphing(SXMLDocument* parent, const SString& name,
                   const S3DModelPose::Morphing& morphing) {
    SXMLDocument* element = AddElement(parent, u"morphing");
    if (!element)
        return;
    element->SetAttribute(u"id", name);
    element->SetAttributeInteger(u"disabled", morphing.disabled ? 1 : 0);
    element->SetAttribute(u"target", morphing.target);
    if (morphing.keys.GetLength() == 0)
        return;
    SXMLDocument* animation = AddElement(element, u"animation");
    if (!animation)
        return;
    for (u32 i = 0; i < morphing.keys.GetLength(); ++i) {
        const S3DModelPose::MorphKey& key = morphing.keys[i];
        // Keys are written with the target's text instead of its index, and the range is tested
        // before the list is touched. Reading numbers the texts anew in order of first use: with
        // targets {"a", "b"}, keys 1, 0 come back as 0, 1 with targets {"b", "a"}, which names the
        // same texts.
        const SString* target = key.index < morphing.frameTargets.GetLength()
                                    ? morphing.frameTargets[key.index]
                                    : nullptr;
        if (!target)
            continue;  // a key outside the frame-target list has no form here
        if (SXMLDocument* frame = AddElement(animation, u"frame")) {
            frame->SetAttribute(u"target", *target);
            frame->SetAttributeReal(key.weight, u"weight");
        }
    }
}

}  // namespace

int S3DModelPose::WriteXML(SSystem::SXMLDocument* element) const {
    if (!element)
        return 0;
    // Elements are added independently of each other: one that cannot be added is left out, the
    // rest still follow, and the result stays 0. The reserved word of the meta data is kept only
    // by the binary form.
    if (SXMLDocument* metaElement = AddElement(element, u"meta")) {
        metaElement->SetAttributeInteger(u"duration", meta.duration);
        metaElement->SetAttributeInteger(u"frame_ratio", meta.frameRatio);
    }
    for (u32 i = 0; i < joints.GetLength(); ++i) {
        // An entry without a value is skipped together with its name, unlike in the binary form,
        // where the name still goes into the string table.
        if (const Joint* joint = joints.GetValueAt(i))
            WriteJoint(element, *joints.GetTagAt(i), *joint);
    }
    for (u32 i = 0; i < morphings.GetLength(); ++i) {
        if (const Morphing* morphing = morphings.GetValueAt(i))
            WriteMorphing(element, *morphings.GetTagAt(i), *morphing);
    }
    for (u32 i = 0; i < meshSelectors.GetLength(); ++i) {
        if (const u8* visible = meshSelectors.GetValueAt(i)) {
            if (SXMLDocument* selector = AddElement(element, u"mesh_selector")) {
                selector->SetAttribute(u"id", *meshSelectors.GetTagAt(i));
                // ReadMeshSelector takes exactly "true" as visible and any other text as hidden. A
                // stored byte of 2 is written as "true" and so reads back as 1.
                selector->SetAttribute(u"visible", *visible ? u"true" : u"false");
            }
        }
    }
    return 0;
}

}  // namespace ZerovaGL
