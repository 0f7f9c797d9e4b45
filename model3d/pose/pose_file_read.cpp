// Reading the pose binary file: the container, the meta record, joints with
// their key chunks, morphings with their frame keys, and mesh selectors.
// Records that name missing texts are dropped, unknown chunks are skipped,
// and a key chunk whose count runs past its data further than the key
// budget allows (key_budget.h) is passed over rather than sized from the
// count.
#include <cstring>
#include <new>

#include "model3d/pose/key_budget.h"
#include "model3d/pose/model_pose.h"
#include "model3d/pose/pose_records.h"
#include "model3d/string_table.h"
#include "runtime/file/chunk_file.h"

namespace ZerovaGL {

namespace pose_file_read {
namespace {

using SSystem::SChunkFile;
using namespace pose_file;

bool IsChunk(const SChunkFile* chunks, const char* id) {
    return std::memcmp(chunks->GetCurrentChunk()->id, id, 8) == 0;
}

// The text at index, or null when the index names no text.
const SSystem::SString* TextAt(const S3DStringList& texts, u32 index) {
    return index < texts.GetLength() ? texts[index] : nullptr;
}

// Reads the 8-byte header of a key chunk: false when it is short.
bool ReadKeyCount(SChunkFile* chunks, u32& count) {
    u8 header[kKeyHeaderSize];
    if (chunks->Read(header, kKeyHeaderSize) != kKeyHeaderSize)
        return false;
    count = nbxLoadLE32(header + 4);
    return true;
}

// Replaces `keys` with `count` keys decoded from the chunk; keys beyond the
// chunk's data are zero. False when memory runs out.
template <class Key, Key (*Decode)(const u8*)>
bool ReadKeys(SChunkFile* chunks, SSystem::SArray<Key>& keys, u32 count, u32 keySize) {
    keys.RemoveAll();
    if (!keys.SetLength(count))
        return false;
    constexpr u32 kBlockBytes = 96 * 64;  // whole keys of every size
    u8 block[kBlockBytes];
    for (u32 first = 0; first < count;) {
        const u32 n = std::min(count - first, kBlockBytes / keySize);
        std::memset(block, 0, n * keySize);
        const u32 got = chunks->Read(block, n * keySize);
        for (u32 k = 0; k < n; ++k)
            keys[first + k] = Decode(block + k * keySize);
        if (got < n * keySize)
            break;  // the rest stay zero
        first += n;
    }
    return true;
}

// The keys of one key chunk of a joint. False when memory runs out.
bool ReadJointKeys(SChunkFile* chunks, S3DModelPose::Joint& joint) {
    u32 count = 0;
    if (!ReadKeyCount(chunks, count))
        return true;
    const u64 length = chunks->GetLength();
    if (IsChunk(chunks, kRotationKeysChunk)) {
        if (!UnbackedKeyBudget::Take(count, KeysHeld(length, kRotationKeySize)))
            return true;
        return ReadKeys<S3DQuaternion, DecodeRotationKey>(chunks, joint.rotationKeys, count,
                                                          kRotationKeySize);
    }
    SSystem::SArray<S3DModelPose::Vector3>* keys =
        IsChunk(chunks, kOffsetKeysChunk)  ? &joint.offsetKeys
        : IsChunk(chunks, kScaleKeysChunk) ? &joint.scaleKeys
                                           : nullptr;
    if (!keys || !UnbackedKeyBudget::Take(count, KeysHeld(length, kVectorKeySize)))
        return true;
    return ReadKeys<S3DModelPose::Vector3, DecodeVectorKey>(chunks, *keys, count, kVectorKeySize);
}

// One "joint   " chunk. False when memory runs out.
bool ReadJointChunk(SChunkFile* chunks, const S3DStringList& names,
                    S3DModelPose::JointTable& joints) {
    // What the chunk leaves out keeps the identity transformation and a
    // zero matrix, byte by byte.
    u8 bytes[kJointRecordSize];
    EncodeJointRecord(bytes, {0, 0, {}, S3DModelPose::JointTransform::Identity()});
    static_cast<void>(chunks->Read(bytes, kJointRecordSize));
    const JointRecord record = DecodeJointRecord(bytes);
    const SSystem::SString* name = TextAt(names, record.nameIndex);
    if (!name)
        return true;  // dropped with its keys
    auto* joint = new (std::nothrow) S3DModelPose::Joint;
    if (!joint)
        return false;
    joint->transform = record.transform;
    joint->disabled = record.flags & 1;
    if (joints.Add(name->GetText(), joint) < 0)
        return false;
    while (chunks->DescendChunk(nullptr) == 0) {
        const bool ok = ReadJointKeys(chunks, *joint);
        static_cast<void>(chunks->AscendChunk());
        if (!ok)
            return false;
    }
    return true;
}

// The frame keys of a morphing: the keys' string-table indices become
// positions in the morphing's own frame-target list.
bool ReadMorphKeys(SChunkFile* chunks, const S3DStringList& names,
                   S3DModelPose::Morphing& morphing) {
    u32 count = 0;
    if (!ReadKeyCount(chunks, count) || !IsChunk(chunks, kRotationKeysChunk) ||
        !UnbackedKeyBudget::Take(count, KeysHeld(chunks->GetLength(), kMorphKeySize)))
        return true;
    if (!ReadKeys<S3DModelPose::MorphKey, DecodeMorphKey>(chunks, morphing.keys, count,
                                                          kMorphKeySize))
        return false;
    S3DStringIndex frameTargets(morphing.frameTargets);
    for (u32 i = 0; i < morphing.keys.GetLength(); ++i) {
        S3DModelPose::MorphKey& key = morphing.keys[i];
        if (const SSystem::SString* text = TextAt(names, key.index)) {
            const int position = frameTargets.FindOrAdd(*text);
            if (position < 0)
                return false;
            key.index = static_cast<u32>(position);
        }
    }
    return true;
}

// One "target  " chunk. False when memory runs out.
bool ReadTargetChunk(SChunkFile* chunks, const S3DStringList& names,
                     S3DModelPose::MorphingTable& morphings) {
    u8 bytes[kTargetRecordSize];
    if (chunks->Read(bytes, kTargetRecordSize) != kTargetRecordSize)
        return true;
    const SSystem::SString* name = TextAt(names, nbxLoadLE32(bytes));
    const SSystem::SString* target = TextAt(names, nbxLoadLE32(bytes + 4));
    if (!name || !target)
        return true;
    auto* morphing = new (std::nothrow) S3DModelPose::Morphing;
    if (!morphing)
        return false;
    morphing->disabled = nbxLoadLE32(bytes + 8) & 1;
    if (!morphing->target.Assign(*target) && !target->IsNull()) {
        delete morphing;
        return false;
    }
    if (morphings.Add(name->GetText(), morphing) < 0)
        return false;  // the table deleted it
    while (chunks->DescendChunk(nullptr) == 0) {
        const bool ok = ReadMorphKeys(chunks, names, *morphing);
        static_cast<void>(chunks->AscendChunk());
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace
}  // namespace pose_file_read

int S3DModelPose::ReadFile(SSystem::SFileInterface* file) {
    using namespace pose_file_read;
    const UnbackedKeyBudget budget;
    SChunkFile chunks;
    if (!file || chunks.Open(file, false, 0, nullptr) != 0)
        return 1;
    if (chunks.GetTypeCode() != kFileType)
        return 1;
    Clear();
    int result = 0;
    while (result == 0 && chunks.DescendChunk(nullptr) == 0) {
        if (IsChunk(&chunks, kMetaInfoChunk)) {
            result = ReadMetaInfo(&chunks);
        } else if (IsChunk(&chunks, kPoseChunk)) {
            result = ReadJoints(&chunks);
        } else if (IsChunk(&chunks, kMorphingChunk)) {
            result = ReadMorphings(&chunks);
        } else if (IsChunk(&chunks, kMeshSelectorChunk)) {
            result = ReadMeshSelectors(&chunks);
        } else {
            result = ReadOtherChunk(&chunks);
        }
        static_cast<void>(chunks.AscendChunk());
    }
    // The chunks end where the file ends; a file cut short ends at a chunk
    // that cannot be entered, and what was read of it is not the pose.
    if (result == 0 && !chunks.EndedCleanly())
        result = 1;
    return result;
}

int S3DModelPose::ReadMetaInfo(SSystem::SChunkFile* chunks) {
    using namespace pose_file_read;
    u8 bytes[kMetaInfoSize];
    if (chunks->Read(bytes, kMetaInfoSize) != kMetaInfoSize)
        return 1;
    meta.reserved = nbxLoadLE32(bytes);
    meta.duration = nbxLoadLE32(bytes + 4);
    meta.frameRatio = nbxLoadLE32(bytes + 8);
    return 0;
}

int S3DModelPose::ReadJoints(SSystem::SChunkFile* chunks) {
    using namespace pose_file_read;
    const UnbackedKeyBudget budget;
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    joints.RemoveAll();
    while (chunks->DescendChunk(nullptr) == 0) {
        const bool ok = !IsChunk(chunks, kJointChunk) || ReadJointChunk(chunks, names, joints);
        static_cast<void>(chunks->AscendChunk());
        if (!ok)
            return 1;
    }
    return 0;
}

int S3DModelPose::ReadMorphings(SSystem::SChunkFile* chunks) {
    using namespace pose_file_read;
    const UnbackedKeyBudget budget;
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    morphings.RemoveAll();
    while (chunks->DescendChunk(nullptr) == 0) {
        const bool ok = !IsChunk(chunks, kTargetChunk) || ReadTargetChunk(chunks, names, morphings);
        static_cast<void>(chunks->AscendChunk());
        if (!ok)
            return 1;
    }
    return 0;
}

int S3DModelPose::ReadMeshSelectors(SSystem::SChunkFile* chunks) {
    using namespace pose_file_read;
    S3DStringList names;
    if (ReadStringTableChunk(chunks, names) != 0)
        return 1;
    meshSelectors.RemoveAll();
    while (chunks->DescendChunk(nullptr) == 0) {
        u8 bytes[kMeshSwitchRecordSize];
        if (IsChunk(chunks, kMeshSwitchChunk) &&
            chunks->Read(bytes, kMeshSwitchRecordSize) == kMeshSwitchRecordSize) {
            if (const SSystem::SString* name = TextAt(names, nbxLoadLE32(bytes))) {
                // The table deletes the byte when it cannot hold it.
                auto* visible = new (std::nothrow) u8(nbxLoadLE32(bytes + 4) & 1);
                if (!visible || meshSelectors.Add(name->GetText(), visible) < 0) {
                    static_cast<void>(chunks->AscendChunk());
                    return 1;
                }
            }
        }
        static_cast<void>(chunks->AscendChunk());
    }
    return 0;
}

int S3DModelPose::ReadOtherChunk(SSystem::SChunkFile*) {
    return 0;
}

}  // namespace ZerovaGL
