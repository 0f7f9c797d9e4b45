/*
 * Tests the life of a texture and the pixel work done on it: creation and layout, references,
 * clipping, single pixels, fills, format conversion, and textures made from a caller's image.
 * Textures made by the library are mostly held in a Texture pointer that releases them, while
 * Image plays the caller's side with its own bytes and a descriptor pointing into them. The
 * expected values are worked out by hand, so they fix the byte order, the rounding and the
 * inclusive edges of clip rectangles. Calls that report a status give 0 for success and 1 for a
 * refusal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "raster/e3d_device.h"
#include "raster/tests/support/processor_word.h"

namespace {

using raster_test::ProcessorWord;

// Runs for non-null textures only, as unique_ptr skips null, and makes a failed release show up as
// a test failure.
struct TextureDeleter {
    void operator()(E3DTexture* texture) const { EXPECT_EQ(e3dReleaseTexture(texture), 0); }
};
using Texture = std::unique_ptr<E3DTexture, TextureDeleter>;

Texture NewTexture(u32 format, i32 width, i32 height, u32 depth) {
    return Texture(e3dCreateTexture(format, width, height, depth, 0));
}

// A caller's image of any depth with byte rows of `pitch`.
struct Image {
    std::vector<u8> bytes;
    std::vector<u32> palette;
    E3DImageDescriptor descriptor{};

    // The descriptor points into this object's own vector, so a copied Image would still describe
    // the original's bytes. Tests that assign new contents to bytes set descriptor.pixels again,
    // because an assignment may move the storage.
    Image(u32 format, i32 width, i32 height, u32 depth, i32 pitch)
        : bytes(static_cast<size_t>(pitch * height)) {
        descriptor.size = kE3DDescriptorSize;
        descriptor.format = format;
        descriptor.pixels = bytes.data();
        descriptor.width = width;
        descriptor.height = height;
        descriptor.depth = depth;
        descriptor.pitch = pitch;
        descriptor.imageBytes = pitch * height;
    }
    void SetPalette(std::vector<u32> entries) {
        // Moved in first, so that the descriptor points at storage which lives as long as the
        // image.
        palette = std::move(entries);
        descriptor.palette = palette.data();
        descriptor.paletteEntries = static_cast<u32>(palette.size());
    }
};

TEST(TextureCreate, SizesMasksAndLayout) {
    Texture tiny = NewTexture(formatRGB, 0, 0, 32);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(tiny->width, 1);
    EXPECT_EQ(tiny->height, 1);
    EXPECT_EQ(tiny->size, kE3DTextureSize);

    // The mask is the largest number of the form 2^n - 1 that is not above the size: 256 and 255
    // both give 255, 100 gives 63 because 127 would be too large, and 1 gives 1.
    struct Case {
        i32 size;
        u32 mask;
    };
    for (const Case c : {Case{256, 255}, Case{255, 255}, Case{100, 63}, Case{1, 1}}) {
        Texture t = NewTexture(formatRGB, c.size, c.size, 8);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->widthMask, c.mask) << c.size;
        EXPECT_EQ(t->heightMask, c.mask) << c.size;
    }

    Texture t = NewTexture(formatRGB, 10, 3, 24);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->pitch, 32);           // 240 bits rounded up to 256
    EXPECT_EQ(t->imageBytes, 4 * 32);  // one spare line
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.get()) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t->pixels) % 16, 0u);
    for (i32 y = 0; y < 3; ++y)
        EXPECT_EQ(t->rows[y], t->pixels + 32 * y);
    EXPECT_EQ(t->palette, nullptr);

    // A row holds two images next to each other: 2 x 10 pixels x 24 bits are 480 bits, rounded up
    // to 512, which is 64 bytes.
    Texture side = NewTexture(formatRGB | formatFlagSideBySide, 10, 3, 24);
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->pitch, 64);

    // With the palette flag an 8-bit texture starts out with a full grey ramp, entry i being i in
    // each of the three channels.
    Texture grey = NewTexture(formatRGB | formatFlagPalette, 5, 2, 8);
    ASSERT_NE(grey, nullptr);
    ASSERT_EQ(grey->paletteEntries, 256u);
    EXPECT_EQ(grey->palette[0x80], 0x808080u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(grey->palette) % 16, 0u);
}

TEST(TextureCreate, OversizedTexturesGiveNull) {
    EXPECT_EQ(e3dCreateTexture(formatRGB, 0x7FFFFFFF, 1, 32, 0), nullptr);  // line too long
    // 0x08000000 x 32 bits is exactly 2^32, which would wrap to 0 in a 32-bit product and look
    // like a tiny line.
    EXPECT_EQ(e3dCreateTexture(formatRGB, 0x08000000, 0x7FFFFFFF, 32, 0), nullptr);
    // A line is only 16384 bytes here, so it is the number of lines that makes the total too
    // large.
    EXPECT_EQ(e3dCreateTexture(formatRGB, 4096, 0x7FFFFFFF, 32, 0), nullptr);  // w x depth passes
    EXPECT_EQ(e3dCreateTexture(formatRGB, 4, 4, 7, 0), nullptr);               // no such depth
}

TEST(TextureLife, ReferencesAndReleaseNotifications) {
    E3DTexture* texture = e3dCreateTexture(formatRGB, 4, 4, 32, 0);
    ASSERT_NE(texture, nullptr);
    // The callback is a plain function pointer and its lambda can't capture, so results come back
    // through statics. They outlive the test body, which is why calls is set to 0 on each run.
    static int calls;
    static E3DTexture* seen;
    calls = 0;
    E3DTextureNotify record{};
    record.callback = [](E3DTexture* t, E3DTextureNotify*) {
        ++calls;
        seen = t;
    };
    // The record sits on the stack and is linked into the texture, so the last release has to
    // happen while it is still in scope.
    texture->notifyList = &record;
    // Creation gives the first reference and this adds a second. The next release leaves one and
    // must stay silent; only the one after it ends the texture and calls back.
    EXPECT_EQ(e3dAddRefTexture(texture), 0);
    EXPECT_EQ(e3dReleaseTexture(texture), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(e3dReleaseTexture(texture), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, texture);

    alignas(16) E3DTexture fake{};
    // The size field tells a texture from a bare descriptor, so this aligned block with the
    // descriptor's size is refused. Adding 4 to its 16-byte aligned address below gives a pointer
    // no texture can have.
    fake.size = kE3DDescriptorSize;
    EXPECT_EQ(e3dAddRefTexture(nullptr), 1);
    EXPECT_EQ(e3dReleaseTexture(&fake), 1);
    EXPECT_EQ(e3dAddRefTexture(reinterpret_cast<E3DTexture*>(reinterpret_cast<u8*>(&fake) + 4)), 1);
    EXPECT_EQ(e3dGetTextureDC(nullptr), nullptr);
}

TEST(TexturePixels, DescribeRectClipsToTheImage) {
    Image image(formatRGB, 20, 10, 32, 80);
    E3DImageDescriptor out{};
    // A Rect is x, y, width, height. Columns -5..4 are cut to 0..4, which leaves 5, and the start
    // moves to row 2 at column 0.
    const Rect left{-5, 2, 10, 3};
    ASSERT_EQ(e3dDescribeRect(&out, &image.descriptor, &left), 0);
    EXPECT_EQ(out.pixels, image.bytes.data() + 2 * 80);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.size, kE3DDescriptorSize);
    // Counted in whole rows of the parent's pitch, not in the 5 pixels of the cut width.
    EXPECT_EQ(out.imageBytes, 3 * 80);
    const Rect inner{3, 4, 100, 100};
    ASSERT_EQ(e3dDescribeRect(&out, &image.descriptor, &inner), 0);
    // Row 4 at 80 bytes plus column 3 at 4 bytes; 20 - 3 = 17 columns and 10 - 4 = 6 rows remain.
    EXPECT_EQ(out.pixels, image.bytes.data() + 4 * 80 + 12);
    EXPECT_EQ(out.width, 17);
    EXPECT_EQ(out.height, 6);
    // Row 10 is the first one below the image, so the result would be empty and the call refuses.
    const Rect noRows{0, 10, 5, 5};
    EXPECT_EQ(e3dDescribeRect(&out, &image.descriptor, &noRows), 1);
    const Rect pastRight{25, 0, 5, 5};
    EXPECT_EQ(e3dDescribeRect(&out, &image.descriptor, &pastRight), 1);
}

TEST(TexturePixels, ClipBlitRectPlacesAndCuts) {
    // The source is cut to the 8 x 8 image first, and what is left, starting at (0, 0), is placed
    // at (-1, 2). It covers x -1..6 and y 2..9; the clip, whose right and bottom are inclusive,
    // leaves x 0..5 and y 2..5, so 6 x 4.
    const ZGLRect source{-2, -3, 9, 9};
    const E3DPoint at{-1, 2};
    const E3DSize size{8, 8};
    const ZGLRect clip{0, 0, 5, 5};
    Rect out{};
    ASSERT_EQ(e3dClipBlitRect(&out, &clip, &source, &at, &size), &out);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.w, 6);
    EXPECT_EQ(out.h, 4);
    const E3DPoint away{10, 10};
    EXPECT_EQ(e3dClipBlitRect(&out, &clip, &source, &away, &size), nullptr);
    // Null for clip, source and position means no limit: the whole size is kept.
    ASSERT_EQ(e3dClipBlitRect(&out, nullptr, nullptr, nullptr, &size), &out);
    EXPECT_EQ(out.w, 8);
}

TEST(TexturePixels, PixelsOfEveryDepthChangeOnlyTheirBits) {
    struct Case {
        u32 depth;
        i32 x;
        u32 value;
        u32 stored;
    };
    // Each value but the 1-bit, the second 4-bit and the 32-bit one has bits above the pixel's
    // depth, which must be dropped and not spill into a neighbour. The two 4-bit cases take an odd
    // and an even x, so both halves of a byte are written.
    const Case cases[] = {
        {1, 9, 1, 1},
        {4, 3, 0xAB, 0xB},
        {4, 4, 6, 6},
        {8, 2, 0x1FF, 0xFF},
        {16, 1, 0x12345, 0x2345},
        {24, 2, 0xAABBCCDD, 0xBBCCDD},
        {32, 1, 0xAABBCCDD, 0xAABBCCDD},
    };
    for (const Case& c : cases) {
        Image image(formatRGB, 16, 2, c.depth, 64);
        // A non-zero pattern shows neighbours that get cleared as well as those that get set. It
        // repeats in every byte, which is why before[0], read from row 1, also serves for row 0
        // below.
        std::memset(image.bytes.data(), 0x5A, image.bytes.size());
        std::vector<u32> before;
        for (i32 x = 0; x < 16; ++x)
            before.push_back(e3dGetPixel(&image.descriptor, x, 1));
        EXPECT_EQ(e3dSetPixel(&image.descriptor, c.x, 1, c.value), 0);
        for (i32 x = 0; x < 16; ++x) {
            const u32 expected = x == c.x ? c.stored : before[static_cast<size_t>(x)];
            EXPECT_EQ(e3dGetPixel(&image.descriptor, x, 1), expected) << c.depth << " x " << x;
        }
        EXPECT_EQ(e3dGetPixel(&image.descriptor, 0, 0), before[0]);  // row 0 untouched
        // The width is 16, so x = 16 is the first column outside. Writes outside are refused, and
        // reads outside give 0.
        EXPECT_EQ(e3dSetPixel(&image.descriptor, 16, 0, 1), 1);
        EXPECT_EQ(e3dSetPixel(&image.descriptor, 0, -1, 1), 1);
        EXPECT_EQ(e3dGetPixel(&image.descriptor, -1, 0), 0u);
    }
    Image one(formatRGB, 8, 1, 1, 4);
    ASSERT_EQ(e3dSetPixel(&one.descriptor, 0, 0, 1), 0);
    EXPECT_EQ(one.bytes[0], 0x80);  // the first pixel is the high bit
}

TEST(TexturePixels, FlipAndRightHalf) {
    Texture t = NewTexture(formatRGB | formatFlagSideBySide, 4, 3, 32);
    ASSERT_NE(t, nullptr);
    u8* top = t->pixels;
    const i32 pitch = t->pitch;
    // Flipping moves no pixel data: the start goes to the last line, the pitch changes sign and
    // the row pointers are reversed, so the middle one of three rows stays where it was.
    e3dFlipTexture(t.get());
    EXPECT_EQ(t->pixels, top + 2 * pitch);
    EXPECT_EQ(t->pitch, -pitch);
    EXPECT_EQ(t->rows[1], top + pitch);
    EXPECT_EQ(t->rows[2], top);
    E3DImageDescriptor half{};
    ASSERT_EQ(e3dGetRightHalf(t.get(), &half), 0);
    // Half a row is 4 pixels x 4 bytes, counted from the flipped start.
    EXPECT_EQ(half.pixels, t->pixels + 16);
    Texture plain = NewTexture(formatRGB, 4, 3, 32);
    EXPECT_EQ(e3dGetRightHalf(plain.get(), &half), 1);
}

TEST(TexturePixels, FillCoversTheWholeWidthInBothForms) {
    ProcessorWord word;
    for (const bool sse : {false, true}) {
        word.Use(sse);
        for (const u32 depth : {8u, 16u, 24u, 32u}) {
            // Five pixels make rows of 5, 10, 15 and 20 bytes, so three of the four depths end in
            // the middle of a 4-byte word.
            Texture t = NewTexture(formatRGB, 5, 3, depth);
            ASSERT_NE(t, nullptr);
            const u32 value = depth == 8 ? 0xAB : depth == 16 ? 0xABCD : 0xAABBCC;
            ASSERT_EQ(e3dFillTexture(t.get(), value), 0);
            for (i32 y = 0; y < 3; ++y) {
                for (i32 x = 0; x < 5; ++x)
                    EXPECT_EQ(e3dGetPixel(t.get(), x, y), value) << depth << " " << sse;
            }
            // The spare line stays clear.
            EXPECT_EQ(t->pixels[3 * t->pitch], 0);
        }
    }
    Texture four = NewTexture(formatRGB, 5, 3, 4);
    // Fills work on whole bytes per pixel, so a 4-bit texture is refused.
    EXPECT_EQ(e3dFillTexture(four.get(), 1), 1);
}

TEST(TexturePixels, FillOfAnImageViewStaysInsideItsColumns) {
    ProcessorWord word;
    for (const bool sse : {false, true}) {
        word.Use(sse);
        // 16-byte rows; the view covers columns 4..8 of the last two rows.
        alignas(16) u8 bytes[3 * 16] = {};
        E3DImageDescriptor image{
            kE3DDescriptorSize, formatRGB, 0, bytes, nullptr, 0, 16, 3, 8, 16, 48, 0};
        const ZGLRect clip{4, 1, 8, 2};
        // The view writes straight into bytes, which is declared earlier and so outlives it. Right
        // is inclusive, making the view 5 bytes wide; that holds one whole 4-byte word, so columns
        // 4..7 are expected to change and column 8 to stay 0.
        Texture view(e3dCreateTextureFromImage(&image, &clip, 0x10));
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(e3dFillTexture(view.get(), 0xEE), 0);
        for (int i = 0; i < 48; ++i) {
            const int x = i % 16;
            const bool inside = i >= 16 && x >= 4 && x < 8;  // whole words of the view only
            EXPECT_EQ(bytes[i], inside ? 0xEE : 0) << i << " " << sse;
        }
    }
}

TEST(TextureConvert, PaletteClipIndexBecomesTransparent) {
    Image image(formatRGB | formatFlagPalette | formatFlagClipping, 4, 1, 8, 4);
    image.SetPalette({0x000000, 0x112233, 0x445566, 0x778899});
    // Index 3 has a real colour in the palette, so a zero result in the ARGB target proves that
    // the clip index was recognised. The other indices get alpha 0xFF.
    image.descriptor.colorClip = 3;
    image.bytes = {0, 1, 3, 2};
    image.descriptor.pixels = image.bytes.data();
    Texture argb = NewTexture(formatARGB, 4, 1, 32);
    ASSERT_EQ(e3dConvertImageFormat(argb.get(), &image.descriptor, 0), 0);
    EXPECT_EQ(e3dGetPixel(argb.get(), 0, 0), 0xFF000000u);
    EXPECT_EQ(e3dGetPixel(argb.get(), 1, 0), 0xFF112233u);
    EXPECT_EQ(e3dGetPixel(argb.get(), 2, 0), 0x00000000u);
    EXPECT_EQ(e3dGetPixel(argb.get(), 3, 0), 0xFF445566u);
    Texture rgb24 = NewTexture(formatRGB, 4, 1, 24);
    ASSERT_EQ(e3dConvertImageFormat(rgb24.get(), &image.descriptor), 0);
    // A 24-bit target has no alpha to mark transparency with, so the clip index gives its palette
    // colour.
    EXPECT_EQ(e3dGetPixel(rgb24.get(), 2, 0), 0x778899u);
    // Without a palette there is nothing to look up.
    image.descriptor.palette = nullptr;
    EXPECT_EQ(e3dConvertImageFormat(argb.get(), &image.descriptor), 1);
}

TEST(TextureConvert, FiveFiveFiveWidensAndDitheringRepeats) {
    Image image(formatRGB, 2, 1, 16, 4);
    // Little-endian words 0x7FFF and 0x001F. A full 5-bit channel, 31, must widen to 255 and not
    // to 31 x 8 = 248.
    image.bytes = {0xFF, 0x7F, 0x1F, 0x00};  // white, then pure blue
    image.descriptor.pixels = image.bytes.data();
    Texture out = NewTexture(formatRGB, 2, 1, 24);
    ASSERT_EQ(e3dConvertImageFormat(out.get(), &image.descriptor), 0);
    EXPECT_EQ(e3dGetPixel(out.get(), 0, 0), 0xFFFFFFu);
    EXPECT_EQ(e3dGetPixel(out.get(), 1, 0), 0x0000FFu);
    Texture out32 = NewTexture(formatARGB, 2, 1, 32);
    ASSERT_EQ(e3dConvertImageFormat(out32.get(), &image.descriptor), 0);
    // The source carries no alpha, and the top byte stays 0 even though the target is ARGB.
    EXPECT_EQ(e3dGetPixel(out32.get(), 0, 0), 0x00FFFFFFu);

    // A ramp to 5-5-5 twice: the same bytes, each channel its byte / 8 or one more.
    Texture ramp = NewTexture(formatRGB, 64, 4, 32);
    for (i32 y = 0; y < 4; ++y) {
        for (i32 x = 0; x < 64; ++x) {
            // x * 4 + y takes each value 0..255 exactly once; red runs the opposite way.
            const u32 v = static_cast<u32>(x * 4 + y);
            ASSERT_EQ(e3dSetPixel(ramp.get(), x, y, v | (v << 8) | ((255 - v) << 16)), 0);
        }
    }
    Texture first = NewTexture(formatRGB, 64, 4, 16);
    Texture second = NewTexture(formatRGB, 64, 4, 16);
    ASSERT_EQ(e3dConvertImageFormat(first.get(), ramp.get()), 0);
    ASSERT_EQ(e3dConvertImageFormat(second.get(), ramp.get()), 0);
    int roundedUp = 0;
    for (i32 y = 0; y < 4; ++y) {
        // 64 pixels x 2 bytes = 128, the used part of the row.
        EXPECT_EQ(std::memcmp(first->rows[y], second->rows[y], 128), 0);
        for (i32 x = 0; x < 64; ++x) {
            const u32 v = static_cast<u32>(x * 4 + y);
            const u32 blue = e3dGetPixel(first.get(), x, y) & 31;
            EXPECT_TRUE(blue == v >> 3 || blue == (v >> 3) + 1) << v;
            // A multiple of 8 loses nothing when cut to 5 bits, so dithering must not raise it.
            if ((v & 7) == 0) {
                EXPECT_EQ(blue, v >> 3) << v;
            }
            roundedUp += blue != v >> 3 ? 1 : 0;
        }
    }
    // The remainders 0..7 average 3.5 of 8, so about 112 values should round up. Plain truncation
    // would give 0, and raising each value with a remainder would give over 200, so the wide
    // limits still tell dithering from both.
    EXPECT_GT(roundedUp, 20);  // about 7/16 of 256 channel values round up
    EXPECT_LT(roundedUp, 200);
}

TEST(TextureConvert, GreyColourModelsAndRefusals) {
    Image rgb(formatRGB, 2, 1, 24, 8);
    // Bytes run blue, green, red; the two zeros at the end pad the row to 8.
    rgb.bytes = {30, 60, 90, 255, 255, 255, 0, 0};
    rgb.descriptor.pixels = rgb.bytes.data();
    Image grey(formatGray, 2, 1, 8, 4);
    ASSERT_EQ(e3dConvertImageFormat(&grey.descriptor, &rgb.descriptor), 0);
    // The weighted sum is 180 + 180 + 30 = 390, and 390 / 6 = 65. The weights add up to 6, so
    // white stays 255.
    EXPECT_EQ(grey.bytes[0], 65);  // (3 x 60 + 2 x 90 + 30) weighted
    EXPECT_EQ(grey.bytes[1], 255);

    Image yuv(formatYUV, 2, 1, 32, 8);
    ASSERT_EQ(e3dConvertImageFormat(&yuv.descriptor, &rgb.descriptor), 0);
    EXPECT_EQ(e3dGetPixel(&yuv.descriptor, 1, 0) & 0xFFFFFF, 0x8080FFu);  // white: Y 255, U V 128
    Image back(formatRGB, 2, 1, 24, 8);
    ASSERT_EQ(e3dConvertImageFormat(&back.descriptor, &yuv.descriptor), 0);
    EXPECT_EQ(e3dGetPixel(&back.descriptor, 1, 0), 0xFFFFFFu);

    // Lightness, saturation, hue: pure red is (128, 255, 0); grey comes back whole.
    Image colours(formatRGB, 2, 1, 32, 8);
    ASSERT_EQ(e3dSetPixel(&colours.descriptor, 0, 0, 0xFFFF0000u), 0);
    ASSERT_EQ(e3dSetPixel(&colours.descriptor, 1, 0, 0x00646464u), 0);
    Image hsb(formatHSB, 2, 1, 32, 8);
    ASSERT_EQ(e3dConvertImageFormat(&hsb.descriptor, &colours.descriptor), 0);
    // From the low byte up: lightness 0x80, as (255 + 0) / 2 rounds to 128, saturation 0xFF, hue
    // 0, and the source's alpha.
    EXPECT_EQ(e3dGetPixel(&hsb.descriptor, 0, 0), 0xFF00FF80u);
    // Only lightness and saturation are compared, since a grey has no meaningful hue.
    EXPECT_EQ(e3dGetPixel(&hsb.descriptor, 1, 0) & 0xFFFF, 0x0064u);
    Image rgbAgain(formatRGB, 2, 1, 32, 8);
    ASSERT_EQ(e3dConvertImageFormat(&rgbAgain.descriptor, &hsb.descriptor), 0);
    // The way through 8-bit lightness and hue loses a little for a saturated colour, while a grey
    // returns exactly. Alpha survives in both pixels.
    EXPECT_EQ(e3dGetPixel(&rgbAgain.descriptor, 0, 0), 0xFFFE0500u);  // (254, 5, 0)
    EXPECT_EQ(e3dGetPixel(&rgbAgain.descriptor, 1, 0), 0x00646464u);

    Image other(formatBGR, 2, 1, 24, 8);
    EXPECT_EQ(e3dConvertImageFormat(&other.descriptor, &yuv.descriptor), 1);
    Image wide(formatRGB, 3, 1, 24, 12);
    EXPECT_EQ(e3dConvertImageFormat(&wide.descriptor, &rgb.descriptor), 1);  // sizes differ
    Image small(formatYUV, 2, 1, 16, 4);
    EXPECT_EQ(e3dConvertImageFormat(&small.descriptor, &rgb.descriptor), 1);
}

TEST(TextureConvert, NearestPaletteColourIsRepeatable) {
    Image source(formatRGB, 8, 1, 32, 32);
    for (i32 x = 0; x < 8; ++x)
        ASSERT_EQ(e3dSetPixel(&source.descriptor, x, 0, 0xFF000000u | (x * 36u) << 16), 0);
    // The pixels are written while the image is labelled RGB; the label then changes to ARGB
    // without touching the bytes.
    source.descriptor.format = formatARGB;
    Texture first = NewTexture(formatRGB | formatFlagPalette, 8, 1, 4);
    Texture second = NewTexture(formatRGB | formatFlagPalette, 8, 1, 4);
    // A 4-bit index reaches 16 entries, and 15 x 17 = 255, so the ramp spans the full red range.
    for (u32 i = 0; i < 16; ++i)
        first->palette[i] = second->palette[i] = (i * 17u) << 16;  // a red ramp
    ASSERT_EQ(e3dConvertImageFormat(first.get(), &source.descriptor), 0);
    ASSERT_EQ(e3dConvertImageFormat(second.get(), &source.descriptor), 0);
    for (i32 x = 0; x < 8; ++x) {
        const u32 index = e3dGetPixel(first.get(), x, 0);
        EXPECT_EQ(index, e3dGetPixel(second.get(), x, 0));
        // The nearest or the next nearest of the ramp.
        const int exact = x * 36 / 17;
        EXPECT_LE(std::abs(static_cast<int>(index) - exact), 1) << x;
    }
    // 0 and 255 lie on ramp entries.
    EXPECT_EQ(e3dGetPixel(first.get(), 0, 0), 0u);
}

TEST(TextureFromImage, ConvertsOrSharesThePixels) {
    Image palette(formatRGB | formatFlagPalette, 4, 2, 8, 4);
    palette.SetPalette({0x010203, 0x040506});
    palette.bytes = {0, 1, 0, 1, 1, 1, 0, 0};
    palette.descriptor.pixels = palette.bytes.data();
    // A paletted source can't be shared here: its indices are looked up into a new 32-bit texture.
    Texture converted(e3dCreateTextureFromImage(&palette.descriptor, nullptr, 0));
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->depth, 32u);
    EXPECT_EQ(converted->format, formatRGB);
    EXPECT_EQ(e3dGetPixel(converted.get(), 1, 0), 0x040506u);

    Image image(formatARGB, 8, 6, 32, 32);
    const ZGLRect clip{2, 1, 5, 3};
    Texture shared(e3dCreateTextureFromImage(&image.descriptor, &clip, 0));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->size, kE3DTextureSize);
    // One row of 32 bytes plus two columns of 4: the texture points into the caller's memory, so
    // the image must outlive it. Columns 2..5 inclusive make the width 4.
    EXPECT_EQ(shared->pixels, image.bytes.data() + 32 + 8);
    EXPECT_EQ(shared->width, 4);
    EXPECT_EQ(shared->height, 3);
    EXPECT_EQ(shared->rows[2], image.bytes.data() + 3 * 32 + 8);
    EXPECT_EQ(shared->widthMask, 3u);
    // Bottom above top leaves no rows, and no texture is made.
    const ZGLRect upsideDown{2, 3, 5, 1};
    EXPECT_EQ(e3dCreateTextureFromImage(&image.descriptor, &upsideDown, 0), nullptr);
}

TEST(TextureFromImage, CopyKeepsFormatPaletteAndOrientation) {
    Image image(formatRGB | formatFlagPalette, 3, 2, 8, 4);
    image.SetPalette({0xAA, 0xBB, 0xCC});
    // The fourth byte of each row, 9, is padding.
    image.bytes = {2, 1, 0, 9, 0, 0, 1, 9};
    // Bottom-up: the first row is the last line in memory.
    image.descriptor.pixels = image.bytes.data() + 4;
    image.descriptor.pitch = -4;
    Texture copy(e3dCopyToNewTexture(&image.descriptor, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_LT(copy->pitch, 0);
    EXPECT_EQ(copy->palette[2], 0xCCu);
    EXPECT_EQ(copy->palette[3], 0x030303u);  // the grey ramp beyond the copied entries
    // Read bottom-up, row 0 is {0, 0, 1} and row 1 is {2, 1, 0}, so both pixels would differ if
    // the copy lost the orientation.
    EXPECT_EQ(e3dGetPixel(copy.get(), 2, 0), 1u);
    EXPECT_EQ(e3dGetPixel(copy.get(), 0, 1), 2u);
}

}  // namespace
