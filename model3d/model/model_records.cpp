/*
 * Converts surface attributes, texture slots and bone records between their in-memory form and
 * fixed little-endian byte layouts. Each writing function has a reading twin that uses the same
 * offsets, so a change to one needs the same change in the other and in the size constants. A bone
 * takes two steps: TakeFrom and then Store on the way out, Load and then ApplyTo on the way in.
 * Sizes and values are not checked here, so callers pass full-size buffers and test counts and
 * indices themselves.
 */
#include "model3d/model/model_records.h"

#include <cstring>

#include "base/byte_order.h"
#include "model3d/model/bone_space.h"

namespace ZerovaGL {

// Fills the 64 bytes without a gap: flags at 0, four colour words from 8, seven integers from 24,
// and the last three fields at 52, 56 and 60.
void EncodeSurfaceAttribute(const S3DSurfaceAttribute& a, u8 out[kSurfaceAttributeSize]) {
    nbxStoreLE64(out, a.flagsShading);
    nbxStoreLE32(out + 8, a.colorBase.rgbMul);
    nbxStoreLE32(out + 12, a.colorBase.rgbAdd);
    nbxStoreLE32(out + 16, a.colorShade.rgbMul);
    nbxStoreLE32(out + 20, a.colorShade.rgbAdd);
    const i32 words[] = {a.ambient,      a.diffusion, a.specular,    a.specular_size,
                         a.transparency, a.deepness,  a.deepness_pow};
    for (int i = 0; i < 7; ++i)
        nbxStoreLE32(out + 24 + 4 * i, static_cast<u32>(words[i]));
    nbxStoreLE32(out + 52, a.reflection);
    nbxStoreLEF32(out + 56, a.refraction);
    nbxStoreLE32(out + 60, a.emission);
}

S3DSurfaceAttribute DecodeSurfaceAttribute(const u8 bytes[kSurfaceAttributeSize]) {
    S3DSurfaceAttribute a;
    a.flagsShading = nbxLoadLE64(bytes);
    a.colorBase.rgbMul = nbxLoadLE32(bytes + 8);
    a.colorBase.rgbAdd = nbxLoadLE32(bytes + 12);
    a.colorShade.rgbMul = nbxLoadLE32(bytes + 16);
    a.colorShade.rgbAdd = nbxLoadLE32(bytes + 20);
    // The order must match the encoder's list, since the position alone ties a word to its field:
    // i = 6 is deepness_pow at byte 48.
    i32* words[] = {&a.ambient,      &a.diffusion, &a.specular,    &a.specular_size,
                    &a.transparency, &a.deepness,  &a.deepness_pow};
    for (int i = 0; i < 7; ++i)
        *words[i] = static_cast<i32>(nbxLoadLE32(bytes + 24 + 4 * i));
    a.reflection = nbxLoadLE32(bytes + 52);
    a.refraction = nbxLoadLEF32(bytes + 56);
    a.emission = nbxLoadLE32(bytes + 60);
    return a;
}

void EncodeTextureSlots(const S3DTextureSlotRecord& record, u8 out[kTextureSlotRecordSize]) {
    // The loop leaves 12 bytes after the count and the last 16 of each slot unwritten; clearing
    // first keeps stray memory out of the file.
    std::memset(out, 0, kTextureSlotRecordSize);
    nbxStoreLE32(out, record.count);
    // Writes the slots past record.count too. The record has room for 15 of them, as 16 + 32 * 15
    // is 496.
    for (u32 j = 0; j < textureMaxCount; ++j) {
        u8* slot = out + 16 + 32 * j;
        nbxStoreLE32(slot, record.slots[j].nameIndex);
        nbxStoreLE32(slot + 4, record.slots[j].flags);
        nbxStoreLEF32(slot + 8, record.slots[j].application);
        nbxStoreLEF32(slot + 12, record.slots[j].parameter);
    }
}

S3DTextureSlotRecord DecodeTextureSlots(const u8 bytes[kTextureSlotRecordSize]) {
    S3DTextureSlotRecord record;
    // Taken as stored, so a user of the record must cap it before indexing the slots.
    record.count = nbxLoadLE32(bytes);
    for (u32 j = 0; j < textureMaxCount; ++j) {
        const u8* slot = bytes + 16 + 32 * j;
        record.slots[j].nameIndex = nbxLoadLE32(slot);
        record.slots[j].flags = nbxLoadLE32(slot + 4);
        record.slots[j].application = nbxLoadLEF32(slot + 8);
        record.slots[j].parameter = nbxLoadLEF32(slot + 12);
    }
    return record;
}

namespace bone_record {

// Offsets follow from the sizes: three floats at 8 and three at 20, seven doubles from 40 to 95,
// then the last double ends at 104.
void BoneInfo::Store(u8 out[kBoneInfoSize]) const {
    nbxStoreLE32(out, nameIndex);
    nbxStoreLE32(out + 4, parentIndex);
    for (int i = 0; i < 3; ++i) {
        nbxStoreLEF32(out + 8 + 4 * i, position[i]);
        nbxStoreLEF32(out + 20 + 4 * i, handle[i]);
    }
    nbxStoreLE32(out + 32, physicsFlags);
    nbxStoreLEF32(out + 36, physicsHardness);
    for (int i = 0; i < 7; ++i)
        nbxStoreLEF64(out + 40 + 8 * i, parameters[i]);
    nbxStoreLEF64(out + 96, limitedAngle);
}

void BoneInfo::Load(const u8 in[kBoneInfoSize]) {
    nameIndex = nbxLoadLE32(in);
    parentIndex = nbxLoadLE32(in + 4);
    for (int i = 0; i < 3; ++i) {
        position[i] = nbxLoadLEF32(in + 8 + 4 * i);
        handle[i] = nbxLoadLEF32(in + 20 + 4 * i);
    }
    physicsFlags = nbxLoadLE32(in + 32);
    physicsHardness = nbxLoadLEF32(in + 36);
    for (int i = 0; i < 7; ++i)
        parameters[i] = nbxLoadLEF64(in + 40 + 8 * i);
    limitedAngle = nbxLoadLEF64(in + 96);
}

// Leaves nameIndex and parentIndex alone, since a bone's place in the string table is known to the
// caller. Positions are narrowed to float.
void BoneInfo::TakeFrom(const S3DModelBoneSpace& bone) {
    const double p[3] = {bone.state.position.x, bone.state.position.y, bone.state.position.z};
    for (int i = 0; i < 3; ++i) {
        position[i] = static_cast<float>(p[i]);
        handle[i] = static_cast<float>(bone.restVector[i]);
    }
    physicsFlags = bone.boneWord;
    physicsHardness = bone.boneValue;
    std::memcpy(parameters, bone.parameters, sizeof parameters);
    limitedAngle = bone.limitedAngle;
}

// Does not link the bone to a parent; the loader does that once the bones exist.
void BoneInfo::ApplyTo(S3DModelBoneSpace& bone) const {
    bone.state.position = {position[0], position[1], position[2]};
    for (int i = 0; i < 3; ++i)
        bone.restVector[i] = handle[i];
    bone.boneWord = physicsFlags;
    bone.boneValue = physicsHardness;
    std::memcpy(bone.parameters, parameters, sizeof parameters);
    bone.limitedAngle = limitedAngle;
}

}  // namespace bone_record

}  // namespace ZerovaGL
