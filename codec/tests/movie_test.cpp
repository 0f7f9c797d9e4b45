// Movie frames: difference frames predicted from one or two references with
// half-pel motion, frames predicted from the destination itself, parallel
// rows against the calling thread, and the half-pel frame.
#include <gtest/gtest.h>

#include "codec/tests/movie_support.h"

namespace movie_test {
namespace {

using namespace image_test;
using TAVIK::ZGLImageDecoder;

TEST(MovieHand, DifferenceDcOnlyMacroblock) {
    // Every parameter 0, scales 6 (entries 8). Luminance DC 8 -> 64 -> 16,
    // placed signed; alpha DC -8 -> -64 -> floor(-64.004) = -65 ->
    // floor(-16.25) = -17. Zero motion from a reference of 100s: blue,
    // green and red 100 + 2 * 16 = 132, alpha 100 - 34 = 66.
    LossyScene s;
    s.channels = 4;
    s.scales = {6, 6};
    s.blocks.assign(1, std::vector<Coefficients>(16));
    // Blocks 0 to 3 carry luminance and 12 to 15 alpha. Blocks 4 to 11 stay zero, which is why
    // blue, green and red all change by the same 32.
    for (u32 k = 0; k < 16; ++k) {
        s.blocks[0][k].fill(0);
        s.blocks[0][k][0] = static_cast<i8>(k < 4 ? 8 : k >= 12 ? -8 : 0);
    }
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture reference(formatARGB, 32, 16, 16);
    std::fill(reference.memory.begin(), reference.memory.end(), 100);
    // One reference is enough: the second pair may be null. The references have to be set before
    // the frame that uses them is decoded.
    decoder.SetReferenceImages(&reference.info, reference.Pixels(), nullptr, nullptr);
    Picture picture(formatARGB, 32, 16, 16);
    // Flag 2 makes this a difference frame, so the decoded values are added to the prediction.
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 0);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) {
            const u8* p = picture.At(x, y);
            ASSERT_EQ(p[0], 132);
            ASSERT_EQ(p[1], 132);
            ASSERT_EQ(p[2], 132);
            ASSERT_EQ(p[3], 66);
        }

    // A reference of colour type 3 has its bytes 0 and 2 exchanged first:
    // (10, 20, 30, 40) predicts blue 30, red 10.
    Picture bgr(formatABGR, 32, 16, 16);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) {
            const u8 pixel[4] = {10, 20, 30, 40};
            std::memcpy(bgr.At(x, y), pixel, 4);
        }
    decoder.SetReferenceImages(&bgr.info, bgr.Pixels(), nullptr, nullptr);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 0);
    // The prediction (30, 20, 10, 40) plus the differences 32, 32, 32 and -34 gives 62, 52, 42 and
    // 6.
    EXPECT_EQ(picture.At(7, 7)[0], 62);
    EXPECT_EQ(picture.At(7, 7)[1], 52);
    EXPECT_EQ(picture.At(7, 7)[2], 42);
    EXPECT_EQ(picture.At(7, 7)[3], 6);
}

TEST(MovieHand, KeyFrameWithoutSideDataReadsNone) {
    // Flag 0x2 clear and b1 bit 0 clear: no types, no vectors, no prediction.
    Random r(3);
    LossyScene s;
    s.width = 32;
    s.height = 32;
    FillScene(s, r, 8);
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture picture(formatRGB, 32, 32, 32);
    // Copied before decoding, so both start with the same fill. The comparison covers the whole
    // memory, and a stray write outside the stored pixels shows up as well.
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
    u32 gw, gh;
    // A key frame takes an empty prediction and false for the difference argument, so ExpectFrame,
    // which passes true, cannot be used here.
    const std::vector<u8> pixels = ReferenceDecode(s, false, {}, &gw, &gh);
    for (i32 y = 0; y < 32; ++y)
        for (i32 x = 0; x < 32; ++x)
            StorePixel(expected.At(x, y), formatRGB, 32, &pixels[(y * gw + x) * 4]);
    EXPECT_EQ(picture.memory, expected.memory);
}

struct DiffCase {
    const char* name;
    u32 channels, sampling, transformation;
    i32 width, height;
    bool twoReferences;
    bool reversedSecond;
    int reach;
    u32 workers;
    i32 shrink = 0;  // references this much smaller than the frame
};

// The instantiated cases run under the name Cases/DifferenceFrames, so the plain tests below can
// share the suite name without sharing this fixture.
class DifferenceFrames : public ::testing::TestWithParam<DiffCase> {};

