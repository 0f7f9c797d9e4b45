// Byte forms shared by the model file's reader and writer: the 64-byte
// surface attribute, the 496-byte texture-slot record and the 104-byte
// bone record, all handled field by field in little-endian order.
#pragma once

#include "base/types.h"
#include "render3d/material.h"

namespace ZerovaGL {

class S3DModelBoneSpace;

inline constexpr u32 kSurfaceAttributeSize = 64;
inline constexpr u32 kTextureSlotRecordSize = 496;
inline constexpr u32 kTextureSlotRecordSlots = 15;

void EncodeSurfaceAttribute(const S3DSurfaceAttribute& attribute, u8 out[kSurfaceAttributeSize]);
S3DSurfaceAttribute DecodeSurfaceAttribute(const u8 bytes[kSurfaceAttributeSize]);

struct S3DTextureSlotEntry {
    u32 nameIndex = 0;  // 0xFFFFFFFF: a texture outside the library
    u32 flags = 0;
    float application = 0;
    float parameter = 0;
};

struct S3DTextureSlotRecord {
    u32 count = 0;
    S3DTextureSlotEntry slots[textureMaxCount];
};

void EncodeTextureSlots(const S3DTextureSlotRecord& record, u8 out[kTextureSlotRecordSize]);
S3DTextureSlotRecord DecodeTextureSlots(const u8 bytes[kTextureSlotRecordSize]);

namespace bone_record {

inline constexpr u32 kBoneInfoSize = 104;
// The parent index of a bone directly under the model's root bone.
inline constexpr u32 kNoParent = 0xFFFFFFFFu;

// "boneinfo": the bone's name and parent name indices and its fields (the
// positions and handles are f32 in the file). A default record holds a
// fresh bone's values and names no text.
struct BoneInfo {
    u32 nameIndex = 0xFFFFFFFFu;
    u32 parentIndex = kNoParent;
    float position[3] = {0, 0, 0};
    float handle[3] = {0, 0, 0};
    u32 physicsFlags = 0;
    float physicsHardness = 0.5f;
    double parameters[7] = {0.9, 0.9, 0.9, 0.9, 1.1, 0.9, 1.0};
    double limitedAngle = 0;

    void Store(u8 out[kBoneInfoSize]) const;
    void Load(const u8 in[kBoneInfoSize]);
    // The bone's fields into the record, and back.
    void TakeFrom(const S3DModelBoneSpace& bone);
    void ApplyTo(S3DModelBoneSpace& bone) const;
};

}  // namespace bone_record

}  // namespace ZerovaGL
