// The polygon device's records of a render material: the description
// words, the texture slots with their level of detail and blend, the back
// face, and the attribute's life in the material's buffer list.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/object/smart_image.h"
#include "raster/texture/image_texture.h"
#include "render3d/polygon/surface_attribute.h"

namespace surface_attribute_test {
namespace {

using namespace ZerovaGL;

// Fills the sixteen words of a description with their own numbers, 0x100 to 0x10F, so a field that
// reads the wrong word shows which one it got. The copy takes sizeof(a) bytes out of a 64-byte
// array, so S3DSurfaceAttribute must not grow beyond sixteen words.
S3DSurfaceAttribute Numbered() {
    u32 words[16];
    for (u32 i = 0; i < 16; ++i)
        words[i] = 0x100 + i;
    // Word 14 comes back as the float refractionIndex; the integer 0x10E would read there as a
    // denormal, so the bits of 1.5 go in instead.
    const float refraction = 1.5f;
    std::memcpy(&words[14], &refraction, 4);
    S3DSurfaceAttribute a;
    std::memcpy(&a, words, sizeof(a));
    return a;
}

TEST(SurfaceAttribute, DescriptionWordsLandInTheirFields) {
    S3DMaterial material;
    material.SetSurfaceAttribute(Numbered());
    S3DMaterialE3DSurfaceAttribute* attribute = S3DMaterialE3DSurfaceAttribute::Of(&material);
    ASSERT_NE(attribute, nullptr);
    const E3DSurfaceMaterial& f = attribute->Front();
    EXPECT_EQ(f.flags, 0x100u);
    // Word 1 held 0x101, yet the record shows 0: this word is not carried over.
    EXPECT_EQ(f.reserved, 0u);
    EXPECT_EQ(f.defaultMultiplier, 0x102u);
    EXPECT_EQ(f.defaultAdditive, 0x103u);
    EXPECT_EQ(f.darkMultiplier, 0x104u);
    EXPECT_EQ(f.darkAdditive, 0x105u);
    EXPECT_EQ(f.ambient, 0x106);
    EXPECT_EQ(f.diffusion, 0x107);
    EXPECT_EQ(f.specular, 0x108);
    EXPECT_EQ(f.specularSize, 0x109u);
    EXPECT_EQ(f.transparency, 0x10A);
    EXPECT_EQ(f.angularTransparency, 0x10B);
    // extraWord and reflection both show word 13.
    EXPECT_EQ(f.extraWord, 0x10Du);
    EXPECT_EQ(f.reflection, 0x10D);
    EXPECT_EQ(f.refractionIndex, 1.5f);
    EXPECT_FALSE(attribute->IsTwoSided());
    EXPECT_STREQ(attribute->GetClassName(), "ZerovaGL::S3DMaterialE3DSurfaceAttribute");
}

// The first call of Of builds the attribute and puts it at the head of the material's buffer list.
// A later change of the surface only marks it dirty; the next call of Of fills in the new values
// in the same object, so a pointer kept from before stays good.
TEST(SurfaceAttribute, OneAttributePerMaterialRebuiltWhenTheMaterialChanges) {
    S3DMaterial material;
    S3DMaterialE3DSurfaceAttribute* first = S3DMaterialE3DSurfaceAttribute::Of(&material);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(material.GetMaterialBuffers(), first);
    EXPECT_EQ(first->active, 1u);
    EXPECT_EQ(first->dirty, 0u);
    S3DSurfaceAttribute a;
    a.diffusion = 200;
    material.SetSurfaceAttribute(a);
    EXPECT_EQ(first->dirty, 1u);
    EXPECT_EQ(S3DMaterialE3DSurfaceAttribute::Of(&material), first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->Front().diffusion, 200);
}

// Four separate images, so that each texture slot can be told by its picture. The tests declare
// them before the material, which makes the images go away after it.
struct Pictures {
    ZGLSmartImage image[4];
    Pictures() {
        for (auto& i : image)
            EXPECT_EQ(i.CreateImage(4, 4, formatARGB, 32, 0, 1, 0), 0);
    }
};

// The far texture is the textureSub picture of slot 2, slot 1 being passed over, and lodShift
// equals that slot number. The distance is twice the sub-texture Z of 100. The luminous picture
// becomes the second texture, serves as its own far texture, and its 0.5 arrives as 128.
TEST(SurfaceAttribute, TexturedMaterialTakesFarAndSecondTexturesFromTheirSlots) {
    Pictures p;
    S3DMaterial material;
    S3DSurfaceAttribute a;
    a.flagsShading = 0x1000;
    material.SetSurfaceAttribute(a);
    material.SetSubTextureZ(100.0f);
    material.SetTexture(&p.image[0], 0, textureMain, 1.0f, 0);
    material.SetTexture(&p.image[1], 1, textureBump, 1.0f, 0);  // not a far texture
    material.SetTexture(&p.image[2], 2, textureSub, 1.0f, 0);
    material.SetTexture(&p.image[3], 3, textureLuminous, 0.5f, 0);
    const E3DSurfaceMaterial& f = S3DMaterialE3DSurfaceAttribute::Of(&material)->Front();
    EXPECT_EQ(f.mainTexture, e3dTextureOfImage(&p.image[0]));
    EXPECT_EQ(f.mainTextureFar, e3dTextureOfImage(&p.image[2]));
    EXPECT_EQ(f.lodShift, 2);
    EXPECT_EQ(f.lodDistance, 200.0f);
    EXPECT_EQ(f.secondTexture, e3dTextureOfImage(&p.image[3]));
    EXPECT_EQ(f.secondTextureFar, f.secondTexture);
    EXPECT_EQ(f.blendWord2, 128u);
    EXPECT_EQ(f.blendWord1, 0u);
}

// With a main texture alone, the front repeats it as the second texture and keeps a
// level-of-detail distance of 0.
TEST(SurfaceAttribute, OneTextureAndTheBackFace) {
    Pictures p;
    S3DMaterial material;
    S3DSurfaceAttribute front;
    front.flagsShading = 0x2000;
    material.SetSurfaceAttribute(front);
    material.SetTexture(&p.image[0], 0, textureMain, 1.0f, 0);
    S3DSurfaceAttribute back;
    back.flagsShading = 0x1000;
    back.ambient = 77;
    material.SetBackSurfaceAttribute(back);
    material.EnableBackSurfaceAttribute(true);
    material.SetBackTexture(&p.image[1], 0, textureMain, 1.0f, 0);
    // On the back any picture of slots 1 to 3 is the far texture; no
    // second texture is looked for.
    material.SetBackTexture(&p.image[2], 1, textureLuminous, 0.5f, 0);
    S3DMaterialE3DSurfaceAttribute* attribute = S3DMaterialE3DSurfaceAttribute::Of(&material);
    const E3DSurfaceMaterial& f = attribute->Front();
    EXPECT_EQ(f.mainTexture, e3dTextureOfImage(&p.image[0]));
    EXPECT_EQ(f.secondTexture, f.mainTexture);
    EXPECT_EQ(f.lodDistance, 0.0f);
    ASSERT_TRUE(attribute->IsTwoSided());
    const E3DSurfaceMaterial& b = attribute->Back();
    EXPECT_EQ(b.ambient, 77);
    EXPECT_EQ(b.mainTexture, e3dTextureOfImage(&p.image[1]));
    EXPECT_EQ(b.mainTextureFar, e3dTextureOfImage(&p.image[2]));
    EXPECT_EQ(b.lodShift, 1);
    // No sub-texture Z was set on this material; the back's distance is then 1024.
    EXPECT_EQ(b.lodDistance, 1024.0f);
    EXPECT_EQ(b.secondTexture, nullptr);
    EXPECT_EQ(b.blendWord2, 0u);
}

}  // namespace
}  // namespace surface_attribute_test
