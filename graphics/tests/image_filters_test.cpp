/*
 * Runs the in-place pixel filters on tiny pictures whose results can be worked out by hand. A test
 * fills a Picture, passes its record to a zgl function and reads the pixels back, so the expected
 * words pin down the exact rounding. Tone tables are 256-byte lookups that are built first and
 * then applied per channel. Failure codes are checked too: 1 for no overlap or a three-byte
 * picture, 3 for channels or formats that do not fit.
 */
#include "graphics/codec/image_filters.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::Picture;

TEST(ImageFilters, PremultiplyAndGrey) {
    Picture p(3, 1, 4, formatARGB);
    p.SetPixel32(0, 0, 0x80FFFFFF);
    p.SetPixel32(1, 0, 0xFF123456);
    p.SetPixel32(2, 0, 0x00ABCDEF);
    ASSERT_EQ(zglMultiplyImageRGBAlpha(&p.record), 0);
    // Half-covered white must give 0x80 per colour byte; a plain (255 x 128) >> 8 would give 127.
    EXPECT_EQ(p.Pixel32(0, 0), 0x80808080u);
    EXPECT_EQ(p.Pixel32(1, 0), 0xFF123456u);
    EXPECT_EQ(p.Pixel32(2, 0), 0u);
    p.SetPixel32(1, 0, 0x7700FF00);
    ASSERT_EQ(zglMakeGrayImageFromRGB(&p.record), 0);
    EXPECT_EQ(p.Pixel32(1, 0), 0x77949494u);  // (255 x 149) >> 8 = 148
    Picture rgb(2, 2, 3);
    EXPECT_EQ(zglMultiplyImageRGBAlpha(&rgb.record), 1);
    EXPECT_EQ(zglMakeGrayImageFromRGB(&rgb.record), 1);
}

TEST(ImageFilters, ToneTables) {
    u8 t[256];
    zglMakeBrightnessToneTable(t, 64);
    EXPECT_EQ(t[0], 63);
    EXPECT_EQ(t[255], 254);
    zglMakeBrightnessToneTable(t, -128);
    EXPECT_EQ(t[255], 127);
    EXPECT_EQ(t[1], 0);
    zglMakeBrightnessToneTable(t, 0);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    // A factor of 256 means 1.0, so 384 maps 100 to 150 and holds 255 x 1.5 at 255.
    zglMakeMultipleToneTable(t, 384);
    EXPECT_EQ(t[100], 150);
    EXPECT_EQ(t[255], 255);
    zglMakeMultipleToneTable(t, -5);
    EXPECT_EQ(t[255], 0);
    zglMakeAdditionalToneTable(t, -20);
    EXPECT_EQ(t[10], 0);
    EXPECT_EQ(t[255], 235);
    zglMakeOffsetMultipleToneTable(t, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    // Scaling is centred on 128: 64 goes to 128 - 2 x 64 = 0, and 192 reaches 256, held at 255.
    zglMakeOffsetMultipleToneTable(t, 512);
    EXPECT_EQ(t[64], 0);
    EXPECT_EQ(t[192], 255);
    EXPECT_EQ(t[128], 128);
    zglMakeGammaToneTable(t, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t[i], i);
    zglMakeGammaToneTable(t, 512);
    EXPECT_EQ(t[64], static_cast<u8>(std::nearbyint(std::sqrt(64 / 255.0) * 255)));
    // The exponent is 256 / -256 = -1, so entry 1 would be 255 x 255 without the limit.
    zglMakeGammaToneTable(t, -256);  // no byte overflows
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[255], 255);
    EXPECT_EQ(t[1], 255);
}

