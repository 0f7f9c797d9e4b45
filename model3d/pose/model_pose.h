// S3DModelPose: one posture or short animation of a 3D model: for each named
// joint a static transformation with optional key frames, for each named
// mesh group a morphing with optional key frames and a visibility switch,
// and a duration. Poses are read and written as pose binary files, as the
// joints-only records of the pose library inside model files, and as XML.
//
// The three tables are sorted by name and accept equal names; they own
// their entries.
#pragma once

#include <vector>

#include "base/object/object.h"
#include "base/types.h"
#include "graphics/math/math3d.h"
#include "runtime/memory/array.h"
#include "runtime/memory/array_tagged.h"
#include "runtime/string/string.h"

namespace SSystem {
class SChunkFile;
class SFileInterface;
class SXMLDocument;
}  // namespace SSystem

namespace ZerovaGL {

class S3DModelBuffer;
class S3DModelBoneSpace;

class S3DModelPose : public NBXObject {
    NBX_DECLARE_CLASS()

public:
    // File-type word and title of the pose binary file.
    static constexpr u32 kFileType = 0x03001300;
    static constexpr const char* kFileTitle = "QuarnVKS4 pose binary file";

    struct MetaInfo {
        u32 reserved;    // kept as read, 0 in a new pose
        u32 duration;    // milliseconds
        u32 frameRatio;  // carried and stored; playback does not use it
    };

    struct Vector3 {
        double x, y, z;
    };

    struct JointTransform {
        S3DQuaternion rotation;  // 1, 0, 0, 0
        Vector3 scale;           // 1, 1, 1
        Vector3 offset;          // 0, 0, 0
        Vector3 boneHandle;      // 0, 0, 0; carried and stored only
        double zRotation;        // 0; carried and stored only

        static JointTransform Identity() {
            return {{1, 0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 0};
        }
    };

    struct Joint {
        JointTransform transform = JointTransform::Identity();
        u8 disabled = 0;
        SSystem::SArray<S3DQuaternion> rotationKeys;
        SSystem::SArray<Vector3> offsetKeys;
        SSystem::SArray<Vector3> scaleKeys;
    };

    struct MorphKey {
        u32 index;  // into the morphing's frame-target list
        float weight;
    };

    struct Morphing {
        u8 disabled = 0;
        SSystem::SString target;  // the morph target that forms the base shape
        // Distinct names the keys refer to, in first-use order.
        SSystem::SObjectArray<SSystem::SString> frameTargets;
        SSystem::SArray<MorphKey> keys;
    };

    // Where a time falls between the evenly spaced keys: the two keys and
    // the fraction of the way from the first to the second.
    struct KeyPosition {
        u32 first;
        u32 second;
        double fraction;
    };

    // The meshes of a bound mesh group, copied from the model's record so
    // that a group the caller removes later leaves nothing dangling.
    struct GroupBinding {
        bool bound = false;
        u32 firstMesh = 0;
        u32 meshCount = 0;
    };

    // What a morphing drives in the bound model: the mesh group (its first
    // mesh is the morphing mesh), the base shape's target index and one
    // target index per frame-target name.
    struct MorphBinding {
        GroupBinding group;
        u32 baseTarget = 0;
        std::vector<u32> frameTargets;
    };

    using JointTable = SSystem::STagSortArray<Joint>;
    using MorphingTable = SSystem::STagSortArray<Morphing>;
    // Values: one byte each, non-zero when the mesh group is visible.
    using MeshSelectorTable = SSystem::STagSortArray<u8>;

    S3DModelPose();
    ~S3DModelPose() override;
    S3DModelPose(const S3DModelPose&) = delete;
    S3DModelPose& operator=(const S3DModelPose&) = delete;

