// Pictures as software textures: the attached bridge, in-place 32-bit
// textures, 32-bit copies of 16-bit pictures kept in step with them, and
// the 16-bit copies the device draws from.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/object/smart_image.h"
#include "raster/texture/image_texture.h"

namespace image_texture_test {
namespace {

using namespace ZerovaGL;

// Writes one pixel (of 2 or 4 bytes) through a write lock.
void Poke(ZGLSmartImage& image, i32 x, i32 y, u32 value) {
    ZGLImageBufferInfo info;
    u8* p = image.LockBuffer(&info, ZGLImageObject::lockReadWrite, nullptr);
    ASSERT_NE(p, nullptr);
    std::memcpy(p + y * info.pitchLine + x * info.pitchPixel, &value, info.depth / 8);
    ASSERT_EQ(image.UnlockBuffer(ZGLImageObject::lockReadWrite), 0);
}

u32 Texel(const E3DTexture* texture, i32 x, i32 y) {
    u32 v;
    std::memcpy(&v, texture->rows[y] + 4 * x, 4);
    return v;
}

TEST(ImageTexture, ThirtyTwoBitPictureIsReferencedInPlaceAndAttachedOnce) {
    ZGLSmartImage image;
    ASSERT_EQ(image.CreateImage(8, 4, formatARGB, 32, 0, 1, 0), 0);
    Poke(image, 3, 2, 0x80112233);
    E3DTexture* texture = e3dTextureOfImage(&image);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->size, kE3DTextureSize);
    EXPECT_EQ(texture->width, 8);
    EXPECT_EQ(texture->height, 4);
    EXPECT_EQ(Texel(texture, 3, 2), 0x80112233u);
    // The same texture next time; a later write shows without a copy.
    EXPECT_EQ(e3dTextureOfImage(&image), texture);
    Poke(image, 0, 0, 0xFF00FF00);
    EXPECT_EQ(Texel(texture, 0, 0), 0xFF00FF00u);
    Rect area;
    auto* bridge =
        nbxCast<ZGLImageE3DTexture>(image.FindBufferInterface(kInterfaceE3DTexture, &area, true));
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->GetTexture(), texture);
    EXPECT_FALSE(bridge->IsDirty());
    EXPECT_STREQ(bridge->GetClassName(), "ZerovaGL::ZGLImageE3DTexture");
    EXPECT_TRUE(bridge->IsReleasedOnReformat(nullptr));
    EXPECT_FALSE(bridge->IsReleasedWithImage(&image));
}

// 16-bit pictures are 5-6-5, or 4-4-4-4 with the alpha flag; the texture is
// a 32-bit copy with the same colours.
TEST(ImageTexture, SixteenBitPicturesKeepTheirColoursAndFollowWrites) {
    struct Case {
        u32 format;
        u16 pixel;
        u32 texel;
    } cases[] = {
        {formatRGB, 0xF800, 0x00FF0000},   // 5-6-5 red
        {formatRGB, 0x07E0, 0x0000FF00},   // 5-6-5 green
        {formatRGB, 0x001F, 0x000000FF},   // 5-6-5 blue
        {formatARGB, 0xF0FF, 0xFFFF00FF},  // 4-4-4-4: red, green 0, blue, alpha
    };
    for (const Case& c : cases) {
        ZGLSmartImage image;
        ASSERT_EQ(image.CreateImage(4, 3, c.format, 16, 0, 1, 0), 0);
        Poke(image, 1, 1, c.pixel);
        E3DTexture* texture = e3dTextureOfImage(&image);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->depth, 32u);
        // The colour bytes (and alpha where the picture has one).
        const u32 mask = (c.format & formatFlagAlpha) ? 0xFFFFFFFF : 0x00FFFFFF;
        EXPECT_EQ(Texel(texture, 1, 1) & mask, c.texel) << std::hex << c.pixel;
        EXPECT_EQ(Texel(texture, 0, 0) & 0x00FFFFFF, 0u);
        // A write reaches the copy at the next look-up.
        Poke(image, 0, 0, c.pixel);
        EXPECT_EQ(e3dTextureOfImage(&image), texture);
        EXPECT_EQ(Texel(texture, 0, 0) & mask, c.texel) << std::hex << c.pixel;
    }
}

TEST(ImageTexture, NoImageOrNoPixelsGivesNullOrAnEmptyTexture) {
    EXPECT_EQ(e3dTextureOfImage(nullptr), nullptr);
    ZGLSmartImage empty;  // no buffer: nothing can be attached
    EXPECT_EQ(e3dTextureOfImage(&empty), nullptr);
}

TEST(ConvertedImage, DescribesA32BitCopyOfA16BitPicture) {
    const u16 pixels[2][3] = {{0xF800, 0x07E0, 0x001F}, {0xFFFF, 0, 0x0841}};
    ZGLImageBufferInfo info;
    info.format = formatRGB;
    info.depth = 16;
    info.width = 3;
    info.height = 2;
    info.pitchPixel = 2;
    info.pitchLine = 6;
    E3DConvertedImage copy;
    E3DImageDescriptor out;
    ASSERT_TRUE(copy.Convert(info, reinterpret_cast<u8*>(const_cast<u16*>(&pixels[0][0])), &out));
    EXPECT_EQ(out.depth, 32u);
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.pitch, 12);
    EXPECT_EQ(out.imageBytes, 24);
    const u32 expected[6] = {0xFF0000, 0xFF00, 0xFF, 0xFFFFFF, 0, 0x080808};
    for (int i = 0; i < 6; ++i) {
        u32 v;
        std::memcpy(&v, out.pixels + 4 * i, 4);
        EXPECT_EQ(v & 0xFFFFFF, expected[i]) << i;
    }
    EXPECT_TRUE(E3DConvertedImage::Needed(16));
    EXPECT_FALSE(E3DConvertedImage::Needed(32));
    EXPECT_FALSE(copy.Convert(info, nullptr, &out));
}

}  // namespace
}  // namespace image_texture_test
