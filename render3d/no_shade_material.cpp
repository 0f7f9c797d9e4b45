/*
 * Makes the unlit materials of an image the first time they are asked for and finds them attached
 * to the image after that. GetMaterial goes through GetInterface and turns the flags into an
 * index, a group of three plus a variant. That index has to match the order of the two word tables
 * from which the constructor builds the materials.
 */
#include "render3d/no_shade_material.h"

#include "graphics/object/image_object.h"

namespace ZerovaGL {

const NBXClassInfo ZGLImageNoShadeMaterialInterface::classInfo = {
    "ZerovaGL::ZGLImageNoShadeMaterialInterface", &ZGLImageBufferInterface::classInfo, nullptr};

namespace {

constexpr u64 kNoShadeFlags =
    no_shading | texture_smoothing | texture_mapping | no_shadow_object | no_reflect_object;

// Low and high shading words of the nine materials.
constexpr u32 kLowWords[ZGLImageNoShadeMaterialInterface::kMaterialCount] = {
    0, 0x20000, 0x40000, 0x20000000, 0x20020000, 0x20040000, 0, 0x20000, 0x40000};
// Entries pair with kLowWords by index. Groups 0..2 and 6..8 have the same low words, and only the
// 8 here tells them apart.
constexpr u32 kHighWords[ZGLImageNoShadeMaterialInterface::kMaterialCount] = {0, 0, 0, 0, 0,
                                                                              0, 8, 8, 8};

}  // namespace

ZGLImageNoShadeMaterialInterface::ZGLImageNoShadeMaterialInterface(ZGLImageObject* image)
    : ZGLImageBufferInterface(kInterfaceNoShadeMaterial), owner(image) {
    ZGLImageObject* texture = image ? image->GetImageObject() : nullptr;
    for (int i = 0; i < kMaterialCount; ++i) {
        S3DMaterial* material = new S3DMaterial;
        if (!material)
            continue;
        S3DSurfaceAttribute attribute;
        // The high word lands in bits 32 and up, so entry 7 adds 0x20000 and 0x800000000 to the
        // common flags.
        attribute.flagsShading = (u64{kLowWords[i]} | kNoShadeFlags) | u64{kHighWords[i]} << 32;
        material->SetSurfaceAttribute(attribute);
        if (image)
            material->SetTexture(texture, 0, 0, 1.0f, 0.0f);
        materials[i] = material;
    }
}

ZGLImageNoShadeMaterialInterface::~ZGLImageNoShadeMaterialInterface() {
    for (S3DMaterial*& material : materials) {
        delete material;
        material = nullptr;
    }
}

ZGLImageNoShadeMaterialInterface* ZGLImageNoShadeMaterialInterface::GetInterface(
    ZGLImageObject* image, Rect* out) {
    if (!image)
        return nullptr;
    Rect rect;
    ZGLImageBufferInterface* found =
        image->FindBufferInterface(kInterfaceNoShadeMaterial, &rect, false);
    if (!found) {
        auto* created = new ZGLImageNoShadeMaterialInterface(image);
        if (!created)
            return nullptr;
        // Until the attach succeeds the new object is still this function's to delete.
        if (!image->AttachBufferInterface(created, true)) {
            delete created;
            return nullptr;
        }
        // Looking it up again also fills rect, which the failed first search could not.
        found = image->FindBufferInterface(kInterfaceNoShadeMaterial, &rect, false);
    }
    if (out)
        *out = rect;
    return nbxCast<ZGLImageNoShadeMaterialInterface>(found);
}

S3DMaterial* ZGLImageNoShadeMaterialInterface::GetMaterial(ZGLImageObject* image, Rect* out,
                                                           u64 paintFlags, u8 extraFlags) {
    ZGLImageNoShadeMaterialInterface* iface = GetInterface(image, out);
    if (!iface)
        return nullptr;
    // Vertex alpha wins over additive, and no z-buffer over no z-write. Paint flags 0x20040000
    // with extra flags 0x8 give 3 + 2 = 5, whose high word is 0.
    int group = 0;
    if (paintFlags & 0x20000000)
        group = 3;
    else if (extraFlags & 0x8)
        group = 6;
    int variant = 0;
    if (paintFlags & 0x20000)
        variant = 1;
    else if (paintFlags & 0x40000)
        variant = 2;
    return iface->MaterialAt(group + variant);
}

}  // namespace ZerovaGL
