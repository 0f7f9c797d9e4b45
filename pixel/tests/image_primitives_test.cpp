/*
 * Checks the pixel primitives: three blends, the fill, the reduction to half size and the quarter
 * turns. Expected pixels come from plain formulas written out in the tests, so a faster routine
 * has to agree with them bit for bit. Random input comes from generators with fixed seeds, which
 * makes a failure repeatable. The expected codes are 0 for success, 3 for pixel sizes that don't
 * fit or missing pixels, and 1 for an empty clip or for some sizes and depths that are not
 * handled.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "pixel/image_buffer.h"
#include "pixel/tests/support/test_picture.h"
#include "testing/xorshift_random.h"

namespace {

using image_test::Picture;

TEST(ImagePrimitives, AlphaBlendPixel) {
    // Source colour is already multiplied by its alpha. Here alpha is 128, so the old blue keeps
    // 255 * (256 - 128) >> 8 = 127, or 0x7F, and the source's red 0x80 is added to 0.
    EXPECT_EQ(zglAlphaBlendPixel(0xFF0000FF, 0x80800000), 0xFF80007Fu);
    EXPECT_EQ(zglAlphaBlendPixel(0x12345678, 0), 0x12345678u);
    EXPECT_EQ(zglAlphaBlendPixel(0x12345678, 0xFFA0B0C0), 0xFFA0B0C0u);
    // Colour saturates at 255; alpha follows its own formula.
    EXPECT_EQ(zglAlphaBlendPixel(0x40FFFFFF, 0x40404040), 0x70FFFFFFu);
}

// The blends, line routine against the per-pixel formulas, over lines long
// enough for the vector path and its tail.
TEST(ImagePrimitives, BlendsMatchTheirFormulas) {
    nbx_test::Random r(3);
    for (int mode = 0; mode < 3; ++mode) {
        Picture dst(13, 3, 4), src(13, 3, 4);
        for (i32 y = 0; y < 3; ++y)
            for (i32 x = 0; x < 13; ++x) {
                dst.SetPixel32(x, y, r.Next());
                u32 s = r.Next();
                // Columns 3 and 4 get the two source values with a result of their own: all zero
                // leaves the destination alone in mode 0, all ones does so in mode 2. Random
                // values would hardly ever hit them.
                if (x == 3)
                    s = 0;
                if (x == 4)
                    s = 0xFFFFFFFF;
                src.SetPixel32(x, y, s);
            }
        // The copy has its own bytes, but its record still points at dst's memory. Reading through
        // Pixel32 uses the copied bytes and so gives the old pixels; going through before.record
        // would give the new ones.
        const Picture before = dst;
        NBXError result =
            mode == 0   ? zglBlendImageBuffer(&dst.record, &src.record, 0, 0, nullptr)
            : mode == 1 ? zglAdditionalBlendImageBuffer(&dst.record, &src.record, 0, 0, nullptr)
                        : zglMultiplierBlendImageBuffer(&dst.record, &src.record, 0, 0, nullptr);
        ASSERT_EQ(result, 0);
        for (i32 y = 0; y < 3; ++y)
            for (i32 x = 0; x < 13; ++x) {
                const u32 d = const_cast<Picture&>(before).Pixel32(x, y), s = src.Pixel32(x, y);
                u32 want = 0;
                for (u32 sh = 0; sh < 32; sh += 8) {
                    const u32 dc = (d >> sh) & 0xFF, sc = (s >> sh) & 0xFF, a = s >> 24;
                    u32 v;
                    // The factor 256 - a is 1 for an opaque source, and any byte times 1 shifts
                    // down to 0, so the source replaces the colour. In the multiply, dc + 1 makes
                    // a destination of 255 neutral: sc * 256 >> 8 is sc.
                    if (mode == 0)
                        v = sh == 24 ? 255 - (((255 - dc) * (256 - a)) >> 8)
                                     : std::min<u32>(255, ((dc * (256 - a)) >> 8) + sc);
                    else if (mode == 1)
                        v = std::min<u32>(255, dc + sc);
                    else
                        v = (sc * (dc + 1)) >> 8;
                    want |= v << sh;
                }
                // Both exceptions agree with the formulas: a = 0 gives dc * 256 >> 8 = dc, and 255
                // * (dc + 1) >> 8 is dc for every byte. Skipping such pixels is therefore a
                // shortcut that can't be seen in the result.
                if (mode == 0 && s == 0)
                    want = d;  // untouched
                if (mode == 2 && s == 0xFFFFFFFF)
                    want = d;
                ASSERT_EQ(dst.Pixel32(x, y), want) << mode << " " << x << "," << y;
            }
    }
}

TEST(ImagePrimitives, BlendRefusesOtherPixelSizes) {
    Picture a(4, 4, 4), b(4, 4, 3), c(4, 4, 3);
    EXPECT_EQ(zglBlendImageBuffer(&a.record, &b.record, 0, 0, nullptr), 3);
    // Equal pixel sizes are not enough for a blend: two 3-byte pictures are refused as well,
    // because it works on 32-bit pixels.
    EXPECT_EQ(zglAdditionalBlendImageBuffer(&c.record, &b.record, 0, 0, nullptr), 3);
    EXPECT_EQ(zglMultiplierBlendImageBuffer(&a.record, &a.record, 9, 0, nullptr), 1);
    Picture half(2, 2, 4);
    half.Fill32(0x80808080);
    a.Fill32(0xFF4020C8);
    ASSERT_EQ(zglMultiplierBlendImageBuffer(&a.record, &half.record, 1, 1, nullptr), 0);
    // Each channel is 0x80 * (d + 1) >> 8. For 0xC8 that is 128 * 201 >> 8 = 100, or 0x64; the
    // alpha 0xFF becomes 0x80.
    EXPECT_EQ(a.Pixel32(1, 1), 0x80201064u);
    EXPECT_EQ(a.Pixel32(0, 0), 0xFF4020C8u);
}

TEST(ImagePrimitives, Fill) {
    Picture p(5, 3, 3, formatRGB, 2);
    const u8 value[4] = {1, 2, 3, 4};
    // Clipped to the 5 x 3 picture, this leaves columns 3 and 4 of rows 1 and 2.
    const Rect r = {3, 1, 9, 9};
    ASSERT_EQ(zglFillImageBuffer(&p.record, value, &r), 0);
    for (i32 y = 0; y < 3; ++y)
        for (i32 x = 0; x < 5; ++x) {
            const bool in = x >= 3 && y >= 1;
            // Neighbouring bytes of the initial numbering differ by 7, so an untouched pixel can't
            // read 1, 2, 3 by chance.
            EXPECT_EQ(p.At(x, y)[0] == 1 && p.At(x, y)[1] == 2 && p.At(x, y)[2] == 3, in);
        }
    const Rect outside = {5, 0, 1, 1};
    EXPECT_EQ(zglFillImageBuffer(&p.record, value, &outside), 1);
    // Packed depths write whole bytes: 10 pixels of 1 bit are 2 bytes.
    Picture bits(10, 2, 1, formatGray, 3);
    bits.record.depth = 1;
    ASSERT_EQ(zglFillImageBuffer(&bits.record, value, nullptr), 0);
    EXPECT_EQ(bits.memory[0], 1);
    EXPECT_EQ(bits.memory[1], 1);
    EXPECT_NE(bits.memory[2], 1);
    Picture wide(2, 2, 8);
    // A pixel of 8 bytes is larger than the 4-byte value and gives 1. The pitch is then set to 4
    // so that the missing pixels, not the size, decide the last result.
    EXPECT_EQ(zglFillImageBuffer(&wide.record, value, nullptr), 1);
    wide.record.pixels = nullptr;
    wide.record.pitchPixel = 4;
    EXPECT_EQ(zglFillImageBuffer(&wide.record, value, nullptr), 3);
}

// The fill against the literal model (every pixel of the clip gets the
// value's first pitchPixel bytes, nothing else changes), for every pixel
// size, odd widths and clips, and line padding.
TEST(ImagePrimitives, FillMatchesThePixelModel) {
    nbx_test::Random r(7);
    for (i32 bytes = 1; bytes <= 4; ++bytes)
        for (int round = 0; round < 20; ++round) {
            const i32 w = 1 + static_cast<i32>(r.Below(70));
            const i32 h = 1 + static_cast<i32>(r.Below(5));
            Picture p(w, h, bytes, formatRGB, static_cast<i32>(r.Below(5)));
            const Picture before = p;
            // Moving x left by 2 lets clips begin outside the picture, and the sizes may be zero
            // or reach past the edge, so empty and cut clips both occur.
            const Rect clip = {static_cast<i32>(r.Below(static_cast<u32>(w))) - 2,
                               static_cast<i32>(r.Below(static_cast<u32>(h))),
                               static_cast<i32>(r.Below(80)), static_cast<i32>(r.Below(6))};
            const u8 value[4] = {static_cast<u8>(r.Next()), static_cast<u8>(r.Next()),
                                 static_cast<u8>(r.Next()), static_cast<u8>(r.Next())};
            const NBXError result = zglFillImageBuffer(&p.record, value, &clip);
            const i32 x0 = std::max(clip.x, 0), y0 = std::max(clip.y, 0);
            const i32 x1 = std::min(clip.x + clip.w, w), y1 = std::min(clip.y + clip.h, h);
            ASSERT_EQ(result, x1 > x0 && y1 > y0 ? 0 : 1);
            for (std::size_t i = 0; i < p.memory.size(); ++i) {
                // The loop walks over bytes rather than pixels so that the line padding is checked
                // too. With 3 bytes a pixel, offset 7 belongs to pixel 2 and must hold value[1].
                const i32 line = static_cast<i32>(i) / p.record.pitchLine;
                const i32 offset = static_cast<i32>(i) % p.record.pitchLine;
                const i32 x = offset / bytes;
                const bool in = offset < w * bytes && x >= x0 && x < x1 && line >= y0 && line < y1;
                ASSERT_EQ(p.memory[i], in ? value[offset % bytes] : before.memory[i])
                    << bytes << " bytes, byte " << i;
            }
        }
}

TEST(ImagePrimitives, HalfSizeOfThreeByThree) {
    Picture src(3, 3, 4), dst(2, 2, 4);
    const u32 values[9] = {0x10101010, 0x30303030, 0x50505050, 0x70707070, 0x90909090,
                           0xB0B0B0B0, 0x02040608, 0x0A0C0E10, 0xFEFEFEFE};
    for (int i = 0; i < 9; ++i)
        src.SetPixel32(i % 3, i / 3, values[i]);
    ASSERT_EQ(zglEnlargeHalfImageBuffer(&dst.record, &src.record), 0);
    // Averages four bytes at once. The mask stops a bit shifted out of one byte from entering the
    // next, and the last term restores the 1 lost when both are odd: 3 and 5 give 1 + 2 + 1 = 4.
    auto avg = [](u32 a, u32 b) {
        return ((a >> 1) & 0x7F7F7F7F) + ((b >> 1) & 0x7F7F7F7F) + (a & b & 0x01010101);
    };
    // Rows are averaged first, then the two results: 0x10 and 0x30 give 0x20, 0x70 and 0x90 give
    // 0x80, together 0x50. As each step rounds down, another order could differ by one.
    EXPECT_EQ(dst.Pixel32(0, 0), avg(avg(values[0], values[1]), avg(values[3], values[4])));
    EXPECT_EQ(dst.Pixel32(1, 0), avg(values[2], values[5]));  // right column: vertical
    EXPECT_EQ(dst.Pixel32(0, 1), avg(values[6], values[7]));  // bottom row: horizontal
    EXPECT_EQ(dst.Pixel32(1, 1), values[8]);                  // the corner is copied
    // One byte a pixel: sums shifted.
    Picture g(3, 3, 1, formatGray), h(2, 2, 1, formatGray);
    for (int i = 0; i < 9; ++i)
        g.memory[i] = static_cast<u8>(i * 30);
    ASSERT_EQ(zglEnlargeHalfImageBuffer(&h.record, &g.record), 0);
    EXPECT_EQ(h.memory[0], (0 + 30 + 90 + 120) >> 2);
    EXPECT_EQ(h.memory[1], (60 + 150) >> 1);
    EXPECT_EQ(h.memory[2], (180 + 210) >> 1);
    EXPECT_EQ(h.memory[3], 240);
    EXPECT_EQ(zglEnlargeHalfImageBuffer(&h.record, &src.record), 3);
}

TEST(ImagePrimitives, QuarterTurns) {
    Picture src(3, 2, 4);
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 3; ++x)
            src.SetPixel32(x, y, u32(10 * y + x));
    struct Case {
        int degrees;
        int turns;
    } cases[] = {{44, 0}, {45, 1}, {-135, 2}, {270, 3}, {-90, 3}, {360, 0}, {134, 1}, {-44, 0}};
    // Angles go to the nearest quarter turn, with halves rounded away from zero: 45 becomes 1, and
    // -135 becomes -2, which is the same as 2. Negative turns wrap, so -90 is 3.
    for (const Case& c : cases) {
        const bool odd = c.turns & 1;
        Picture dst(odd ? 2 : 3, odd ? 3 : 2, 4);
        ASSERT_EQ(zglOrthogonalRotateImageBuffer(&dst.record, &src.record, c.degrees), 0)
            << c.degrees;
        for (i32 y = 0; y < dst.record.height; ++y)
            for (i32 x = 0; x < dst.record.width; ++x) {
                // Finds the source pixel for each destination pixel. After one turn (0, 0) reads
                // source (2, 0), so the top right corner moves to the top left, a
                // counter-clockwise turn. Source values are 10 * row + column, so a wrong pixel
                // tells where it came from.
                i32 sx = x, sy = y;
                if (c.turns == 1)
                    sx = 3 - 1 - y, sy = x;
                if (c.turns == 2)
                    sx = 3 - 1 - x, sy = 2 - 1 - y;
                if (c.turns == 3)
                    sx = y, sy = 2 - 1 - x;
                EXPECT_EQ(dst.Pixel32(x, y), u32(10 * sy + sx)) << c.degrees;
            }
        Picture wrong(odd ? 3 : 2, odd ? 2 : 3, 4);
        EXPECT_EQ(zglOrthogonalRotateImageBuffer(&wrong.record, &src.record, c.degrees), 1);
    }
    Picture bits(3, 2, 1, formatGray), other(3, 2, 1, formatGray);
    // A depth of 4 bits is refused even for 0 degrees and equal sizes.
    bits.record.depth = other.record.depth = 4;
    EXPECT_EQ(zglOrthogonalRotateImageBuffer(&other.record, &bits.record, 0), 1);
}

}  // namespace
