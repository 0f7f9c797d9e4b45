// The device records of a render material.
#include "render3d/polygon/surface_attribute.h"

#include <cmath>
#include <cstring>
#include <new>

#include "raster/texture/image_texture.h"

// Turns a render material into the front and back records that the polygon device reads. Of finds
// or links the material's attribute and calls Update, which does nothing unless the attribute is
// dirty. BuildSide then fills a side in two steps: CopyDescription for the scalar words, then the
// textures from the material's slots. The second step tests the flags that the first has just
// written, so their order matters.
NBX_IMPLEMENT_CLASS(ZerovaGL::S3DMaterialE3DSurfaceAttribute, ZerovaGL::S3DMaterialBuffer);

namespace ZerovaGL {

namespace {

// Texture slot kinds the records read.
constexpr u32 kSlotFar = textureSub;
constexpr u32 kSlotSecond = textureLuminous;
constexpr u32 kTextured = 0x1000;
constexpr u32 kOneTexture = 0x2000;

// An empty slot gives null, which leaves the record without that texture.
const E3DTexture* TextureOfSlot(const S3DMaterial::TextureSlots& slots, int index) {
    return slots.image[index] ? e3dTextureOfImage(slots.image[index]) : nullptr;
}

}  // namespace

void S3DMaterialE3DSurfaceAttribute::CopyDescription(E3DSurfaceMaterial* out,
                                                     const S3DSurfaceAttribute& description) {
    // Words 1, 12 and 15 are not carried over. The assert stops the build if the description no
    // longer has the size of this array.
    u32 word[16];
    static_assert(sizeof(word) == sizeof(S3DSurfaceAttribute), "sixteen words");
    std::memcpy(word, &description, sizeof(word));
    out->flags = word[0];
    out->reserved = 0;
    out->defaultMultiplier = word[2];
    out->defaultAdditive = word[3];
    out->ambient = static_cast<i32>(word[6]);
    out->diffusion = static_cast<i32>(word[7]);
    out->specular = static_cast<i32>(word[8]);
    out->specularSize = word[9];
    out->transparency = static_cast<i32>(word[10]);
    out->angularTransparency = static_cast<i32>(word[11]);
    out->darkMultiplier = word[4];
    out->darkAdditive = word[5];
    out->extraWord = word[13];
    // The ray tracer reads the reflection and the refraction index.
    out->reflection = static_cast<i32>(word[13]);
    // The four bytes are copied without conversion, so the bit pattern in the word reaches the
    // field unchanged.
    std::memcpy(&out->refractionIndex, &word[14], 4);
}

void S3DMaterialE3DSurfaceAttribute::BuildSide(E3DSurfaceMaterial* out, const S3DMaterial& material,
                                               bool backSide) {
    CopyDescription(out, material.SurfaceOf(backSide));
    const S3DMaterial::TextureSlots& slots = material.TexturesOf(backSide);
    if (out->flags & kOneTexture) {
        out->mainTexture = TextureOfSlot(slots, 0);
        out->secondTexture = out->mainTexture;
        out->lodDistance = 0;
    }
    // With both flags set this branch runs last and its values win: secondTexture is null again
    // unless a slot of the second kind is found below.
    if (out->flags & kTextured) {
        out->secondTexture = nullptr;
        out->lodDistance = 0;
        out->lodShift = 0;
        out->secondTextureFar = nullptr;
        out->blendWord2 = 0;
        out->mainTexture = TextureOfSlot(slots, 0);
        // The result when the loop finds no far picture: near and far are the same texture, at
        // distance 0.
        out->mainTextureFar = out->mainTexture;
        // The far texture: the first sub texture (on the back, the first
        // picture) of slots 1 to 3, at 2^(slot - 1) x the level base.
        for (int slot = 1; slot < 4; ++slot) {
            if (!slots.image[slot])
                continue;
            if (!backSide && (slots.flags[slot] & textureTypeMask) != kSlotFar)
                continue;
            out->mainTextureFar = TextureOfSlot(slots, slot);
            out->lodShift = slot;
            // Slots 1, 2 and 3 give 1, 2 and 4 times the base, so a base of 100 in slot 3 makes
            // 400.
            out->lodDistance = static_cast<float>(1 << (slot - 1)) * material.GetSubTextureZ();
            break;
        }
        if (!backSide) {
            for (int slot = 0; slot < 4; ++slot) {
                if (!slots.image[slot] || (slots.flags[slot] & textureTypeMask) != kSlotSecond)
                    continue;
                out->secondTexture = TextureOfSlot(slots, slot);
                out->secondTextureFar = out->secondTexture;
                // Fixed point with 256 for 1.0: an application of 0.5 becomes 128.
                out->blendWord2 = static_cast<u32>(std::lround(slots.application[slot] * 256.0f));
                break;
            }
        }
    }
}

void S3DMaterialE3DSurfaceAttribute::Update(S3DMaterial* material) {
    if (!dirty || !material)
        return;
    BuildSide(&front, *material, false);
    twoSided = material->IsEnabledBackSurfaceAttribute() ? 1 : 0;
    // The back record is rebuilt only while it is in use and otherwise keeps its earlier contents,
    // so a reader has to ask IsTwoSided first.
    if (twoSided)
        BuildSide(&back, *material, true);
    dirty = 0;
}

S3DMaterialE3DSurfaceAttribute* S3DMaterialE3DSurfaceAttribute::Of(S3DMaterial* material) {
    if (!material)
        return nullptr;
    S3DMaterialE3DSurfaceAttribute* found = nullptr;
    // The walk ends at the first buffer of this class; one is made only when there is none.
    for (S3DMaterialBuffer* b = material->GetMaterialBuffers(); b && !found; b = b->next)
        found = nbxCast<S3DMaterialE3DSurfaceAttribute>(b);
    if (!found) {
        found = new (std::nothrow) S3DMaterialE3DSurfaceAttribute;
        if (!found)
            return nullptr;
        material->AddMaterialBuffer(found);
    }
    // A new attribute is filled at once, so its first use draws the
    // material and not empty records.
    found->Update(material);
    return found;
}

}  // namespace ZerovaGL
