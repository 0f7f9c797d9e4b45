/*
 * Checks the conversions between pixel formats, from single colours through the line converters to
 * whole buffers. A buffer conversion reads source pixels as 32-bit values, applies one or more
 * converters and writes them in the destination's depth; equal formats and pixel sizes are copied
 * instead. The colour space tests run through all 24-bit colours and bound the error of a round
 * trip, while the others compare exact values. In the converter selection the destination format
 * comes first.
 */
#include "pixel/pixel_convert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "pixel/tests/support/test_picture.h"

namespace {

using image_test::Picture;
using zgl_detail::HSBToRGB;
using zgl_detail::RGBToHSB;
using zgl_detail::RGBToYUV;
using zgl_detail::YUVToRGB;

// The largest difference in any of the lower three bytes. The top byte is ignored, so callers that
// care about alpha check it themselves.
int MaxChannelError(u32 a, u32 b) {
    int worst = 0;
    for (u32 sh = 0; sh < 24; sh += 8)
        worst = std::max(worst, std::abs(int((a >> sh) & 0xFF) - int((b >> sh) & 0xFF)));
    return worst;
}

TEST(PixelConvert, YUVRoundTripOfEveryColour) {
    int worst = 0;
    for (u32 c = 0; c < 0x1000000; ++c) {
        // The extra top byte must pass through the conversion unchanged, which the next line
        // checks for each colour.
        const u32 yuv = RGBToYUV(c | 0x5A000000);
        ASSERT_EQ(yuv >> 24, 0x5Au);
        worst = std::max(worst, MaxChannelError(YUVToRGB(yuv), c));
    }
    // Both directions round, so a channel may come back up to 3 away from where it started.
    EXPECT_LE(worst, 3);
    EXPECT_EQ(RGBToYUV(0x00FFFFFF), 0x00808000u | 0xFF);  // white: Y 255, U V 128
}

TEST(PixelConvert, HSBRoundTripOfEveryColour) {
    int worst = 0;
    for (u32 c = 0; c < 0x1000000; ++c) {
        const u32 back = HSBToRGB(RGBToHSB(c));
        worst = std::max(worst, MaxChannelError(back, c));
    }
    EXPECT_LE(worst, 10);
    // Greys get no tolerance: they must come back exactly, with their alpha. Brightness is in the
    // low byte and saturation in the one above it, which has to be 0, as any saturation would
    // bring in a tint.
    for (u32 g = 0; g < 256; ++g) {
        const u32 grey = g * 0x010101u;
        const u32 hsb = RGBToHSB(grey | 0x7F000000);
        EXPECT_EQ(hsb & 0xFF, g);
        EXPECT_EQ((hsb >> 8) & 0xFF, 0u) << g;  // no saturation
        EXPECT_EQ(HSBToRGB(hsb), grey | 0x7F000000) << g;
    }
    // The grey that used to turn orange.
    EXPECT_EQ(HSBToRGB(RGBToHSB(0x060606)), 0x060606u);
    // Pure blue: lightness 128, nearly full saturation, hue at two thirds.
    EXPECT_EQ(RGBToHSB(0x0000FF), 0xABFE80u);
}

TEST(PixelConvert, SixteenBitReadersAndWriters) {
    // 5-6-5: each field widened by repeating its top bits.
    Picture src(3, 1, 2, formatRGB);
    // Full red, full green and a mid grey. In 0x8410 red is 10000, widened to 10000100 or 0x84,
    // and green is 100000, widened to 10000010 or 0x82. The source has no alpha, so the result
    // gets 255.
    const u16 words[3] = {0xF800, 0x07E0, 0x8410};
    std::memcpy(src.memory.data(), words, 6);
    Picture dst(3, 1, 4, formatRGB);
    ASSERT_EQ(zglConvertImageBuffer(&dst.record, &src.record, 0, 0, nullptr), 0);
    EXPECT_EQ(dst.Pixel32(0, 0), 0xFFFF0000u);
    EXPECT_EQ(dst.Pixel32(1, 0), 0xFF00FF00u);
    EXPECT_EQ(dst.Pixel32(2, 0), 0xFF848284u);
    // 4-4-4-4 with alpha: nibbles times 17.
    Picture alpha(1, 1, 2, formatARGB);
    // Alpha sits in the lowest nibble here but in the highest byte of a 32-bit pixel, so 4 moves
    // to the front as 0x44.
    const u16 argb = 0x1234;  // R 1, G 2, B 3, A 4
    std::memcpy(alpha.memory.data(), &argb, 2);
    Picture wide(1, 1, 4, formatARGB);
    ASSERT_EQ(zglConvertImageBuffer(&wide.record, &alpha.record, 0, 0, nullptr), 0);
    EXPECT_EQ(wide.Pixel32(0, 0), 0x44112233u);
    // And back: the top bits of each channel.
    Picture back(1, 1, 2, formatARGB);
    // The low nibbles are dropped, not rounded: alpha 0x8F becomes 8, and F0, E1, D2 become F, E,
    // D.
    wide.SetPixel32(0, 0, 0x8FF0E1D2);
    ASSERT_EQ(zglConvertImageBuffer(&back.record, &wide.record, 0, 0, nullptr), 0);
    u16 packed;
    std::memcpy(&packed, back.memory.data(), 2);
    EXPECT_EQ(packed, 0xFED8);
    Picture rgb16(1, 1, 2, formatRGB);
    Picture rgb32(1, 1, 4, formatRGB);
    rgb32.SetPixel32(0, 0, 0xFFFF8040);
    ASSERT_EQ(zglConvertImageBuffer(&rgb16.record, &rgb32.record, 0, 0, nullptr), 0);
    std::memcpy(&packed, rgb16.memory.data(), 2);
    // Red and blue lose 3 bits and green loses 2: 0xFF, 0x80 and 0x40 become 0x1F, 0x20 and 0x08.
    EXPECT_EQ(packed, (0x1F << 11) | (0x20 << 5) | 0x08);
}

TEST(PixelConvert, AlphaTreatment) {
    Picture premultiplied(3, 1, 4, formatARGB),
        straight(3, 1, 4, formatARGB | formatFlagNoProductOfAlpha);
    premultiplied.SetPixel32(0, 0, 0x80404040);
    premultiplied.SetPixel32(1, 0, 0xFF123456);
    premultiplied.SetPixel32(2, 0, 0x00123456);
    ASSERT_EQ(zglConvertImageBuffer(&straight.record, &premultiplied.record, 0, 0, nullptr), 0);
    // At alpha 0x80 a stored 0x40 stands for about twice that colour. Alpha 0xFF needs no change,
    // and at alpha 0 there is nothing to divide by, so the colour stays as it is.
    EXPECT_EQ(straight.Pixel32(0, 0), 0x80808080u);
    EXPECT_EQ(straight.Pixel32(1, 0), 0xFF123456u);
    EXPECT_EQ(straight.Pixel32(2, 0), 0x00123456u);
    ASSERT_EQ(zglConvertImageBuffer(&premultiplied.record, &straight.record, 0, 0, nullptr), 0);
    EXPECT_EQ(premultiplied.Pixel32(0, 0), 0x80404040u);
    EXPECT_EQ(premultiplied.Pixel32(2, 0), 0u);
    // The checked entries fit 16384 / (255 - index), rounded down: 16384 / 255 is 64 and 16384 /
    // 128 is 128. The last index would divide by 0 and repeats the entry before it.
    EXPECT_EQ(zglReciprocalTable[0], 64u);
    EXPECT_EQ(zglReciprocalTable[127], 128u);
    EXPECT_EQ(zglReciprocalTable[254], 16384u);
    EXPECT_EQ(zglReciprocalTable[255], 16384u);
}

TEST(PixelConvert, ConverterSelection) {
    // Null has two meanings: equal formats need no step, and for other pairs no single step
    // exists. BGR to YUV is such a pair, yet a buffer conversion still manages it by chaining two
    // converters.
    EXPECT_EQ(zglSelectPixelConverter(formatARGB, formatARGB), nullptr);
    EXPECT_EQ(zglSelectPixelConverter(formatRGB, formatRGB), nullptr);
    EXPECT_EQ(zglSelectPixelConverter(formatYUV, formatBGR), nullptr);
    EXPECT_EQ(zglSelectPixelConverter(formatZ, formatRGB), nullptr);
    // Gaining alpha sets it to 255; grey becomes white with a coverage.
    u32 p = 0x00123456;
    // Source and destination may be the same pixels, as they are in these calls.
    zglSelectPixelConverter(formatARGB, formatRGB)(&p, &p, 1);
    EXPECT_EQ(p, 0xFF123456u);
    p = 0x00000077;
    // The grey value goes into all four bytes, which is white multiplied by a coverage of 0x77.
    zglSelectPixelConverter(formatARGB, formatGray)(&p, &p, 1);
    EXPECT_EQ(p, 0x77777777u);
    p = 0x11000000 | 0x102030;
    zglSelectPixelConverter(formatARGB, formatBGR)(&p, &p, 1);
    EXPECT_EQ(p, 0xFF302010u);
    zglSelectPixelConverter(formatBGR, formatRGB)(&p, &p, 1);
    EXPECT_EQ(p, 0xFF102030u);
    p = 0x20FF0000;
    // Pure red becomes the grey 0x4A in the three colour bytes, and the top byte 0x20 is kept.
    zglSelectPixelConverter(formatGray, formatRGB)(&p, &p, 1);
    EXPECT_EQ(p, 0x204A4A4Au);
}

TEST(PixelConvert, BuffersOfDifferentFormats) {
    // 24-bit BGR into 32-bit ARGB: one converter, exchange and alpha.
    Picture bgr(2, 2, 3, formatBGR, 2);
    Picture argb(2, 2, 4, formatARGB);
    ASSERT_EQ(zglConvertImageBuffer(&argb.record, &bgr.record, 0, 0, nullptr), 0);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 2; ++x) {
            const u8* s = bgr.At(x, y);
            EXPECT_EQ(argb.Pixel32(x, y), 0xFF000000u | u32(s[0]) << 16 | u32(s[1]) << 8 | s[2]);
        }
    // BGR into YUV chains the exchange with RGB to YUV.
    Picture yuv(2, 2, 4, formatYUV);
    ASSERT_EQ(zglConvertImageBuffer(&yuv.record, &argb.record, 0, 0, nullptr), 0);
    Picture viaBgr(2, 2, 4, formatYUV);
    // The direct route must agree with the one through ARGB. Only the lower 24 bits are compared,
    // leaving open what each puts in the top byte.
    ASSERT_EQ(zglConvertImageBuffer(&viaBgr.record, &bgr.record, 0, 0, nullptr), 0);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 2; ++x)
            EXPECT_EQ(viaBgr.Pixel32(x, y) & 0xFFFFFF, yuv.Pixel32(x, y) & 0xFFFFFF);
    // A palette picture takes its entries.
    Picture indexed(3, 1, 1, formatARGB | formatFlagPalette);
    u32 palette[256] = {};
    palette[1] = 0x11223344;
    palette[8] = 0x55667788;
    palette[15] = 0x99AABBCC;
    indexed.record.palette = palette;
    indexed.memory = {1, 8, 15};
    // Assigning the list may move the vector's storage, so the record's pointer has to be set
    // again.
    indexed.record.pixels = indexed.memory.data();
    Picture out(3, 1, 4, formatARGB);
    ASSERT_EQ(zglConvertImageBuffer(&out.record, &indexed.record, 0, 0, nullptr), 0);
    EXPECT_EQ(out.Pixel32(0, 0), 0x11223344u);
    EXPECT_EQ(out.Pixel32(1, 0), 0x55667788u);
    EXPECT_EQ(out.Pixel32(2, 0), 0x99AABBCCu);
    // Same formats and sizes: a plain copy, clipped like one.
    Picture a(4, 4, 4, formatARGB), b(4, 4, 4, formatARGB);
    ASSERT_EQ(zglConvertImageBuffer(&a.record, &b.record, 2, 2, nullptr), 0);
    EXPECT_EQ(a.Pixel32(2, 2), b.Pixel32(0, 0));
    EXPECT_EQ(zglConvertImageBuffer(&a.record, &b.record, 4, 0, nullptr), 1);
    // A depth without a reader converts nothing unless the pitches match.
    Picture bits(8, 1, 1, formatGray);
    bits.record.depth = 1;
    // Without a reader for 1-bit pixels nothing can be widened to 4 bytes. In the second call
    // format and pixel pitch are equal, so the bytes are copied without being interpreted.
    EXPECT_EQ(zglConvertImageBuffer(&a.record, &bits.record, 0, 0, nullptr), 3);
    Picture gray(8, 1, 1, formatGray);
    EXPECT_EQ(zglConvertImageBuffer(&gray.record, &bits.record, 0, 0, nullptr), 0);
    EXPECT_EQ(gray.memory, bits.memory);
}

}  // namespace

