/*
 * Stores the look of a surface and tells renderers when their form of it is stale. The setters
 * here write a value and then call MarkDirty, which flags the linked buffers; nothing is compared
 * first, so storing an equal value also flags them. Buffers belong to the material from
 * AddMaterialBuffer until ReleaseMaterialBuffers.
 */
#include "render3d/material.h"

namespace ZerovaGL {

const NBXClassInfo S3DMaterialBuffer::classInfo = {"ZerovaGL::S3DMaterialBuffer",
                                                   &NBXObject::classInfo, nullptr};
const NBXClassInfo S3DMaterial::classInfo = {"ZerovaGL::S3DMaterial", &SSystem::SObject::classInfo,
                                             nullptr};

S3DMaterial::~S3DMaterial() {
    ReleaseMaterialBuffers();
}

void S3DMaterial::MarkDirty() {
    for (S3DMaterialBuffer* buffer = buffers; buffer; buffer = buffer->next)
        buffer->dirty = 1;
}

void S3DMaterial::SetSurfaceAttribute(const S3DSurfaceAttribute& attribute) {
    surface = attribute;
    MarkDirty();
}

void S3DMaterial::SetBackSurfaceAttribute(const S3DSurfaceAttribute& attribute) {
    backSurface = attribute;
    MarkDirty();
}

void S3DMaterial::EnableBackSurfaceAttribute(bool enable) {
    backEnabled = enable ? 1 : 0;
    MarkDirty();
}

void S3DMaterial::StoreTexture(TextureSlots& slots, ZGLImageObject* image, i32 index, u32 flags,
                               float application, float parameter) {
    if (!InRange(index))
        return;
    slots.image[index] = image;
    slots.flags[index] = flags;
    slots.application[index] = application;
    slots.parameter[index] = parameter;
    MarkDirty();
}

void S3DMaterial::SetTexture(ZGLImageObject* image, i32 index, u32 flags, float application,
                             float parameter) {
    StoreTexture(textures, image, index, flags, application, parameter);
}

void S3DMaterial::SetBackTexture(ZGLImageObject* image, i32 index, u32 flags, float application,
                                 float parameter) {
    StoreTexture(backTextures, image, index, flags, application, parameter);
}

float S3DMaterial::GetTextureApplication(i32 index) const {
    return InRange(index) ? textures.application[index] : 0.0f;
}
float S3DMaterial::GetTextureParameter(i32 index) const {
    return InRange(index) ? textures.parameter[index] : 0.0f;
}
float S3DMaterial::GetBackTextureApplication(i32 index) const {
    return InRange(index) ? backTextures.application[index] : 0.0f;
}
float S3DMaterial::GetBackTextureParameter(i32 index) const {
    return InRange(index) ? backTextures.parameter[index] : 0.0f;
}

i32 S3DMaterial::FindType(const TextureSlots& slots, u32 type) {
    for (i32 i = 0; i < i32{textureMaxCount}; ++i) {
        // An empty slot starts with flags 0, which would pass for textureMain, so the image is
        // tested too. With slot 0 empty and slot 1 holding an image with flags 0x100, type 0 gives
        // 1.
        if (slots.image[i] && (slots.flags[i] & textureTypeMask) == type)
            return i;
    }
    return -1;
}

void S3DMaterial::AddMaterialBuffer(S3DMaterialBuffer* buffer) {
    // The next pointer is overwritten, so a buffer may be in one list once: adding the head again
    // would make it point to itself and MarkDirty loop for ever.
    buffer->next = buffers;
    buffers = buffer;
}

void S3DMaterial::ReleaseMaterialBuffers() {
    S3DMaterialBuffer* buffer = buffers;
    // The list is emptied first, so a buffer's destructor finds none of the dying buffers linked;
    // next is read before the delete frees it.
    buffers = nullptr;
    while (buffer) {
        S3DMaterialBuffer* next = buffer->next;
        buffer->next = nullptr;
        delete buffer;
        buffer = next;
    }
}

}  // namespace ZerovaGL
