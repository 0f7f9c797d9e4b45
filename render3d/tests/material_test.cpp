/*
 * Checks the memory layout and defaults of the surface attributes, the texture slots of a
 * material, and the choice among the no-shade materials kept with an image. The slot test watches
 * the dirty flag of two attached buffers to see which setters mark them, and counts their
 * destruction to prove ownership. The no-shade test runs a table of paint flags and compares the
 * chosen material by pointer, then by its attributes.
 */
#include "render3d/material.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "graphics/object/smart_image.h"
#include "pixel/image_buffer.h"
#include "render3d/no_shade_material.h"

namespace ZerovaGL {
namespace {

TEST(SurfaceAttributeLayout, FieldsSitAtTheirScriptOffsets) {
    struct Case {
        std::size_t offset, expected;
    } cases[] = {
        {offsetof(S3DSurfaceAttribute, flagsShading), 0},
        {offsetof(S3DSurfaceAttribute, colorBase), 8},
        {offsetof(S3DSurfaceAttribute, colorShade), 16},
        {offsetof(S3DSurfaceAttribute, ambient), 24},
        {offsetof(S3DSurfaceAttribute, transparency), 40},
        {offsetof(S3DSurfaceAttribute, deepness_pow), 48},
        {offsetof(S3DSurfaceAttribute, reflection), 52},
        {offsetof(S3DSurfaceAttribute, refraction), 56},
        {offsetof(S3DSurfaceAttribute, emission), 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.offset, c.expected);
    const S3DSurfaceAttribute defaults;
    EXPECT_EQ(defaults.colorBase.rgbMul, 0xFFFFFFu);
    EXPECT_EQ(defaults.deepness_pow, 256);
}

// The count lives outside the buffer, so it can still be read after the material has deleted it.
// Refresh only clears the dirty flag, which lets the test reset it at will.
class CountingBuffer : public S3DMaterialBuffer {
public:
    explicit CountingBuffer(int* deleted) : deleted(deleted) {}
    ~CountingBuffer() override { ++*deleted; }
    void Refresh(S3DMaterial*) override { dirty = 0; }
    int* deleted;
};

TEST(MaterialTextures, SlotsMatchByTypeAndMarkBuffers) {
    int deleted = 0;
    auto* material = new S3DMaterial;
    auto* first = new CountingBuffer(&deleted);
    auto* second = new CountingBuffer(&deleted);
    material->AddMaterialBuffer(first);
    material->AddMaterialBuffer(second);
    // The buffer added last comes first.
    EXPECT_EQ(material->GetMaterialBuffers(), second);
    // Run before a change, so that a mark seen afterwards comes from that change alone.
    auto clean = [&] {
        first->Refresh(material);
        second->Refresh(material);
    };
    auto marked = [&] { return first->dirty == 1 && second->dirty == 1; };

    // A new material has slots of type 0 without images: no match.
    EXPECT_EQ(material->FindTextureTypeOf(textureMain), -1);
    EXPECT_EQ(material->GetTextureApplication(0), 1.0f);
    ZGLSmartImage image;
    clean();
    // The extra 0x100 bit is there to show that the lookup by textureBump still matches. Only the
    // front slot is set, so the back lookup must find nothing.
    material->SetTexture(&image, 2, textureBump | 0x100, 0.5f, 3.0f);
    EXPECT_TRUE(marked());
    EXPECT_EQ(material->FindTextureTypeOf(textureBump), 2);
    EXPECT_EQ(material->FindBackTextureTypeOf(textureBump), -1);
    EXPECT_EQ(material->GetTexture(2), &image);
    EXPECT_EQ(material->GetTextureApplication(2), 0.5f);
    EXPECT_EQ(material->GetTextureParameter(2), 3.0f);

    // Indices outside 0..3 change and mark nothing.
    for (const i32 index : {-1, 4, 100}) {
        clean();
        material->SetTexture(&image, index, textureMain, 9, 9);
        material->SetBackTexture(&image, index, textureMain, 9, 9);
        // One marked buffer is enough to fail, while `marked` needs both.
        EXPECT_FALSE(first->dirty || second->dirty) << index;
        EXPECT_EQ(material->GetTexture(index), nullptr);
        EXPECT_EQ(material->GetBackTexture(index), nullptr);
        EXPECT_EQ(material->GetTextureApplication(index), 0.0f);
        EXPECT_EQ(material->GetBackTextureParameter(index), 0.0f);
    }
    // The calls above passed textureMain with bad indices; finding it now would mean one of them
    // had reached a real slot.
    EXPECT_EQ(material->FindTextureTypeOf(textureMain), -1);

    // Every other change marks, except the sub texture depth.
    clean();
    material->SetSubTextureZ(5);
    EXPECT_FALSE(first->dirty || second->dirty);
    // 77 goes to the back attribute only, so reading 0 from the front one shows that the two are
    // stored apart.
    S3DSurfaceAttribute attribute;
    attribute.ambient = 77;
    material->SetBackSurfaceAttribute(attribute);
    EXPECT_TRUE(marked());
    clean();
    material->EnableBackSurfaceAttribute(true);
    EXPECT_TRUE(marked());
    EXPECT_TRUE(material->IsEnabledBackSurfaceAttribute());
    S3DSurfaceAttribute out;
    material->GetBackSurfaceAttribute(&out);
    EXPECT_EQ(out.ambient, 77);
    material->GetSurfaceAttribute(&out);
    EXPECT_EQ(out.ambient, 0);

    delete material;  // deletes both buffers
    EXPECT_EQ(deleted, 2);
}

TEST(NoShadeMaterials, FlagsPickTheMaterialKeptWithTheImage) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(8, 8, formatARGB, 32, 0, 1, 0), 0);
    Rect rect{-1, -1, -1, -1};
    ZGLImageNoShadeMaterialInterface* iface =
        ZGLImageNoShadeMaterialInterface::GetInterface(&image, &rect);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->GetKind(), kInterfaceNoShadeMaterial);
    // A second request returns the same interface, so it is created once for the image.
    EXPECT_EQ(ZGLImageNoShadeMaterialInterface::GetInterface(&image, nullptr), iface);
    EXPECT_TRUE(iface->IsReleasedWithImage(&image));