namespace {

// Pairs whose reader and converter run as one routine give what the two
// give one after the other.
TEST(PixelConvert, FusedReadersMatchReaderThenConverter) {
    struct Pair {
        u32 srcFormat;
        i32 srcBytes;
        u32 dstFormat;
    } pairs[] = {
        {formatBGR, 3, formatARGB}, {formatBGR, 3, formatRGB},  {formatRGB, 3, formatARGB},
        {formatRGB, 2, formatARGB}, {formatRGB, 1, formatARGB}, {formatABGR, 2, formatARGB},
    };
    for (const Pair& p : pairs) {
        Picture src(37, 3, p.srcBytes, p.srcFormat, 1);
        Picture dst(37, 3, 4, p.dstFormat);
        ASSERT_EQ(zglConvertImageBuffer(&dst.record, &src.record, 0, 0, nullptr), 0);
        const ZGLPixelLineFunction read =
            zgl_detail::SelectPixelReader(src.record.depth, src.record.format);
        // The converter may be null, in which case the reader's output is already the expected
        // line; otherwise it works on that line in place.
        const ZGLPixelLineFunction convert = zglSelectPixelConverter(p.dstFormat, p.srcFormat);
        ASSERT_NE(read, nullptr);
        for (i32 y = 0; y < 3; ++y) {
            u32 line[37];
            read(line, src.At(0, y), 37);
            if (convert)
                convert(line, line, 37);
            for (i32 x = 0; x < 37; ++x)
                ASSERT_EQ(dst.Pixel32(x, y), line[x]) << p.srcFormat << " " << x << "," << y;
        }
    }
}

}  // namespace
