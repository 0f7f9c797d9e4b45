// S3DModelPoseLibrary: the poses of a model buffer, kept by name. Stored in
// two forms: binary inside the "poses   " record of the standard model file
// (a string table of the names, then one "pose    " chunk per pose holding
// its joints only) and as XML (one "pose" element per pose with its "id").
#pragma once

#include "model3d/pose/model_pose.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/object/object.h"
#include "runtime/object/reference.h"

namespace SSystem {
class SChunkFile;
class SXMLDocument;
}  // namespace SSystem

namespace ZerovaGL {

class S3DModelPoseLibrary : public SSystem::SObject {
    NBX_DECLARE_CLASS()

public:
    using PoseTable = SSystem::STagSortArray<S3DModelPose>;

    S3DModelPoseLibrary() = default;
    ~S3DModelPoseLibrary() override;

    // Inside the "poses   " record: 1 when it has no string table (the
    // library is then unchanged), else 0. Poses without a name are dropped.
    [[nodiscard]] int ReadBinary(SSystem::SChunkFile* chunks);
    // 1 when a chunk cannot be entered or a write falls short.
    [[nodiscard]] int WriteBinary(SSystem::SChunkFile* chunks);
    // Replaces the poses with the "pose" children that have an "id".
    // Always 0.
    [[nodiscard]] int ReadXML(const SSystem::SXMLDocument* element);
    // Appends one "pose" element per pose.
    void WriteXML(SSystem::SXMLDocument* element) const;

    PoseTable& GetPoses() { return poses; }
    const PoseTable& GetPoses() const { return poses; }
    // Another library this one is linked to (set up by the model buffer).
    SSystem::SSmartReference<S3DModelPoseLibrary>& GetLink() { return link; }

private:
    PoseTable poses;
    SSystem::SSmartReference<S3DModelPoseLibrary> link;
};

}  // namespace ZerovaGL