TEST_P(DifferenceFrames, MatchTheReference) {
    const DiffCase& c = GetParam();
    // The seed depends only on size and channels, so a case repeats exactly from run to run. The
    // first two cases, both 48 by 48 with 3 channels, share the seed 48 * 7 + 48 * 3 + 3 = 483.
    Random r(c.width * 7 + c.height * 3 + c.channels);
    LossyScene s;
    s.channels = c.channels;
    s.sampling = c.sampling;
    s.imageTransformation = s.frameTransformation = c.transformation;
    s.width = c.width;
    s.height = c.height;
    FillScene(s, r);
    RandomSide(s, r, c.reach);

    // References and destination use the same depth, because the decoder refuses a reference of
    // another pixel size.
    const u32 depth = c.channels == 1 ? 8 : 32;
    const u32 format = c.channels == 1 ? formatGray : c.channels == 4 ? formatARGB : formatRGB;
    Frame first(format, depth, c.width - c.shrink, c.height - c.shrink, 1);
    // The second reference loses only half of shrink in height, so the two differ in size: 13 off
    // a 48 by 40 frame gives 35 by 27 and 35 by 34. The seeds 1 and 2 keep their pixels different,
    // so mixing the two up changes the result.
    Frame second(c.reversedSecond ? formatABGR : format, depth, c.width - c.shrink,
                 c.height - c.shrink / 2, 2);
    ZGLImageDecoder decoder;
    decoder.SetWorkerLimit(c.workers);
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    decoder.SetReferenceImages(&first.picture.info, first.picture.Pixels(),
                               c.twoReferences ? &second.picture.info : nullptr,
                               c.twoReferences ? second.picture.Pixels() : nullptr);
    Picture picture(format, depth, c.width, c.height);
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 0);
    // The decoder reads the pictures themselves, while the expected frame is built from their
    // top-down copies.
    const PixelImage* refs[2] = {&first.image, c.twoReferences ? &second.image : nullptr};
    ExpectFrame(expected, s, refs);
    EXPECT_EQ(picture.memory, expected.memory);
}

// The sizes are chosen around the 16-pixel macroblock: 17 by 17 leaves one column and one row
// beyond the first. A reach of 127 is the largest RandomSide can store, and even in half pixels it
// points past a 40 by 36 reference.
const DiffCase kDiffCases[] = {
    {"one reference", 3, 0x00040101, 1, 48, 48, false, false, 20, 1},
    {"two references", 3, 0x00040101, 1, 48, 48, true, false, 20, 0},
    {"two references, one reversed", 4, 0x00040404, 1, 33, 20, true, true, 40, 1},
    {"far vectors", 3, 0x00040404, 1, 40, 36, true, false, 127, 0},
    {"ragged edges", 4, 0x00040101, 1, 17, 17, true, true, 6, 1},
    {"small references", 3, 0x00040404, 1, 48, 40, true, true, 30, 0, 13},
    {"small grey references", 1, 0x00040404, 1, 33, 33, true, false, 30, 1, 9},
    {"grey", 1, 0x00040404, 1, 35, 50, true, false, 20, 0},
    {"overlapped", 3, 0x00040101, 5, 40, 30, true, false, 20, 1},
    {"overlapped alpha full", 4, 0x00040404, 5, 24, 24, false, false, 10, 1},
};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique,
// so "one reference" becomes one_reference. The cast matters because isalnum is undefined for
// negative char values.
std::string DiffName(const ::testing::TestParamInfo<DiffCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DifferenceFrames, ::testing::ValuesIn(kDiffCases), DiffName);

TEST(DifferenceFrames, ReferencesRunInTheirOwnRowOrder) {
    // A bottom-up reference (negative height) is read from its last line.
    Random r(4);
    LossyScene s;
    s.width = 32;
    s.height = 32;
    FillScene(s, r);
    RandomSide(s, r, 10);
    // Only the reference is bottom-up; the destination stays top-down. Reading both in the same
    // memory order would predict from a mirrored picture.
    Frame bottomUp(formatRGB, 32, 32, -32, 5);
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    decoder.SetReferenceImages(&bottomUp.picture.info, bottomUp.picture.Pixels(), nullptr, nullptr);
    Picture picture(formatRGB, 32, 32, 32);
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 0);
    const PixelImage* refs[2] = {&bottomUp.image, nullptr};
    ExpectFrame(expected, s, refs);
    EXPECT_EQ(picture.memory, expected.memory);
}

TEST(DifferenceFrames, ReferencesOfAnotherPixelSizeAreRefused) {
    Random r(8);
    LossyScene s;
    FillScene(s, r);
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture reference(formatRGB, 24, 16, 16);
    Picture picture(formatRGB, 32, 16, 16);
    // Kept to show that a refused frame returns 1 before a single destination byte has changed.
    const std::vector<u8> before = picture.memory;
    decoder.SetReferenceImages(&reference.info, reference.Pixels(), nullptr, nullptr);
    EXPECT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 1);
    // The first reference now has a fitting pixel size, so the second alone causes the refusal.
    decoder.SetReferenceImages(&picture.info, picture.Pixels(), &reference.info,
                               reference.Pixels());
    EXPECT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, 2), 1);
    EXPECT_EQ(picture.memory, before);
    // A 24-bit destination cannot serve as its own reference.
    decoder.SetReferenceImages(nullptr, nullptr, nullptr, nullptr);
    Picture narrow(formatRGB, 24, 16, 16);
    const std::vector<u8> narrowBefore = narrow.memory;
    EXPECT_EQ(DecodeFrame(decoder, EncodeScene(s), narrow, 2), 1);
    EXPECT_EQ(narrow.memory, narrowBefore);
}

