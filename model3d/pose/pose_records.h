// The stored records of the pose binary file, each read and written field by
// field in little-endian order. Sizes are those of the file, not of any
// structure in memory.
#pragma once

#include "base/byte_order.h"
#include "base/types.h"
#include "model3d/pose/model_pose.h"
#include "model3d/scene/scene.h"

namespace ZerovaGL::pose_file {

// Chunk identifiers (8 characters, blank-padded).
inline constexpr const char* kMetaInfoChunk = "metainfo";
inline constexpr const char* kPoseChunk = "pose    ";
inline constexpr const char* kMorphingChunk = "morphing";
inline constexpr const char* kMeshSelectorChunk = "mesh_sel";
inline constexpr const char* kJointChunk = "joint   ";
inline constexpr const char* kTargetChunk = "target  ";
inline constexpr const char* kMeshSwitchChunk = "mesh_swt";
inline constexpr const char* kRotationKeysChunk = "anirotqt";
inline constexpr const char* kOffsetKeysChunk = "anitvec3";
inline constexpr const char* kScaleKeysChunk = "anizoom3";

inline constexpr u32 kMetaInfoSize = 12;      // u32 reserved, duration, frame ratio
inline constexpr u32 kJointRecordSize = 192;  // u32 name, u32 flags, f64[9] matrix, f64[14]
inline constexpr u32 kJointTransformOffset = 80;
inline constexpr u32 kKeyHeaderSize = 8;          // u32 0, u32 key count
inline constexpr u32 kRotationKeySize = 32;       // f64 w, x, y, z
inline constexpr u32 kVectorKeySize = 24;         // f64 x, y, z
inline constexpr u32 kMorphKeySize = 8;           // u32 string index, f32 weight
inline constexpr u32 kTargetRecordSize = 16;      // u32 name, target, flags, 0
inline constexpr u32 kMeshSwitchRecordSize = 16;  // u32 name, flags, 0, 0
inline constexpr u32 kJointTransformSize = 14 * 8;

static_assert(kJointTransformOffset == 4 + 4 + 9 * 8, "the transformation follows the matrix");
static_assert(kJointRecordSize == kJointTransformOffset + kJointTransformSize,
              "the joint record ends with the transformation");

// The keys a key chunk of `length` bytes holds after its header.
inline u64 KeysHeld(u64 chunkLength, u32 keySize) {
    return chunkLength >= kKeyHeaderSize ? (chunkLength - kKeyHeaderSize) / keySize : 0;
}

// The rotation matrix of a quaternion as it stands (not normalised), row by
// row: m00 m01 m02 m10 m11 m12 m20 m21 m22.
inline void RotationMatrixOf(const S3DQuaternion& q, double out[9]) {
    const S3DMatrix m = S3DQuaternionMatrix(q);
    for (int i = 0; i < 9; ++i)
        out[i] = m.m[i / 3][i % 3];
}

// ---- the joint record ----
struct JointRecord {
    u32 nameIndex;
    u32 flags;  // bit 0: disabled
    double matrix[9];
    S3DModelPose::JointTransform transform;
};

inline void EncodeJointTransform(u8* p, const S3DModelPose::JointTransform& t) {
    const double values[14] = {t.rotation.w,   t.rotation.x, t.rotation.y,   t.rotation.z,
                               t.scale.x,      t.scale.y,    t.scale.z,      t.offset.x,
                               t.offset.y,     t.offset.z,   t.boneHandle.x, t.boneHandle.y,
                               t.boneHandle.z, t.zRotation};
    for (int i = 0; i < 14; ++i)
        nbxStoreLEF64(p + 8 * i, values[i]);
}

inline S3DModelPose::JointTransform DecodeJointTransform(const u8* p) {
    double v[14];
    for (int i = 0; i < 14; ++i)
        v[i] = nbxLoadLEF64(p + 8 * i);
    return {{v[0], v[1], v[2], v[3]},
            {v[4], v[5], v[6]},
            {v[7], v[8], v[9]},
            {v[10], v[11], v[12]},
            v[13]};
}

inline void EncodeJointRecord(u8 (&out)[kJointRecordSize], const JointRecord& record) {
    nbxStoreLE32(out, record.nameIndex);
    nbxStoreLE32(out + 4, record.flags);
    for (int i = 0; i < 9; ++i)
        nbxStoreLEF64(out + 8 + 8 * i, record.matrix[i]);
    EncodeJointTransform(out + kJointTransformOffset, record.transform);
}

inline JointRecord DecodeJointRecord(const u8 (&in)[kJointRecordSize]) {
    JointRecord record;
    record.nameIndex = nbxLoadLE32(in);
    record.flags = nbxLoadLE32(in + 4);
    for (int i = 0; i < 9; ++i)
        record.matrix[i] = nbxLoadLEF64(in + 8 + 8 * i);
    record.transform = DecodeJointTransform(in + kJointTransformOffset);
    return record;
}

// ---- keys ----
inline void EncodeRotationKey(u8* p, const S3DQuaternion& q) {
    nbxStoreLEF64(p, q.w);
    nbxStoreLEF64(p + 8, q.x);
    nbxStoreLEF64(p + 16, q.y);
    nbxStoreLEF64(p + 24, q.z);
}

inline S3DQuaternion DecodeRotationKey(const u8* p) {
    return {nbxLoadLEF64(p), nbxLoadLEF64(p + 8), nbxLoadLEF64(p + 16), nbxLoadLEF64(p + 24)};
}

inline void EncodeVectorKey(u8* p, const S3DModelPose::Vector3& v) {
    nbxStoreLEF64(p, v.x);
    nbxStoreLEF64(p + 8, v.y);
    nbxStoreLEF64(p + 16, v.z);
}

inline S3DModelPose::Vector3 DecodeVectorKey(const u8* p) {
    return {nbxLoadLEF64(p), nbxLoadLEF64(p + 8), nbxLoadLEF64(p + 16)};
}

inline void EncodeMorphKey(u8* p, const S3DModelPose::MorphKey& key) {
    nbxStoreLE32(p, key.index);
    nbxStoreLEF32(p + 4, key.weight);
}

inline S3DModelPose::MorphKey DecodeMorphKey(const u8* p) {
    return {nbxLoadLE32(p), nbxLoadLEF32(p + 4)};
}

// ---- four-word records: "target  " {name, target, flags, 0} and
// "mesh_swt" {name, flags, 0, 0} ----
inline void EncodeWords(u8 (&out)[16], u32 a, u32 b, u32 c, u32 d) {
    nbxStoreLE32(out, a);
    nbxStoreLE32(out + 4, b);
    nbxStoreLE32(out + 8, c);
    nbxStoreLE32(out + 12, d);
}

}  // namespace ZerovaGL::pose_file