    // ---- the pose binary file (results: 0 success, 1 failure) ----
    // Opens the path for shared reading through the global opener.
    [[nodiscard]] virtual int LoadFile(const char16_t* path);
    // Reads a whole pose file from the file's position; a file that is no
    // pose file leaves the pose unchanged, any later failure keeps what was
    // read up to it.
    [[nodiscard]] virtual int ReadFile(SSystem::SFileInterface* file);
    [[nodiscard]] virtual int ReadMetaInfo(SSystem::SChunkFile* chunks);
    // The content of a "pose    " chunk: its string table and joints. Also
    // used for the joints-only poses of the pose library.
    [[nodiscard]] virtual int ReadJoints(SSystem::SChunkFile* chunks);
    [[nodiscard]] virtual int ReadMorphings(SSystem::SChunkFile* chunks);
    [[nodiscard]] virtual int ReadMeshSelectors(SSystem::SChunkFile* chunks);
    // Any other top-level chunk: skipped (0).
    [[nodiscard]] virtual int ReadOtherChunk(SSystem::SChunkFile* chunks);
    // Creates the path (and missing directories) through the global opener.
    [[nodiscard]] virtual int SaveFile(const char16_t* path);
    [[nodiscard]] virtual int WriteMetaInfo(SSystem::SChunkFile* chunks);
    [[nodiscard]] virtual int WriteFile(SSystem::SFileInterface* file);
    [[nodiscard]] virtual int WriteJoints(SSystem::SChunkFile* chunks);
    [[nodiscard]] virtual int WriteMorphings(SSystem::SChunkFile* chunks);
    [[nodiscard]] virtual int WriteMeshSelectors(SSystem::SChunkFile* chunks);

    // ---- the XML form: the children of one element ----
    // Clears the pose, then reads the children; malformed entries are
    // skipped. Always 0.
    [[nodiscard]] int ReadXML(const SSystem::SXMLDocument* element);
    // Appends "meta", then the joints, morphings and mesh selectors.
    [[nodiscard]] int WriteXML(SSystem::SXMLDocument* element) const;

    // Meta record zeroed, the tables emptied, the bound model forgotten.
    void Clear();

    // ---- playback ----
    // The keys around a time in seconds for `keyCount` keys spread evenly
    // over the duration (the first at 0, the last at the duration). A
    // duration of 0, a time that is not a number or before the start gives
    // the first key; a time at or past the end the last.
    KeyPosition SampleKey(double time, u32 keyCount) const;
    // Resolves the tables' names in the model. Kept until the model
    // changes (cleared, read again, linked elsewhere), another model is
    // bound, or a table is resized.
    void Bind(S3DModelBuffer* model);
    // Poses the model at a time (seconds from the start) with a weight in
    // [0, 1]: joints blend into the bones, morphings and mesh selectors are
    // set outright. Below a weight of 1e-8 nothing happens.
    void Apply(S3DModelBuffer* model, double time, double weight);

    MetaInfo& GetMetaInfo() { return meta; }
    const MetaInfo& GetMetaInfo() const { return meta; }
    JointTable& GetJoints() { return joints; }
    const JointTable& GetJoints() const { return joints; }
    MorphingTable& GetMorphings() { return morphings; }
    const MorphingTable& GetMorphings() const { return morphings; }
    MeshSelectorTable& GetMeshSelectors() { return meshSelectors; }
    const MeshSelectorTable& GetMeshSelectors() const { return meshSelectors; }
    S3DModelBuffer* GetBoundModel() const { return boundModel; }
    // The bone each joint drives (null when unbound), after Bind.
    S3DModelBoneSpace* GetJointBinding(u32 index) const { return jointBindings.GetAt(index); }
    const MorphBinding* GetMorphBinding(u32 index) const {
        return index < morphBindings.size() ? &morphBindings[index] : nullptr;
    }
    const GroupBinding* GetSelectorBinding(u32 index) const {
        return index < selectorBindings.size() ? &selectorBindings[index] : nullptr;
    }

private:
    MetaInfo meta = {};
    JointTable joints;
    MorphingTable morphings;
    MeshSelectorTable meshSelectors;
    void ApplyJoints(double time, double weight);
    void ApplyMorphings(S3DModelBuffer* model, double time);
    void ApplySelectors(S3DModelBuffer* model);

    // Binding cache of pose playback: the model it was built for (and that
    // model's change stamp then), and per table entry what it drives.
    S3DModelBuffer* boundModel = nullptr;
    u64 boundStamp = 0;
    SSystem::SPointerArray<S3DModelBoneSpace> jointBindings;
    std::vector<MorphBinding> morphBindings;
    std::vector<GroupBinding> selectorBindings;
};

}  // namespace ZerovaGL
