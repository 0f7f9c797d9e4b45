// Writing the pose binary file. Every write is checked: a short write or a
// chunk that cannot be entered or closed makes the result 1, so a file cut
// short is never reported as written.
#include <cstring>

#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_records.h"
#include "model3d/string_table.h"
#include "runtime/file/chunk_file.h"

namespace ZerovaGL {

namespace pose_file_write {
namespace {

using SSystem::SChunkFile;
using namespace pose_file;

// Stores a pose as nested chunks whose records name texts by their position in a string table.
// S3DModelPose::WriteFile opens the chunk file and runs four section writers in turn, each inside
// its own chunk. A section with names writes its string table before the joint, target or
// mesh-switch chunks that index it. Failures travel up as false from the helpers and as 1 from the
// section writers, and a chunk that was entered is still closed on the way out.
[[nodiscard]] bool WriteAll(SChunkFile* chunks, const u8* bytes, u32 count) {
    return chunks->Write(bytes, count) == count;
}

// A key chunk: {0, count} and the keys; nothing for an empty array.
template <class Key, void (*Encode)(u8*, const Key&)>
[[nodiscard]] bool WriteKeys(SChunkFile* chunks, const char* id, const SSystem::SArray<Key>& keys,
                             u32 keySize) {
    if (keys.GetLength() == 0)
        return true;
    if (chunks->DescendChunk(id) != 0)
        return false;
    u8 header[kKeyHeaderSize];
    nbxStoreLE32(header, 0);
    nbxStoreLE32(header + 4, keys.GetLength());
    bool written = WriteAll(chunks, header, kKeyHeaderSize);
    // 6144 bytes hold 192 rotation keys of 32 bytes, 256 vector keys of 24 or 768 morph keys of 8,
    // with no remainder.
    constexpr u32 kBlockBytes = 96 * 64;  // whole keys of every size
    u8 block[kBlockBytes];
    for (u32 first = 0; written && first < keys.GetLength();) {
        // The last block may be shorter: 200 rotation keys go out as 192 and then 8, that is 6144
        // and then 256 bytes.
        const u32 n = std::min(keys.GetLength() - first, kBlockBytes / keySize);
        for (u32 k = 0; k < n; ++k)
            Encode(block + k * keySize, keys[first + k]);
        written = WriteAll(chunks, block, n * keySize);
        first += n;
    }
    // AscendChunk stands first so that the chunk is closed even after a short write; with the
    // operands swapped, && would skip it.
    return chunks->AscendChunk() == 0 && written;
}

[[nodiscard]] bool WriteJointChunk(SChunkFile* chunks, u32 nameIndex,
                                   const S3DModelPose::Joint& joint) {
    if (chunks->DescendChunk(kJointChunk) != 0)
        return false;
    JointRecord record = {nameIndex, joint.disabled ? 1u : 0u, {}, joint.transform};
    // The stored matrix is derived from the quaternion here, so the two forms in one record agree.
    RotationMatrixOf(joint.transform.rotation, record.matrix);
    u8 bytes[kJointRecordSize];
    EncodeJointRecord(bytes, record);
    // The fixed-size record must come before the nested key chunks, and && stops at the first part
    // that fails.
    const bool written = WriteAll(chunks, bytes, kJointRecordSize) &&
                         WriteKeys<S3DQuaternion, EncodeRotationKey>(
                             chunks, kRotationKeysChunk, joint.rotationKeys, kRotationKeySize) &&
                         WriteKeys<S3DModelPose::Vector3, EncodeVectorKey>(
                             chunks, kOffsetKeysChunk, joint.offsetKeys, kVectorKeySize) &&
                         WriteKeys<S3DModelPose::Vector3, EncodeVectorKey>(
                             chunks, kScaleKeysChunk, joint.scaleKeys, kVectorKeySize);
    return chunks->AscendChunk() == 0 && written;
}

// One "target  " chunk, its keys' frame targets given by their position in
// the file's string table.
[[nodiscard]] bool WriteTargetChunk(SChunkFile* chunks, const S3DStringIndex& table,
                                    const SSystem::SString& name,
                                    const S3DModelPose::Morphing& morphing) {
    // Only looks up, never adds: the string table is already in the file, so a text added now
    // would have an index that the file cannot resolve.
    const int nameIndex = table.Find(name);
    const int targetIndex = table.Find(morphing.target);
    if (nameIndex < 0 || targetIndex < 0 || chunks->DescendChunk(kTargetChunk) != 0)
        return false;
    u8 record[kTargetRecordSize];
    EncodeWords(record, static_cast<u32>(nameIndex), static_cast<u32>(targetIndex),
                morphing.disabled ? 1 : 0, 0);
    bool written = WriteAll(chunks, record, kTargetRecordSize);
    if (written && morphing.keys.GetLength() > 0) {
        // Works on a copy because the indices are rewritten for the file while the pose must keep
        // its own. The length check catches a copy that fell short.
        SSystem::SArray<S3DModelPose::MorphKey> keys(morphing.keys);
        written = keys.GetLength() == morphing.keys.GetLength();
        for (u32 i = 0; written && i < keys.GetLength(); ++i) {
            // A key outside the frame-target list keeps its raw index.
            const u32 index = keys[i].index;
            if (index < morphing.frameTargets.GetLength() && morphing.frameTargets[index]) {
                // Turns an index into frameTargets into one into the file's table. With name "m",
                // target "t" and frame targets {"b", "a"} the table is m, t, b, a, so key index 1
                // ("a") is stored as 3.
                const int position = table.Find(*morphing.frameTargets[index]);
                written = position >= 0;
                keys[i].index = static_cast<u32>(position);
            }
        }
        // Morph keys share the chunk identifier of a joint's rotation keys; the enclosing target
        // chunk is what tells these 8-byte keys from the 32-byte ones.
        written = written && WriteKeys<S3DModelPose::MorphKey, EncodeMorphKey>(
                                 chunks, kRotationKeysChunk, keys, kMorphKeySize);
    }
    return chunks->AscendChunk() == 0 && written;
}

}  // namespace
}  // namespace pose_file_write

int S3DModelPose::WriteFile(SSystem::SFileInterface* file) {
    using namespace pose_file_write;
    u8 header[SChunkFile::kHeaderSize];
    SChunkFile::MakeFileHeader(header, kFileType, kFileTitle);
    SChunkFile chunks;
    if (!file || chunks.Open(file, false, SChunkFile::kModeWrite, header) != 0)
        return 1;
    struct Section {
        const char* id;
        int (S3DModelPose::*write)(SChunkFile*);
    };
    const Section sections[] = {
        {kMetaInfoChunk, &S3DModelPose::WriteMetaInfo},
        {kPoseChunk, &S3DModelPose::WriteJoints},
        {kMorphingChunk, &S3DModelPose::WriteMorphings},
        {kMeshSelectorChunk, &S3DModelPose::WriteMeshSelectors},
    };
    int result = 0;
    for (const Section& section : sections) {
        if (chunks.DescendChunk(section.id) != 0) {
            result = 1;
            break;
        }
        result = (this->*section.write)(&chunks);
        // Runs whatever the section writer returned, and the loop leaves by break rather than
        // return, so that Close below is reached.
        if (chunks.AscendChunk() != 0)
            result = 1;
        if (result != 0)
            break;
    }
    chunks.Close();
    return result;
}

int S3DModelPose::WriteMetaInfo(SSystem::SChunkFile* chunks) {
    using namespace pose_file_write;
    u8 bytes[kMetaInfoSize];
    nbxStoreLE32(bytes, meta.reserved);
    nbxStoreLE32(bytes + 4, meta.duration);
    nbxStoreLE32(bytes + 8, meta.frameRatio);
    return WriteAll(chunks, bytes, kMetaInfoSize) ? 0 : 1;
}

int S3DModelPose::WriteJoints(SSystem::SChunkFile* chunks) {
    using namespace pose_file_write;
    S3DStringList names;
    if (!CollectTags(joints, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    // The loop index doubles as the name index, so names must keep the order of the joint table. A
    // null joint gets no chunk but still uses up its index: with joint 1 null, the chunks carry 0
    // and 2.
    for (u32 i = 0; i < joints.GetLength(); ++i) {
        const Joint* joint = joints.GetValueAt(i);
        if (joint && !WriteJointChunk(chunks, i, *joint))
            return 1;
    }
    return 0;
}

int S3DModelPose::WriteMorphings(SSystem::SChunkFile* chunks) {
    using namespace pose_file_write;
    // The file's table: each morphing's name, then its target and frame
    // targets, every text once, in first-use order.
    S3DStringList texts;
    S3DStringIndex table(texts);
    // First pass: gathers every text before anything is written, because the table has to precede
    // the target chunks. The name of a null morphing is added too, though no chunk will refer to
    // it.
    for (u32 i = 0; i < morphings.GetLength(); ++i) {
        if (table.FindOrAdd(*morphings.GetTagAt(i)) < 0)
            return 1;
        const Morphing* morphing = morphings.GetValueAt(i);
        if (!morphing)
            continue;
        if (table.FindOrAdd(morphing->target) < 0)
            return 1;
        for (u32 k = 0; k < morphing->frameTargets.GetLength(); ++k) {
            if (morphing->frameTargets[k] && table.FindOrAdd(*morphing->frameTargets[k]) < 0)
                return 1;
        }
    }
    if (WriteStringTableChunk(chunks, texts) != 0)
        return 1;
    // Second pass: it skips the same null entries as the first, so each text looked up by
    // WriteTargetChunk has been added before.
    for (u32 i = 0; i < morphings.GetLength(); ++i) {
        const Morphing* morphing = morphings.GetValueAt(i);
        if (morphing && !WriteTargetChunk(chunks, table, *morphings.GetTagAt(i), *morphing))
            return 1;
    }
    return 0;
}

int S3DModelPose::WriteMeshSelectors(SSystem::SChunkFile* chunks) {
    using namespace pose_file_write;
    S3DStringList names;
    if (!CollectTags(meshSelectors, names) || WriteStringTableChunk(chunks, names) != 0)
        return 1;
    for (u32 i = 0; i < meshSelectors.GetLength(); ++i) {
        const u8* visible = meshSelectors.GetValueAt(i);
        if (!visible)
            continue;
        u8 record[kMeshSwitchRecordSize];
        EncodeWords(record, i, *visible ? 1 : 0, 0, 0);
        if (chunks->DescendChunk(kMeshSwitchChunk) != 0)
            return 1;
        // The outcome is kept rather than returned at once, so that the chunk is closed first.
        const bool written = WriteAll(chunks, record, kMeshSwitchRecordSize);
        if (chunks->AscendChunk() != 0 || !written)
            return 1;
    }
    return 0;
}

}  // namespace ZerovaGL
