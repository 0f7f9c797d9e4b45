// Whole-image operations on descriptors: each against its rule on small
// images, and the forms that differ under each feature word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "pixel/image_buffer.h"
#include "raster/image_ops/image_operations.h"
#include "raster/tests/support/processor_word.h"
#include "raster/tests/support/transfer_fixture.h"
#include "testing/xorshift_random.h"

namespace {

using raster_test::Bgra;
using raster_test::ByteAt;
using raster_test::ProcessorWord;
using raster_test::TestImage;

// Each test builds small TestImage buffers, runs an e3d call on their descriptors and compares the
// pixels read back by Get with numbers worked out by hand or with a scalar model in the test.
// Where results depend on the form, a ProcessorWord is made first and UseWord picks the feature
// word before the call; that word stays in force for the calls after it, so the order of UseWord
// and the checks matters. Tests also change descriptors midway, setting pixels to null or altering
// format, and later checks in the same test build on those changes and on the pixels left by
// earlier calls.
constexpr u32 kImageOperationsSse = 0x1A, kMmx = 0x02, kImageOperationsPlain = 0;

// The seed alone decides the byte sequence, so two images of the same size, depth and padding
// filled with the same seed hold the same pixels. FastRowsFollowTheRules relies on this to
// recreate an image that a call has overwritten.
void Fill(TestImage& image, u32 seed) {
    nbx_test::Random random(seed);
    for (u8& b : image.Bytes())
        b = static_cast<u8>(random.Next());
}

TEST(ImageOperations, CopyClearsConvertsOrRefuses) {
    TestImage src(3, 2, 24), dst(3, 2, 32);
    Fill(src, 1);
    Fill(dst, 2);
    // Read before the copy overwrites dst: a 24-bit source has no fourth byte, and the copy must
    // leave the one already in the 32-bit destination.
    const u32 alpha = ByteAt(dst.Get(1, 1), 3);
    ASSERT_EQ(e3dCopyImage(&dst.Descriptor(), &src.Descriptor()), 0);
    EXPECT_EQ(dst.Get(1, 1), (src.Get(1, 1) & 0xFFFFFF) | alpha << 24);
    // A source without pixels is not an error: the call returns 0 and clears the destination, this
    // time with its fourth byte.
    src.Descriptor().pixels = nullptr;
    ASSERT_EQ(e3dCopyImage(&dst.Descriptor(), &src.Descriptor()), 0);
    EXPECT_EQ(dst.Get(2, 1), 0u);
    // Both refusals return 1: first a source of another width, then an 8-bit source for a 32-bit
    // destination.
    TestImage small(2, 2, 32), grey(3, 2, 8);
    EXPECT_EQ(e3dCopyImage(&dst.Descriptor(), &small.Descriptor()), 1);
    EXPECT_EQ(e3dCopyImage(&dst.Descriptor(), &grey.Descriptor()), 1);
}

TEST(ImageOperations, AverageLinearLightAndDifferences) {
    TestImage a(2, 1, 32), b(2, 1, 32), d(2, 1, 32), d24(2, 1, 24);
    a.Set(0, 0, 0xFFFFFFFFu);
    b.Set(0, 0, 0);
    // Each byte is averaged on its own and rounded down, the fourth included: (3 + 4) / 2 = 3, (5
    // + 8) / 2 = 6, (200 + 100) / 2 = 150 and (9 + 10) / 2 = 9.
    a.Set(1, 0, Bgra(3, 5, 200, 9));
    b.Set(1, 0, Bgra(4, 8, 100, 10));
    ASSERT_EQ(e3dAverageImages(&d.Descriptor(), &a.Descriptor(), &b.Descriptor()), 0);
    EXPECT_EQ(d.Get(0, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(d.Get(1, 0), Bgra(3, 6, 150, 9));
    // The white put here first shows that the 24-bit destination is really written. It takes the
    // same three colour averages from the 32-bit sources, and its pixels read back with a fourth
    // byte of 0.
    d24.Set(1, 0, 0x00FFFFFF);
    ASSERT_EQ(e3dAverageImages(&d24.Descriptor(), &a.Descriptor(), &b.Descriptor()), 0);
    EXPECT_EQ(d24.Get(1, 0), Bgra(3, 6, 150, 0));

    // d = 128 gives the source; the rest clamps s + 2 (d - 128).
    TestImage light(3, 1, 32);
    // The first image is both the operand d and the destination. Pixel 1 over s = 10 gives 10 -
    // 256, held to 0; 10 + 254, held to 255; 10 - 56, held to 0; and 10 + 4 = 14. The fourth byte
    // follows the same rule as the colours.
    light.Set(0, 0, 0x80808080u);
    light.Set(1, 0, Bgra(0, 255, 100, 130));
    light.Set(2, 0, Bgra(200, 10, 128, 128));
    TestImage s(3, 1, 32);
    s.Set(0, 0, 0x12345678u);
    s.Set(1, 0, Bgra(10, 10, 10, 10));
    s.Set(2, 0, Bgra(100, 100, 100, 100));
    ASSERT_EQ(e3dBlendLinearLight(&light.Descriptor(), &s.Descriptor()), 0);
    EXPECT_EQ(light.Get(0, 0), 0x12345678u);
    EXPECT_EQ(light.Get(1, 0), Bgra(0, 255, 0, 14));
    EXPECT_EQ(light.Get(2, 0), Bgra(244, 0, 100, 100));
    // A source without pixels counts as s = 0, and light still holds the results of the blend
    // above. The bytes of pixel 0 are all below 128 and fall to 0; in pixel 2 the 244 becomes 2 x
    // (244 - 128) = 232.
    s.Descriptor().pixels = nullptr;
    ASSERT_EQ(e3dBlendLinearLight(&light.Descriptor(), &s.Descriptor()), 0);
    EXPECT_EQ(light.Get(0, 0), Bgra(0, 0, 0, 0));
    EXPECT_EQ(light.Get(2, 0), Bgra(232, 0, 0, 0));

    EXPECT_EQ(e3dSumOfDifferences(&a.Descriptor(), &a.Descriptor()), 0u);
    // The fourth bytes, 255 against 0 and 9 against 10, are left out as long as the format has no
    // alpha flag.
    EXPECT_EQ(e3dSumOfDifferences(&a.Descriptor(), &b.Descriptor()), 3u * 255 + 1 + 3 + 100);
    // Setting the flag on the first image alone is enough to count the fourth bytes, which add 255
    // + 1 to the sum.
    a.Descriptor().format = formatFlagAlpha;
    EXPECT_EQ(e3dSumOfDifferences(&a.Descriptor(), &b.Descriptor()), 4u * 255 + 1 + 3 + 100 + 1);
    // Images of different widths, 2 against 3, have no sum; the largest positive 32-bit value
    // stands for that, so they compare as worse than a real match.
    EXPECT_EQ(e3dSumOfDifferences(&a.Descriptor(), &light.Descriptor()), 0x7FFFFFFFu);
}

// The smoothing rule written out: horizontal, then vertical, borders kept.
std::vector<u32> SmoothModel(TestImage& image, i32 x0, i32 y0, i32 w, i32 h, bool up) {
    // Averages byte by byte; up adds 1 before halving, so 0 and 1 give 1 with it and 0 without it.
    auto avg = [up](u32 a, u32 b) {
        u32 out = 0;
        for (int k = 0; k < 4; ++k)
            out |= ((ByteAt(a, k) + ByteAt(b, k) + (up ? 1 : 0)) / 2) << (8 * k);
        return out;
    };
    // The horizontal pass goes into a buffer of its own, since the vertical pass needs the rows
    // above and below as the first pass left them.
    std::vector<u32> hor(static_cast<size_t>(w * h)), out(hor.size());
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const u32 c = image.Get(x0 + x, y0 + y);
            // The two neighbours are averaged first and the centre after them, which weights them
            // about 1/4, 1/2, 1/4. The order fixes the rounding: neighbours 0 and 1 around a
            // centre of 0 give 1 when rounding up, 0 when rounding down. Columns 0 and w - 1 lack
            // a neighbour and keep their value, so nothing outside the rectangle is read.
            hor[static_cast<size_t>(y * w + x)] =
                x == 0 || x == w - 1
                    ? c
                    : avg(avg(image.Get(x0 + x - 1, y0 + y), image.Get(x0 + x + 1, y0 + y)), c);
        }
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            // The first and last row keep their horizontal result, not the source pixel; only the
            // corners come through both passes unchanged. The border test also keeps i - w and i +
            // w inside the buffer.
            out[i] = y == 0 || y == h - 1 ? hor[i] : avg(avg(hor[i - w], hor[i + w]), hor[i]);
        }
    return out;
}

TEST(ImageOperations, SmoothingOfEachForm) {
    ProcessorWord word;
    struct Case {
        u32 features;
        i32 width;
        bool up;
    };
    // The rounding depends on the width as well as the feature word: the same word rounds up at
    // width 6 and down at width 5.
    for (const Case c : {Case{kImageOperationsSse, 6, true}, Case{kImageOperationsSse, 5, false},
                         Case{kMmx, 6, false}, Case{kImageOperationsPlain, 6, false}}) {
        word.UseWord(c.features);
        TestImage src(c.width, 4, 32), dst(c.width, 4, 32);
        Fill(src, 5);
        // Worked out before the calls, because the second one smooths src in place and the
        // original pixels are then gone.
        const std::vector<u32> want = SmoothModel(src, 0, 0, c.width, 4, c.up);
        ASSERT_EQ(e3dSmoothImage(&dst.Descriptor(), &src.Descriptor(), nullptr), 0);
        ASSERT_EQ(e3dSmoothImage(&src.Descriptor(), nullptr, nullptr), 0);  // in place
        for (i32 y = 0; y < 4; ++y)
            for (i32 x = 0; x < c.width; ++x) {
                EXPECT_EQ(dst.Get(x, y), want[static_cast<size_t>(y * c.width + x)])
                    << c.features << " " << x << "," << y;
                EXPECT_EQ(src.Get(x, y), dst.Get(x, y));
            }
    }
    // One pixel wide: a copy.
    TestImage thin(1, 5, 32), out(1, 5, 32);
    // Here the vertical pass is left out too, so rows 1 to 3 stay as they are; SmoothModel would
    // still smooth them, so the source itself is the expected result.
    Fill(thin, 6);
    ASSERT_EQ(e3dSmoothImage(&out.Descriptor(), &thin.Descriptor(), nullptr), 0);
    for (i32 y = 0; y < 5; ++y)
        EXPECT_EQ(out.Get(0, y), thin.Get(0, y));
}

TEST(ImageOperations, SmoothingByBlocksTreatsEachRunAsAnImage) {
    ProcessorWord word;
    word.UseWord(kImageOperationsPlain);
    TestImage src(40, 20, 32), dst(40, 20, 32);
    Fill(src, 8);
    // Blocks: 3 across, 2 down. Row 0: a run of blocks 1..2 (columns 16..39);
    // row 1: block 0 (columns 0..15, rows 16..19).
    const u8 mask[] = {0, 1, 1, 1, 0, 0};
    ASSERT_EQ(e3dSmoothImage(&dst.Descriptor(), &src.Descriptor(), mask), 0);
    // Blocks are 16 x 16 pixels, cut short at the right and bottom edges: columns 32..39 and rows
    // 16..19. Blocks 1 and 2 are modelled as one rectangle 24 wide, so column 16 is a border and
    // keeps its horizontal value, while columns 31 and 32 are smoothed across the block boundary.
    const std::vector<u32> run = SmoothModel(src, 16, 0, 24, 16, false);
    const std::vector<u32> corner = SmoothModel(src, 0, 16, 16, 4, false);
    for (i32 y = 0; y < 20; ++y)
        for (i32 x = 0; x < 40; ++x) {
            // Pixels of blocks whose mask byte is 0 are expected to read 0. The models are indexed
            // from their own corners with their own widths: pixel (17, 1) is run[1 x 24 + 1].
            u32 want = 0;
            if (y < 16 && x >= 16)
                want = run[static_cast<size_t>(y * 24 + x - 16)];
            else if (y >= 16 && x < 16)
                want = corner[static_cast<size_t>((y - 16) * 16 + x)];
            EXPECT_EQ(dst.Get(x, y), want) << x << "," << y;
        }
}

TEST(ImageOperations, DoublingAndHalving) {
    ProcessorWord word;
    TestImage src(2, 2, 32);
    const u32 p[4] = {Bgra(0, 10, 20, 255), Bgra(100, 11, 21, 255), Bgra(50, 13, 23, 255),
                      Bgra(9, 7, 5, 3)};
    src.Set(0, 0, p[0]);
    src.Set(1, 0, p[1]);
    src.Set(0, 1, p[2]);
    src.Set(1, 1, p[3]);
    // 3 x 3 from 2 x 2: the odd column and row between repeat or average.
    for (u32 features : {kImageOperationsSse, kMmx}) {
        word.UseWord(features);
        TestImage dst(3, 3, 32);
        ASSERT_EQ(e3dEnlargeImageDouble(&dst.Descriptor(), &src.Descriptor()), 0);
        const bool sse = features == kImageOperationsSse;
        // The SSE form averages the neighbours rounding up: B (0 + 100 + 1) / 2 = 50, G (10 + 11 +
        // 1) / 2 = 11, R (20 + 21 + 1) / 2 = 21. The other form repeats the left pixel.
        const u32 mid = sse ? Bgra(50, 11, 21, 255) : p[0];
        EXPECT_EQ(dst.Get(0, 0), p[0]);
        EXPECT_EQ(dst.Get(1, 0), mid);
        EXPECT_EQ(dst.Get(2, 0), p[1]);
        EXPECT_EQ(dst.Get(2, 2), p[3]);
        // The same rule applies downwards, between p[0] and p[2]: B (0 + 50 + 1) / 2 = 25. The
        // check below it lies between p[2] and p[3] on the last row, where the fourth byte is
        // averaged too: (255 + 3 + 1) / 2 = 129.
        EXPECT_EQ(dst.Get(0, 1), sse ? Bgra(25, 12, 22, 255) : p[0]);
        EXPECT_EQ(dst.Get(1, 2), sse ? Bgra(30, 10, 14, 129) : p[2]);
        // 4 x 4: the last column and row repeat.
        TestImage even(4, 4, 32);
        ASSERT_EQ(e3dEnlargeImageDouble(&even.Descriptor(), &src.Descriptor()), 0);
        EXPECT_EQ(even.Get(3, 0), p[1]);
        EXPECT_EQ(even.Get(3, 3), p[3]);
        EXPECT_EQ(even.Get(0, 3), p[2]);
    }
    // A source 2 wide may become 3 or 4 wide, so 5 is refused, as is a destination of another
    // depth; both return 3.
    TestImage wrong(5, 3, 32), grey(3, 3, 8);
    EXPECT_EQ(e3dEnlargeImageDouble(&wrong.Descriptor(), &src.Descriptor()), 3);
    EXPECT_EQ(e3dEnlargeImageDouble(&grey.Descriptor(), &src.Descriptor()), 3);

    // Halving: the SSE form averages 2 x 2 blocks of 32-bit images but for
    // depth images, which are sampled; the others take the top-left pixel.
    struct Case {
        u32 features, format;
        u32 want;
    };
    // The four pixels are summed and divided once, rounding down: B 159 / 4 = 39, G 41 / 4 = 10, R
    // 69 / 4 = 17, fourth byte 768 / 4 = 192.
    for (const Case c : {Case{kImageOperationsSse, 0, Bgra(39, 10, 17, 192)},
                         Case{kImageOperationsSse, formatZ, p[0]}, Case{kMmx, 0, p[0]}}) {
        word.UseWord(c.features);
        src.Descriptor().format = c.format;
        TestImage half(1, 1, 32);
        ASSERT_EQ(e3dReduceImageHalf(&half.Descriptor(), &src.Descriptor()), 0);
        EXPECT_EQ(half.Get(0, 0), c.want) << c.features << " " << c.format;
    }
    // Odd sizes round down, 5 x 3 to 2 x 1, and the last column and row are dropped. Pixel 1 of
    // the result is the source's column 2.
    TestImage odd(5, 3, 8), half8(2, 1, 8);
    odd.Set(2, 0, 0x77);
    ASSERT_EQ(e3dReduceImageHalf(&half8.Descriptor(), &odd.Descriptor()), 0);
    EXPECT_EQ(half8.Get(1, 0), 0x77u);
    // src is 32-bit and 2 x 2, so neither its depth nor its size fits the half of odd.
    EXPECT_EQ(e3dReduceImageHalf(&src.Descriptor(), &odd.Descriptor()), 3);
}

TEST(ImageOperations, ToneAndGrey) {
    TestImage src(2, 1, 32), dst(2, 1, 32);
    src.Set(0, 0, Bgra(10, 20, 30, 40));
    src.Set(1, 0, Bgra(255, 0, 128, 200));
    // The four amounts go to B, G, R and the fourth byte in that order: 0 leaves a value, -256
    // takes it to 0, 256 takes it to 255, and -128 halves it, 40 to 20 and 200 to 100.
    ASSERT_EQ(e3dApplyTone(&dst.Descriptor(), &src.Descriptor(), 0, -256, 256, -128), 0);
    EXPECT_EQ(dst.Get(0, 0), Bgra(10, 0, 255, 20));
    EXPECT_EQ(dst.Get(1, 0), Bgra(255, 0, 255, 100));
    TestImage g(2, 1, 24);
    ASSERT_EQ(e3dGrayscaleImage(&g.Descriptor(), &src.Descriptor()), 0);
    // (3 G + 2 R + B) / 6: (60 + 60 + 10) / 6 = 21.67 -> 22.
    EXPECT_EQ(g.Get(0, 0), 22u * 0x010101u);
    // (3 x 0 + 2 x 128 + 255) / 6 = 85.17, rounded to 85. The same value goes into all three bytes
    // of the 24-bit destination.
    EXPECT_EQ(g.Get(1, 0), 85u * 0x010101u);
    TestImage eight(2, 1, 8);
    EXPECT_EQ(e3dGrayscaleImage(&g.Descriptor(), &eight.Descriptor()), 1);
}

TEST(ImageOperations, BlendPixelForms) {
    ProcessorWord word;
    // Half-transparent grey over white.
    const u32 s = Bgra(64, 64, 64, 128), d = 0xFFFFFFFFu;
    word.UseWord(kImageOperationsPlain);
    // The source colour is added as it stands and only the destination is scaled by 255 - alpha,
    // so callers pass colours already multiplied by their alpha. The forms differ in rounding the
    // destination's share: 32513 >> 8 = 127 here, 8322945 >> 16 = 126 in the SSE form.
    EXPECT_EQ(e3dBlendPixel(d, s), Bgra(191, 191, 191, 255));  // 64 + (255 x 127 + 128) >> 8
    word.UseWord(kImageOperationsSse);
    EXPECT_EQ(e3dBlendPixel(d, s), Bgra(190, 190, 190, 255));  // 64 + (255 x 127 x 257) >> 16
    // Alpha: 255 - ((255 - 0) x 254 ...) is 2 in both forms.
    const u32 dim = Bgra(200, 0, 100, 0);
    // With a source colour of 0 only the scaled destination remains: 200 x 254 x 257 >> 16 = 199
    // here, against (200 x 254 + 128) >> 8 = 198 in the plain form.
    EXPECT_EQ(e3dBlendPixel(dim, Bgra(0, 0, 0, 1)), Bgra(199, 0, 99, 2));
    word.UseWord(kImageOperationsPlain);
    EXPECT_EQ(e3dBlendPixel(dim, Bgra(0, 0, 0, 1)), Bgra(198, 0, 99, 2));
}

TEST(ImageOperations, AlphaMergeOverANarrowMask) {
    ProcessorWord word;
    // The vector form serves 32-bit colour sources.
    for (const auto& [features, depth] : {std::pair{kImageOperationsSse, 32u},
                                          {kImageOperationsSse, 24u},
                                          {kImageOperationsPlain, 32u}}) {
        word.UseWord(features);
        TestImage dst(20, 2, 32), colour(20, 2, depth), mask(10, 2, 8);
        Fill(colour, 9);
        Fill(mask, 10);
        // The ends of the range are set by hand, as random bytes may miss them: 0 must give an
        // entirely clear pixel and 255 the colour unchanged with a full fourth byte.
        mask.Set(0, 0, 0);
        mask.Set(1, 0, 255);
        // A known pattern over the whole destination shows that columns 10 to 19, beyond the
        // mask's width, are not written.
        std::fill(dst.Bytes().begin(), dst.Bytes().end(), 0xEE);
        ASSERT_EQ(e3dCombineAlphaMask(&dst.Descriptor(), &colour.Descriptor(), &mask.Descriptor(),
                                      kE3DAlphaPremultiply, 0, 0),
                  0);
        EXPECT_EQ(dst.Descriptor().format, static_cast<u32>(formatARGB));
        for (i32 y = 0; y < 2; ++y)
            for (i32 x = 0; x < 20; ++x) {
                if (x >= 10) {
                    EXPECT_EQ(dst.Get(x, y), 0xEEEEEEEEu);
                    continue;
                }
                const u32 a = mask.Get(x, y), c = colour.Get(x, y);
                u32 want = a == 0 ? 0 : (a == 255 ? c | 0xFF000000u : a << 24);
                // The roundings differ by form and depth: for c = 1 and a = 200 the vector rule
                // gives 201 >> 8 = 0, the other (51400 + 32768) >> 16 = 1. A 24-bit colour follows
                // the second rule even under the SSE word.
                for (int k = 0; k < 3 && a != 0 && a != 255; ++k)
                    want |= (features == kImageOperationsSse && depth == 32
                                 ? (ByteAt(c, k) * (a + 1)) >> 8
                                 : (ByteAt(c, k) * a * 257 + 0x8000) >> 16)
                            << (8 * k);
                EXPECT_EQ(dst.Get(x, y), want) << features << " " << x;
            }
    }
    // Offset and scale: a = clamp(((m x scale + 8) >> 4) + offset, 0, 255).
    TestImage dst(3, 1, 32), colour(3, 1, 32), mask(3, 1, 8);
    colour.Set(0, 0, Bgra(100, 200, 50, 0));
    colour.Set(1, 0, Bgra(100, 200, 50, 0));
    colour.Set(2, 0, Bgra(100, 200, 50, 0));
    // Mask 100 gives (808 >> 4) - 10 = 40 and mask 250 gives (2008 >> 4) - 10 = 115. Mask 4 gives
    // 2 - 10, held to 0, which clears the whole pixel.
    mask.Set(0, 0, 100);
    mask.Set(1, 0, 4);
    mask.Set(2, 0, 250);
    ASSERT_EQ(e3dCombineAlphaMask(&dst.Descriptor(), &colour.Descriptor(), &mask.Descriptor(),
                                  kE3DAlphaOffset | kE3DAlphaScale, -10, 8),
              0);
    EXPECT_EQ(dst.Get(0, 0),
              Bgra((100 * 40 + 128) >> 8, (200 * 40 + 128) >> 8, (50 * 40 + 128) >> 8, 40));
    EXPECT_EQ(dst.Get(1, 0), 0u);
    EXPECT_EQ(dst.Get(2, 0), Bgra(45, 90, 22, 115));
    // Colour with alpha: offset 0 and scale 16 forced in; alpha combines.
    colour.Descriptor().format = formatARGB;
    colour.Set(0, 0, Bgra(100, 200, 50, 128));
    ASSERT_EQ(
        e3dCombineAlphaMask(&dst.Descriptor(), &colour.Descriptor(), &mask.Descriptor(), 0, 99, 99),
        0);
    // The colour is multiplied by the mask alone, (100 x 100 + 128) >> 8 = 39, and not by its own
    // alpha again. The two alphas combine as a rounded division by 255: 12800 + 50 + 128 = 12978,
    // and >> 8 gives 50. The 99s passed as offset and scale have no effect.
    const u32 xa = 128 * 100;
    EXPECT_EQ(dst.Get(0, 0), Bgra((100 * 100 + 128) >> 8, (200 * 100 + 128) >> 8,
                                  (50 * 100 + 128) >> 8, (xa + (xa >> 8) + 128) >> 8));
    // Neither colour nor mask: the destination premultiplied by its alpha.
    dst.Set(0, 0, Bgra(255, 100, 0, 128));
    word.UseWord(kImageOperationsPlain);
    ASSERT_EQ(e3dCombineAlphaMask(&dst.Descriptor(), nullptr, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(dst.Get(0, 0), Bgra(128, 50, 0, 128));
}

TEST(ImageOperations, AlphaSplitUndoesThePremultiplication) {
    TestImage src(3, 1, 32), colour(3, 1, 24), alpha(2, 1, 8);
    // Dividing by the alpha brings the colour back: 64 x 255 / 128 = 127.5 gives 128 and 32 x 255
    // / 128 = 63.75 gives 64.
    src.Set(0, 0, Bgra(64, 32, 0, 128));
    src.Set(1, 0, Bgra(200, 1, 0, 0));
    src.Set(2, 0, Bgra(9, 9, 9, 9));
    ASSERT_EQ(e3dSplitAlphaChannel(&colour.Descriptor(), &alpha.Descriptor(), &src.Descriptor(),
                                   kE3DAlphaPremultiply),
              0);
    EXPECT_EQ(alpha.Get(0, 0), 128u);
    EXPECT_EQ(alpha.Get(1, 0), 0u);
    EXPECT_EQ(colour.Get(0, 0), Bgra(128, 64, 0, 0));
    EXPECT_EQ(colour.Get(1, 0), Bgra(0, 0, 0, 0));  // (c x 256) >> 16
    EXPECT_EQ(colour.Get(2, 0), 0u);                // past the alpha plane's width
    // The colour plane is optional; without it the call still succeeds.
    ASSERT_EQ(e3dSplitAlphaChannel(nullptr, &alpha.Descriptor(), &src.Descriptor(), 0), 0);
}

// The row loops of 32-bit images against the rules pixel by pixel, on
// random images of sizes that leave every tail of each step width, with
// tight and padded rows, under each form.
TEST(ImageOperations, FastRowsFollowTheRules) {
    ProcessorWord word;
    // Rounds up, as the SSE form does when doubling. The average and half checks below round down
    // and so do not use it.
    auto avgUp = [](u32 a, u32 b) {
        u32 out = 0;
        for (int k = 0; k < 4; ++k)
            out |= ((ByteAt(a, k) + ByteAt(b, k) + 1) >> 1) << (8 * k);
        return out;
    };
    // Widths past each loop's step with every tail; padded rows.
    const std::pair<i32, i32> kSizes[] = {{1, 0},  {2, 4},  {3, 0},  {5, 12},  {8, 0},  {9, 4},
                                          {13, 0}, {16, 8}, {17, 0}, {19, 20}, {31, 4}, {64, 0}};
    for (u32 features : {kImageOperationsSse, kMmx}) {
        word.UseWord(features);
        const bool sse = features == kImageOperationsSse;
        for (const std::pair<i32, i32>& size : kSizes) {
            const i32 w = size.first, pad = size.second;
            // Heights run from 3 to 6 with the width, so halving and doubling meet odd and even
            // row counts. The second source gets twice the padding, so a loop that used one
            // image's row step for another would fail.
            const i32 h = 3 + w % 4;
            TestImage a(w, h, 32, 0, pad), b(w, h, 32, 0, 2 * pad), out(w, h, 32, 0, pad);
            Fill(a, static_cast<u32>(w));
            Fill(b, static_cast<u32>(w + 100));
            ASSERT_EQ(e3dAverageImages(&out.Descriptor(), &a.Descriptor(), &b.Descriptor()), 0);
            for (i32 y = 0; y < h; ++y)
                for (i32 x = 0; x < w; ++x) {
                    u32 want = 0;
                    for (int k = 0; k < 4; ++k)
                        want |= ((ByteAt(a.Get(x, y), k) + ByteAt(b.Get(x, y), k)) / 2) << (8 * k);
                    ASSERT_EQ(out.Get(x, y), want) << "average " << w << " at " << x << "," << y;
                }
            TestImage grey(w, h, 32, 0, pad), inPlace(w, h, 32, 0, pad);
            Fill(grey, 7);
            ASSERT_EQ(e3dGrayscaleImage(&grey.Descriptor(), &a.Descriptor()), 0);
            Fill(inPlace, static_cast<u32>(w));
            ASSERT_EQ(e3dGrayscaleImage(&inPlace.Descriptor(), &inPlace.Descriptor()), 0);
            // out held the averages until now; refilled with grey's seed and layout, it gives back
            // the fourth bytes grey had before the call. In the in-place case the fourth byte must
            // be that of the source pixel, p.
            Fill(out, 7);  // the same bytes: the alpha the grey image kept
            for (i32 y = 0; y < h; ++y)
                for (i32 x = 0; x < w; ++x) {
                    const u32 p = a.Get(x, y);
                    // Dividing by 6 is done as a multiplication by 10922 / 65536 with rounding: a
                    // sum of 130 gives 1452628 >> 16 = 22, and the largest sum, 1530, still gives
                    // 255.
                    const u32 g =
                        ((3 * ByteAt(p, 1) + 2 * ByteAt(p, 2) + ByteAt(p, 0)) * 10922 + 0x8000) >>
                        16;
                    ASSERT_EQ(grey.Get(x, y), (out.Get(x, y) & 0xFF000000u) | g * 0x010101u)
                        << "grey " << w << " at " << x << "," << y;
                    ASSERT_EQ(inPlace.Get(x, y), (p & 0xFF000000u) | g * 0x010101u)
                        << "grey in place " << w << " at " << x << "," << y;
                }
            // The target may be 2n or 2n - 1 in each direction. Odd widths take the shorter width
            // and multiples of 3 the shorter height, so width 3 with height 6 becomes 5 x 11 and
            // width 5 with height 4 becomes 9 x 8.
            TestImage twice(2 * w - (w % 2), 2 * h - (w % 3 == 0), 32, 0, pad);
            ASSERT_EQ(e3dEnlargeImageDouble(&twice.Descriptor(), &a.Descriptor()), 0);
            const i32 tw = twice.Descriptor().width, th = twice.Descriptor().height;
            for (i32 y = 0; y < th; ++y)
                for (i32 x = 0; x < tw; ++x) {
                    // One source row widened to the target, read at column x. Odd columns average
                    // with the right neighbour in the SSE form; the last source column has none
                    // and repeats.
                    auto row = [&](i32 sy) {
                        const u32 p = a.Get(x / 2, sy);
                        return x % 2 == 1 && sse && x / 2 + 1 < w ? avgUp(p, a.Get(x / 2 + 1, sy))
                                                                  : p;
                    };
                    // Odd rows average two widened rows, so rounding up happens twice: a single 1
                    // among four zero or one bytes can give 1, not 0. The test y + 1 < th keeps y
                    // / 2 + 1 inside the source; an even target's last row repeats.
                    const u32 want = y % 2 == 0          ? row(y / 2)
                                     : sse && y + 1 < th ? avgUp(row(y / 2), row(y / 2 + 1))
                                                         : row(y / 2);
                    ASSERT_EQ(twice.Get(x, y), want) << "double " << w << " at " << x << "," << y;
                }
            TestImage half(w / 2, h / 2, 32, 0, 2 * pad);
            // At width 1 the half would have no columns, so that size is left out; the height is
            // at least 3 and needs no such test.
            if (w >= 2) {
                ASSERT_EQ(e3dReduceImageHalf(&half.Descriptor(), &a.Descriptor()), 0);
                for (i32 y = 0; y < h / 2; ++y)
                    for (i32 x = 0; x < w / 2; ++x) {
                        u32 want = a.Get(2 * x, 2 * y);
                        if (sse) {
                            want = 0;
                            for (int k = 0; k < 4; ++k)
                                want |= ((ByteAt(a.Get(2 * x, 2 * y), k) +
                                          ByteAt(a.Get(2 * x + 1, 2 * y), k) +
                                          ByteAt(a.Get(2 * x, 2 * y + 1), k) +
                                          ByteAt(a.Get(2 * x + 1, 2 * y + 1), k)) >>
                                         2)
                                        << (8 * k);
                        }
                        ASSERT_EQ(half.Get(x, y), want) << "half " << w << " at " << x << "," << y;
                    }
            }
        }
    }
}

}  // namespace