    // The index is a group of three plus a position within it. 0x20000000 selects the group at 3,
    // otherwise extra 0x8 the group at 6, otherwise 0; 0x20000 adds 1, otherwise 0x40000 adds 2.
    // So 0x20020000 with 0x8 gives 3 + 1 = 4, and its flags are 0x5001400 + 0x20000000 + 0x20000 =
    // 0x25021400.
    struct Case {
        u64 paint;
        u8 extra;
        int index;
        u64 flags;
    } cases[] = {
        {0, 0, 0, 0x5001400},
        {0x20000, 0, 1, 0x5021400},
        {0x60000, 0, 1, 0x5021400},  // both bits: as no z-buffer alone
        {0x40000, 0, 2, 0x5041400},
        {0x20000000, 0, 3, 0x25001400},
        {0x20020000, 0x8, 4, 0x25021400},  // vertex alpha wins over additive
        {0x20040000, 0, 5, 0x25041400},
        {0, 0x8, 6, 0x805001400},
        {0x20000, 0x8, 7, 0x805021400},
        {0x40000, 0x8, 8, 0x805041400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        S3DMaterial* material =
            ZGLImageNoShadeMaterialInterface::GetMaterial(&image, nullptr, c.paint, c.extra);
        // Asserted rather than expected, because the checks below use the pointer.
        ASSERT_EQ(material, iface->MaterialAt(c.index));
        S3DSurfaceAttribute attribute;
        material->GetSurfaceAttribute(&attribute);
        EXPECT_EQ(attribute.flagsShading, c.flags);
        EXPECT_EQ(attribute.colorBase.rgbMul, 0xFFFFFFu);
        EXPECT_EQ(attribute.deepness_pow, 256);
        EXPECT_EQ(material->GetTexture(0), image.GetImageObject());
        EXPECT_EQ(material->FindTextureTypeOf(textureMain), 0);
        EXPECT_FALSE(material->IsEnabledBackSurfaceAttribute());
    }
    // Without an image both lookups give null.
    EXPECT_EQ(ZGLImageNoShadeMaterialInterface::GetMaterial(nullptr, nullptr, 0, 0), nullptr);
    EXPECT_EQ(ZGLImageNoShadeMaterialInterface::GetInterface(nullptr, &rect), nullptr);
}

}  // namespace
}  // namespace ZerovaGL
