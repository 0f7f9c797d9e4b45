// Byte forms shared by the model file's reader and writer: the 64-byte
// surface attribute and the 496-byte texture-slot record, both handled
// field by field in little-endian order.
#pragma once

#include "base/types.h"
#include "render3d/material.h"

namespace ZerovaGL {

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

}  // namespace ZerovaGL