// ---- the half-pel frame ----

std::vector<u8> HalfPel(const Picture& source, i32 w, i32 h) {
    std::vector<u8> out(static_cast<std::size_t>(w) * h * 4);
    auto at = [&](i32 x, i32 y, u32 b) -> u32 {
        return source.memory[y * source.info.pitchLine + x * 4 + b];
    };
    for (i32 y = 0; y < h; ++y)
        for (i32 x = 0; x < w; ++x)
            for (u32 b = 0; b < 4; ++b) {
                u8 v;
                if (y == h - 1 || x == w - 1)
                    v = static_cast<u8>(at(x, y, b));
                else
                    v = Average(Average(at(x, y, b), at(x, y + 1, b)),
                                Average(at(x + 1, y, b), at(x + 1, y + 1, b)));
                out[(y * w + x) * 4 + b] = v;
            }
    return out;
}

TEST(HalfPelFrame, MadeOnRequestAndForgottenOtherwise) {
    Random r(13);
    LossyScene s;
    s.width = 37;
    s.height = 21;
    FillScene(s, r, 8);
    const Bytes plain = EncodeScene(s);
    s.b1Extra = 4;
    const Bytes asking = EncodeScene(s);

    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture picture(formatRGB, 32, 37, 21);
    // The target is narrower but taller than the picture, so the common area, 30 by 21, is limited
    // by the target in one direction and by the picture in the other.
    Picture target(formatRGB, 32, 30, 25);

    // Reads picture as it is at the time of the call, so it must run before another frame is
    // decoded into it. A failed ASSERT leaves only this lambda, not the whole test.
    auto expectHalfPel = [&](const Picture& t, bool swapped) {
        const std::vector<u8> expected = HalfPel(picture, 30, 21);
        for (i32 y = 0; y < 21; ++y)
            for (i32 x = 0; x < 30; ++x)
                for (u32 b = 0; b < 4; ++b) {
                    // Bytes 0 and 2 trade places through 2 - b. Byte 3 has to be kept out, since 2
                    // - 3 would wrap around in a u32.
                    const u32 from = swapped && b != 1 && b != 3 ? 2 - b : b;
                    ASSERT_EQ(t.memory[y * t.info.pitchLine + x * 4 + b],
                              expected[(y * 30 + x) * 4 + from])
                        << x << "," << y;
                }
        // Lines beyond the common height stay untouched.
        EXPECT_EQ(t.memory[22 * t.info.pitchLine], Picture::kFill);
    };

    decoder.SetHalfPelTarget(&target.info, target.Pixels());
    ASSERT_EQ(DecodeFrame(decoder, plain, picture, 0x800), 0);
    expectHalfPel(target, false);
    // Making the half-pel frame does not use up the target; it stays set.
    EXPECT_TRUE(decoder.HasHalfPelTarget());

    // The frame's own request (b1 bit 2) does the same; a target of the
    // other colour type gets its bytes 0 and 2 exchanged.
    Picture reversed(formatBGR, 32, 30, 25);
    decoder.SetHalfPelTarget(&reversed.info, reversed.Pixels());
    ASSERT_EQ(DecodeFrame(decoder, asking, picture), 0);
    expectHalfPel(reversed, true);

    // Flag 0x400 wins and forgets the target; so does a frame that asks
    // for nothing.
    Picture untouched(formatRGB, 32, 30, 25);
    decoder.SetHalfPelTarget(&untouched.info, untouched.Pixels());
    // Both requests are present here, b1 bit 2 and flag 0x800, and 0x400 still overrides them.
    ASSERT_EQ(DecodeFrame(decoder, asking, picture, 0x400 | 0x800), 0);
    EXPECT_FALSE(decoder.HasHalfPelTarget());
    // The target is already forgotten, so this request has nowhere to write, yet the frame decodes
    // normally.
    ASSERT_EQ(DecodeFrame(decoder, asking, picture, 0x800), 0);
    decoder.SetHalfPelTarget(&untouched.info, untouched.Pixels());
    ASSERT_EQ(DecodeFrame(decoder, plain, picture), 0);
    EXPECT_FALSE(decoder.HasHalfPelTarget());
    // A fresh picture of the same shape holds only the fill, so this one comparison covers all
    // three frames above.
    EXPECT_EQ(untouched.memory, Picture(formatRGB, 32, 30, 25).memory);

    // A target without 4 bytes a pixel is left alone.
    Picture narrow(formatRGB, 24, 30, 25);
    decoder.SetHalfPelTarget(&narrow.info, narrow.Pixels());
    // Unlike a reference of the wrong pixel size, an unusable target does not fail the frame: the
    // result is still 0.
    ASSERT_EQ(DecodeFrame(decoder, plain, picture, 0x800), 0);
    EXPECT_EQ(narrow.memory, Picture(formatRGB, 24, 30, 25).memory);
}

}  // namespace
}  // namespace movie_test
