// The pose library's binary and XML forms.
#include "model3d/pose/pose_library.h"

#include <cstring>
#include <new>

#include "model3d/pose/key_budget.h"
#include "model3d/pose/pose_records.h"
#include "model3d/string_table.h"
#include "runtime/file/chunk_file.h"
#include "runtime/xml/xml_document.h"

// Moves a table of named poses between memory and its two stored forms, leaving the content of
// each pose to S3DModelPose. The binary pair passes only joints through ReadJoints and
// WriteJoints, while the XML pair hands over the whole "pose" element, including meta data,
// morphings and mesh selectors. Both readers replace the poses already held, and a binary pose
// that fails to read is left out without ending the load.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DModelPoseLibrary, SSystem::SObject);

namespace ZerovaGL {

using namespace pose_file;

S3DModelPoseLibrary::~S3DModelPoseLibrary() = default;

int S3DModelPoseLibrary::ReadBinary(SSystem::SChunkFile* chunks) {
    const UnbackedKeyBudget budget;
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    // Cleared only once the string table has been read, so that the early return above leaves the
    // old poses in place.
    poses.RemoveAll();
    u32 next = 0;  // the n-th "pose    " chunk belongs to the n-th name
    while (chunks->DescendChunk(nullptr) == 0) {
        if (std::memcmp(chunks->GetCurrentChunk()->id, kPoseChunk, 8) == 0) {
            const SSystem::SString* name = next < names.GetLength() ? names[next] : nullptr;
            // Counts before the pose is read, so a pose that fails still uses up its name: with
            // names A, B, C and a bad second chunk, the third still becomes C. Chunks with other
            // identifiers do not count.
            ++next;
            if (name) {
                auto* pose = new S3DModelPose;
                if (pose && pose->ReadJoints(chunks) == 0) {
                    static_cast<void>(poses.Add(name->GetText(), pose));
                } else {
                    delete pose;
                }
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

int S3DModelPoseLibrary::WriteBinary(SSystem::SChunkFile* chunks) {
    S3DStringList names;
    if (!CollectTags(poses, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    for (u32 i = 0; i < poses.GetLength(); ++i) {
        S3DModelPose* pose = poses.GetValueAt(i);
        if (!pose)
            continue;
        if (chunks->DescendChunk(kPoseChunk) != 0)
            return 1;
        const int written = pose->WriteJoints(chunks);
        if (chunks->AscendChunk() != 0 || written != 0)
            return 1;
    }
    return 0;
}

int S3DModelPoseLibrary::ReadXML(const SSystem::SXMLDocument* element) {
    const UnbackedKeyBudget budget;
    // Comes before the null test, so a null element empties the library and still gives 0.
    poses.RemoveAll();
    if (!element)
        return 0;
    for (u32 i = 0; i < element->GetChildCount(); ++i) {
        const SSystem::SXMLDocument* child = element->GetChildAt(i);
        if (child->GetKind() != SSystem::SXMLDocument::typeElement ||
            child->GetTag().CompareWide(u"pose") != 0)
            continue;
        const SSystem::SString* id = child->GetAttribute(u"id");
        if (!id)
            continue;
        if (auto* pose = new S3DModelPose) {
            static_cast<void>(pose->ReadXML(child));
            static_cast<void>(poses.Add(id->GetText(), pose));
        }
    }
    return 0;
}

void S3DModelPoseLibrary::WriteXML(SSystem::SXMLDocument* element) const {
    if (!element)
        return;
    for (u32 i = 0; i < poses.GetLength(); ++i) {
        const S3DModelPose* pose = poses.GetValueAt(i);
        if (!pose)
            continue;
        auto* child = new SSystem::SXMLDocument;
        if (!child)
            return;
        child->SetKind(SSystem::SXMLDocument::typeElement);
        child->SetTag(u"pose");
        child->SetAttribute(u"id", *poses.GetTagAt(i));
        // The child is attached first and filled afterwards; if it cannot be attached, the
        // remaining poses are not written either.
        if (!element->AddChild(child))
            return;
        static_cast<void>(pose->WriteXML(child));
    }
}

}  // namespace ZerovaGL