TEST(ImageFilters, ToneFilterOnAClippedArea) {
    Picture p(3, 2, 4, formatARGB);
    p.Fill32(0x10203040);
    u8 red[256], alpha[256];
    zglMakeAdditionalToneTable(red, 1);
    zglMakeAdditionalToneTable(alpha, 2);
    // Reaches past the 3 x 2 picture, so only (1, 1) and (2, 1) remain. The null tables leave
    // green and blue alone.
    const Rect r = {1, 1, 5, 5};
    ASSERT_EQ(zglApplyToneImageFilter(&p.record, &r, red, nullptr, nullptr, alpha), 0);
    EXPECT_EQ(p.Pixel32(1, 1), 0x12213040u);
    EXPECT_EQ(p.Pixel32(0, 1), 0x10203040u);
    EXPECT_EQ(p.Pixel32(1, 0), 0x10203040u);
    const Rect outside = {3, 0, 1, 1};
    EXPECT_EQ(zglApplyToneImageFilter(&p.record, &outside, red, red, red, red), 1);
}

TEST(ImageFilters, ChannelsHalfBlendAndAlphaChannel) {
    Picture dst(2, 2, 4, formatARGB), grey(3, 3, 1, formatGray);
    dst.Fill32(0x11223344);
    for (int i = 0; i < 9; ++i)
        grey.memory[i] = static_cast<u8>(10 * i);
    // Offset -1 drops the first grey column: (0, 0) takes grey (1, 0) = 10, and (1, 1) takes grey
    // (2, 1) = 50 = 0x32.
    ASSERT_EQ(zglPutImageChannelTo(&dst.record, 3, &grey.record, 0, -1, 0, nullptr), 0);
    EXPECT_EQ(dst.Pixel32(0, 0), 0x0A223344u);
    EXPECT_EQ(dst.Pixel32(1, 1), 0x32223344u);
    EXPECT_EQ(zglPutImageChannelTo(&dst.record, 4, &grey.record, 0, 0, 0, nullptr), 3);
    EXPECT_EQ(zglPutImageChannelTo(&dst.record, 0, &grey.record, 1, 0, 0, nullptr), 3);
    EXPECT_EQ(zglPutImageChannelTo(&dst.record, 0, &grey.record, 0, 5, 0, nullptr), 1);

    Picture a(1, 1, 4), b(1, 1, 4);
    a.SetPixel32(0, 0, 0xFF0000FF);
    b.SetPixel32(0, 0, 0x01FF0003);
    ASSERT_EQ(zglHalfBlendImageBuffer(&a.record, &b.record, 0, 0, nullptr), 0);
    // Averages round down per byte: (0xFF + 0x01) / 2 = 0x80, (0x00 + 0xFF) / 2 = 0x7F.
    EXPECT_EQ(a.Pixel32(0, 0), 0x807F0081u);
    EXPECT_EQ(zglHalfBlendImageBuffer(&a.record, &grey.record, 0, 0, nullptr), 3);

    Picture target(4, 1, 4, formatARGB), mask(4, 1, 1, formatGray);
    target.Fill32(0xFFFFFFFF);
    mask.memory = {0, 255, 127, 200};
    // Assigning the mask values may move the storage, so the record is pointed at it again.
    mask.record.pixels = mask.memory.data();
    ASSERT_EQ(zglBlendWithAlphaChannel(&target.record, &mask.record, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(target.Pixel32(0, 0), 0u);
    EXPECT_EQ(target.Pixel32(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(target.Pixel32(2, 0), 0x7F7F7F7Fu);  // (255 x 128) >> 8
    target.Fill32(0xFFFFFFFF);
    // Mask values are multiplied, then offset: 0 ends at -25500 and 200 far above 255, so both
    // limits are tested.
    ASSERT_EQ(zglBlendWithAlphaChannel(&target.record, &mask.record, 100000, -25500, 0, 0, nullptr),
              0);
    EXPECT_EQ(target.Pixel32(0, 0), 0u);
    EXPECT_EQ(target.Pixel32(3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(zglBlendWithAlphaChannel(&target.record, &dst.record, 1, 0, 0, 0, nullptr), 3);
}

}  // namespace
