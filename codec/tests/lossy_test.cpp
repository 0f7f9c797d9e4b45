// Lossy key frames: hand-computed macroblocks, frames of random
// coefficients against the plain reference decoder, and refusals.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "codec/image/lossy_kernels.h"
#include "codec/tests/image_decoder_support.h"
#include "testing/lossy_reference_decoder.h"

namespace lossy_test {
namespace {

using namespace image_test;
using TAVIK::ZGLImageDecoder;

// The format follows from the channel count alone: 4 gives ARGB, 3 gives RGB, and everything else
// falls through to grey. It describes the coded image; the destination's format is chosen
// separately by each test.
u32 FormatOf(u32 channels) {
    return channels == 4 ? formatARGB : channels == 3 ? formatRGB : formatGray;
}

// Depth is 8 bits for one channel and 8 per channel otherwise, so 3 channels give 24 and 4 give
// 32. The set-up takes the image transformation; a frame may use another one, which is why the
// scene keeps frameTransformation apart. The height goes in with its sign.
TVQImageInfo SceneInfo(const LossyScene& s, i32 architecture = -4) {
    return MakeInfo(s.imageTransformation, architecture, FormatOf(s.channels), s.width, s.height,
                    s.channels == 1 ? 8 : s.channels * 8, 3, 0, s.sampling);
}

// The destination a reference frame's pixels give through the line writer.
void ExpectStore(Picture& expected, const std::vector<u8>& pixels, u32 gridWidth, u32 bytes,
                 u32 flags, u32 width, u32 lines) {
    const ZGLImageBufferInfo& info = expected.info;
    const i32 total = info.height < 0 ? -info.height : info.height;
    const bool reverse = (info.height < 0) != ((flags & 1) != 0);
    for (u32 y = 0; y < lines; ++y) {
        const i32 row = reverse ? total - 1 - static_cast<i32>(y) : static_cast<i32>(y);
        // The reference pixels lie in lines of gridWidth, which can be wider than the picture, so
        // the source index steps by gridWidth while just `width` pixels are stored. Using `width`
        // for both would shear the expected picture from the second line on.
        for (u32 x = 0; x < width; ++x)
            StorePixel(expected.memory.data() + row * info.pitchLine + x * (info.depth / 8),
                       info.format, info.depth, &pixels[(y * gridWidth + x) * bytes]);
    }
}

// Decodes a key frame of `s` and compares it with the reference.
void CheckKeyFrame(const LossyScene& s, u32 destFormat, u32 destDepth, u32 flags,
                   bool negative = false, u32 workers = 0) {
    ZGLImageDecoder decoder;
    // The limit has to be in place before Initialize, after which the tests read the worker count.
    decoder.SetWorkerLimit(workers);
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    // For the parameterised negative case the scene's height is already below zero, so the minus
    // makes the picture's height positive: a scene of -18 is decoded into a picture of 18, and
    // ExpectStore does not turn the rows.
    Picture picture(destFormat, destDepth, s.width, negative ? -s.height : s.height);
    // Copied before decoding, so both pictures start with the same bytes in the margins and line
    // padding. The comparison of the whole memory at the end then also catches a write outside the
    // visible pixels.
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture, flags), 0);
    u32 gw, gh;
    // The reference reports the width of its grid in gw, which ExpectStore needs to find the start
    // of each line.
    const std::vector<u8> pixels = ReferenceDecode(s, false, {}, &gw, &gh);
    ExpectStore(expected, pixels, gw, s.Bytes(), flags, s.width, std::abs(s.height));
    EXPECT_EQ(picture.memory, expected.memory);
}

// ---- hand-computed macroblocks ----

// One macroblock, every parameter 0 (table entries 1), both scales 6
// (entries 8, no shift), DC-only blocks.
LossyScene DcScene(u32 channels, u32 sampling, std::vector<int> dcs) {
    LossyScene s;
    s.channels = channels;
    s.sampling = sampling;
    s.scales = {6, 6};
    // One macroblock with as many blocks as there are DCs: the grey tests pass 4, the half-sampled
    // colour test 6, with the two chrominance blocks last.
    s.blocks.assign(1, std::vector<Coefficients>(dcs.size()));
    for (std::size_t k = 0; k < dcs.size(); ++k) {
        s.blocks[0][k].fill(0);
        // A DC is stored as a signed byte, so values have to stay within -128..127; the 127 of the
        // grey test is the largest possible.
        s.blocks[0][k][0] = static_cast<i8>(dcs[k]);
    }
    return s;
}

TEST(LossyHand, GreyDcOnlyMacroblock) {
    // DCs 64, 66, 60, 127 (sent as 64, +2, -4, +63 against the first)
    // dequantise to 512, 528, 480, 1016. A DC-only block's first pass gives
    // (c * 16385) >> 14 = c in every row, the second (c * 16385) >> 16:
    // 128, 132, 120, 254.
    const LossyScene s = DcScene(1, TVQImageInfo::kSamplingFull, {64, 66, 60, 127});
    const Bytes coded = EncodeScene(s);
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture picture(formatGray, 8, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, coded, picture), 0);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) {
            // Blocks run left to right, then down: the third DC, 60, fills the lower left quarter
            // with 120 and the fourth the lower right with 254.
            const u8 expected = y < 8 ? (x < 8 ? 128 : 132) : (x < 8 ? 120 : 254);
            ASSERT_EQ(*picture.At(x, y), expected) << x << "," << y;
        }
    EXPECT_TRUE(picture.MarginIntact());

    // A negative DC: -10 * 8 = -80, first pass floor(-80.005) = -81, second
    // floor(-20.25) = -21, clamped to 0.
    const LossyScene dark = DcScene(1, TVQImageInfo::kSamplingFull, {-10, -10, -10, -10});
    Picture black(formatGray, 8, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(dark), black), 0);
    // One sample from the first block and one from the last; all four have the same DC. Without
    // the clamp -21 would be stored as the byte 235.
    EXPECT_EQ(*black.At(5, 5), 0);
    EXPECT_EQ(*black.At(15, 15), 0);
}

TEST(LossyHand, ColourDcOnlyMacroblock) {
    // Luminance DC 64 -> Y 128. U: -16 * 8 = -128, floor(-128.008) = -129,
    // floor(-32.25) = -33. V: 20 * 8 = 160 -> 160 -> 40.
    // Blue 128 + (7 * -33 >> 2) = 128 - 58 = 70; green
    // 128 - ((3 * -33 + 6 * 40) >> 3) = 128 - 17 = 111; red
    // 128 + (120 >> 1) = 188; byte 3 opaque.
    const LossyScene s = DcScene(3, TVQImageInfo::kSamplingHalf, {64, 64, 64, 64, -16, 20});
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture picture(formatRGB, 32, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) {
            // Every pixel has the same colour because each block is flat, so any position can
            // stand for the picture in the checks further down. Bytes are blue, green, red, alpha
            // in this destination.
            const u8* p = picture.At(x, y);
            ASSERT_EQ(p[0], 70);
            ASSERT_EQ(p[1], 111);
            ASSERT_EQ(p[2], 188);
            ASSERT_EQ(p[3], 255);
        }
    // A 24-bit destination of type 3 takes red first.
    Picture reversed(formatBGR, 24, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), reversed), 0);
    EXPECT_EQ(reversed.At(9, 9)[0], 188);
    EXPECT_EQ(reversed.At(9, 9)[2], 70);
    // And a 32-bit one of format 0x00000003: red first, alpha 0xFF.
    Picture bgr32(formatBGR, 32, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), bgr32), 0);
    EXPECT_EQ(bgr32.At(0, 15)[0], 188);
    EXPECT_EQ(bgr32.At(0, 15)[1], 111);
    EXPECT_EQ(bgr32.At(0, 15)[2], 70);
    EXPECT_EQ(bgr32.At(0, 15)[3], 255);
}

TEST(LossyHand, QuantisationScales) {
    // Parameter 5 (entry 6) for the luminance table, scale 3: f = 1,
    // e = 1: entry (6 * 3) << 1 = 36, shift 1. DC 8 -> (8 * 36) >> 1 = 144
    // -> 144 -> (144 * 16385) >> 16 = 36.
    LossyScene s = DcScene(1, TVQImageInfo::kSamplingFull, {8, 8, 8, 8});
    // Parameter 0 belongs to the DC, and a table entry is the parameter plus one, hence 6. The
    // second scale is for the chrominance table, which a grey frame does not use.
    s.params[0] = 5;
    s.scales = {3, 0};
    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);
    Picture picture(formatGray, 8, 16, 16);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
    EXPECT_EQ(*picture.At(3, 3), 36);

    // Scale -9: f = 1, e = -5: entry 18, shift 6. DC 100: 1800 >> 6 = 28
    // -> first pass 28, second (28 * 16385) >> 16 = 7.
    s.scales = {-9, 0};
    s.blocks[0][0][0] = 100;
    // All four blocks get the new DC, so the differences against the first are 0. The decoder is
    // not set up again: the changed result shows that the table is taken from the frame, not kept
    // from the previous one.
    s.blocks[0][1][0] = s.blocks[0][2][0] = s.blocks[0][3][0] = 100;
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
    EXPECT_EQ(*picture.At(3, 3), 7);

    // Scale 40: e = 20 shifts every entry out of its 16 bits: all zero.
    s.scales = {40, 0};
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
    EXPECT_EQ(*picture.At(12, 12), 0);

    // The dequantisation table itself.
    const u8 params[128] = {255};
    // Just params[0] is 255; the other 127 are 0, so the entries are 256 and 1. The two scales
    // apply to the two halves of 64: scale 9 has e = 4 and f = 1, giving 256 * 3 << 4 with shift
    // 1, and scale -100 has e = -50 and f = 0, giving entry 1 and a shift of 50 before the limit.
    TAVIK::lossy::DequantTable table;
    TAVIK::lossy::BuildDequantTable(params, 9, -100, &table);
    EXPECT_EQ(table.values[0], static_cast<i16>((256 * 3) << 4));  // 12288
    EXPECT_EQ(table.shift[0], 1u);
    EXPECT_EQ(table.values[64], 1);
    EXPECT_EQ(table.shift[1], 15u);  // 50 saturates at 15
    TAVIK::lossy::BuildDequantTable(params, 14, 0, &table);
    // Scale 14 has e = 7 and f = 0, so 256 << 7 = 32768, one past the largest i16. The low 16 bits
    // are kept, and the entry turns negative instead of saturating.
    EXPECT_EQ(table.values[0], static_cast<i16>(static_cast<u16>(256 << 7)));  // -32768
}

// ---- random frames against the reference ----

struct KeyCase {
    // The name serves as the test's name too, by way of KeyName, so it has to stay unique after
    // every space and comma has become an underscore.
    const char* name;
    u32 channels, sampling, imageT, frameT;
    i32 width, height;
    // Bit 0 of flags turns the rows over, as in ExpectStore.
    u32 destFormat, destDepth, flags;
    bool negative;
    // Passed to SetWorkerLimit. A limit of 1 keeps the decoding on the calling thread, with a
    // worker count of 0.
    u32 workers;
};

class LossyKeyFrames : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LossyKeyFrames, MatchTheReference) {
    const KeyCase& c = GetParam();
    // The seed depends on size and channels alone, so a case gives the same frame on each run.
    // Cases that share these share the seed: both 33 x 20 colour cases start from 33 * 1000 + 20 +
    // 3 = 33023 and differ in transformation, destination format and depth.
    Random r(c.width * 1000 + c.height + c.channels);
    LossyScene s;
    s.channels = c.channels;
    s.sampling = c.sampling;
    s.imageTransformation = c.imageT;
    s.frameTransformation = c.frameT;
    s.width = c.width;
    s.height = c.negative ? -c.height : c.height;
    FillScene(s, r, c.channels == 1 ? 0 : 8);
    CheckKeyFrame(s, c.destFormat, c.destDepth, c.flags, c.negative, c.workers);
}

// Sizes that are no multiple of 16 make the last macroblock column or row stick out of the
// picture: 33 x 20 takes 3 columns and 2 rows, of which 1 column and 4 lines show at the edge. The
// last two cases have at least three rows and no limit of 1, so workers can take part.
const KeyCase kKeyCases[] = {
    {"colour full", 3, 0x00040404, 1, 1, 16, 16, formatRGB, 32, 0, false, 1},
    {"colour half 33x20", 3, 0x00040101, 1, 1, 33, 20, formatBGR, 24, 0, false, 1},
    {"alpha full", 4, 0x00040404, 1, 1, 40, 35, formatABGR, 32, 0, false, 0},
    {"alpha half 17x17", 4, 0x00040101, 1, 1, 17, 17, formatARGB, 32, 0, false, 1},
    {"grey full", 1, 0x00040404, 1, 1, 25, 19, formatGray, 8, 0, false, 1},
    {"grey half", 1, 0x00040101, 1, 1, 30, 50, formatGray, 8, 0, false, 0},
    {"colour bottom-up", 3, 0x00040404, 1, 1, 20, 18, formatRGB, 24, 0, true, 1},
    {"colour rows turned", 3, 0x00040101, 1, 1, 48, 48, formatRGB, 32, 1, false, 0},
    {"overlapped colour full 17x17", 3, 0x00040404, 5, 5, 17, 17, formatRGB, 32, 0, false, 1},
    {"overlapped colour half", 3, 0x00040101, 5, 5, 33, 20, formatRGB, 32, 0, false, 1},
    {"overlapped alpha half", 4, 0x00040101, 5, 5, 40, 40, formatABGR, 32, 0, false, 0},
    {"overlapped grey", 1, 0x00040404, 5, 5, 23, 9, formatGray, 8, 0, false, 1},
    {"overlapped image, DCT frame", 3, 0x00040101, 5, 1, 35, 33, formatRGB, 32, 0, false, 0},
    {"large colour half", 3, 0x00040101, 1, 1, 160, 96, formatRGB, 32, 0, false, 0},
};

// GoogleTest allows letters, digits and underscores in a parameter's name. "overlapped image, DCT
// frame" becomes "overlapped_image__DCT_frame", the comma and the space giving one underscore
// each. The cast matters because isalnum is undefined for negative char values.
std::string KeyName(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LossyKeyFrames, ::testing::ValuesIn(kKeyCases), KeyName);

TEST(LossyFrames, TheFrameTransformationComesBackAfterEveryFrame) {
    // A transformation-5 image: b2 = 1 decodes a frame with transformation
    // 1; the next frame uses 5 again, also after a failed frame.
    Random r(5);
    LossyScene overlapped;
    overlapped.imageTransformation = overlapped.frameTransformation = 5;
    overlapped.width = 33;
    overlapped.height = 17;
    overlapped.sampling = 0x00040101;
    FillScene(overlapped, r, 8);
    // The copy keeps the image transformation at 5, so one decoder set up from `overlapped`
    // accepts both scenes. Filling it again gives it coefficients of its own, and a picture left
    // from the other frame could not pass.
    LossyScene dct = overlapped;
    dct.frameTransformation = 1;
    FillScene(dct, r, 8);

    ZGLImageDecoder decoder;
    ASSERT_EQ(decoder.Initialize(SceneInfo(overlapped)), 0);
    // Both scenes run through the one decoder outside, whose state between frames is what is
    // tested; the picture is new each time. A failed ASSERT leaves just this lambda, not the test.
    auto check = [&](const LossyScene& s) {
        Picture picture(formatRGB, 32, 33, 17);
        Picture expected = picture;
        ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), picture), 0);
        u32 gw, gh;
        const std::vector<u8> pixels = ReferenceDecode(s, false, {}, &gw, &gh);
        ExpectStore(expected, pixels, gw, 4, 0, 33, 17);
        EXPECT_EQ(picture.memory, expected.memory);
    };
    // The order matters: a transformation-1 frame comes first so that the next has to return to 5.
    // The cut frame also asks for 1 and fails midway, and the overlapped frame right after it
    // shows that the failure path restores 5 as well.
    check(dct);
    check(overlapped);
    Bytes bad = EncodeScene(dct);
    bad.resize(bad.size() / 2);
    Picture picture(formatRGB, 32, 33, 17);
    EXPECT_EQ(DecodeFrame(decoder, bad, picture), 1);
    check(overlapped);
    check(dct);
}

// ---- refusals ----

TEST(LossyFrames, BadFramesFail) {
    Random r(9);
    LossyScene s;
    s.width = 40;
    s.height = 40;
    FillScene(s, r, 8);
    const Bytes good = EncodeScene(s);
    ZGLImageDecoder decoder;
    // On the calling thread alone the rows are decoded in order, which the last part needs: it
    // expects the top row finished and the bottom line untouched.
    decoder.SetWorkerLimit(1);
    ASSERT_EQ(decoder.Initialize(SceneInfo(s)), 0);

    Bytes wrongMark = good;
    wrongMark[0] = 41;
    Bytes checkBit = good;
    checkBit[4] |= 0x80;
    const Bytes noScales(good.begin(), good.begin() + 40);
    Bytes noRows = good;
    noRows.resize(good.size() * 2 / 3);
    // These three fail before the first row is written, so the picture has to keep its old bytes.
    // The frame cut to two thirds is left out, since it gets through part of the rows.
    for (const Bytes* bytes :
         std::initializer_list<const Bytes*>{&wrongMark, &checkBit, &noScales}) {
        Picture picture(formatRGB, 32, 40, 40);
        const std::vector<u8> before = picture.memory;
        EXPECT_EQ(DecodeFrame(decoder, *bytes, picture), 1);
        EXPECT_EQ(picture.memory, before);
    }
    // Rows written before the data ended stay.
    Picture full(formatRGB, 32, 40, 40), cut(formatRGB, 32, 40, 40);
    ASSERT_EQ(DecodeFrame(decoder, good, full), 0);
    EXPECT_EQ(DecodeFrame(decoder, noRows, cut), 1);
    EXPECT_EQ(0, std::memcmp(cut.At(0, 0), full.At(0, 0),
                             16 * static_cast<std::size_t>(full.info.pitchLine)));
    EXPECT_EQ(*cut.At(0, 39), Picture::kFill);
}

TEST(LossyFrames, DestinationsThatCannotTakeTheFrameFailBeforeWriting) {
    Random r(10);
    LossyScene colour, grey;
    colour.width = grey.width = 24;
    colour.height = grey.height = 20;
    grey.channels = 1;
    FillScene(colour, r);
    FillScene(grey, r);
    struct Case {
        const char* name;
        const LossyScene* scene;
        u32 format, depth;
        i32 width, height, pixelPitch, padding;
    } cases[] = {
        {"narrower", &colour, formatRGB, 32, 23, 20, 0, 3},
        {"shorter", &colour, formatRGB, 32, 24, 19, 0, 3},
        {"15-bit", &colour, formatRGB, 16, 24, 20, 0, 3},
        {"grey into colour", &grey, formatRGB, 24, 24, 20, 0, 3},
        {"grey into 32 bits", &grey, formatRGB, 32, 24, 20, 0, 3},
        {"colour into 8 bits", &colour, formatRGB, 8, 24, 20, 0, 3},
        {"colour into alpha", &colour, formatARGB, 32, 24, 20, 0, 3},
        {"lines overlap", &colour, formatRGB, 32, 24, 20, 4, -10},
    };
    // Each destination misses what its 24 x 20 scene needs in one respect, by a single pixel in
    // the first two cases. A new decoder per case keeps one refusal from influencing the next, and
    // comparing the whole memory shows that the check comes ahead of the first write.
    for (const Case& c : cases) {
        ZGLImageDecoder decoder;
        ASSERT_EQ(decoder.Initialize(SceneInfo(*c.scene)), 0);
        Picture picture(c.format, c.depth, c.width, c.height, c.pixelPitch, c.padding);
        const std::vector<u8> before = picture.memory;
        EXPECT_EQ(DecodeFrame(decoder, EncodeScene(*c.scene), picture), 1) << c.name;
        EXPECT_EQ(picture.memory, before) << c.name;
    }
}

TEST(LossyFrames, SetUpRefusals) {
    struct Case {
        const char* name;
        u32 degree, sampling;
        i32 architecture;
        u32 format, bits;
        int result;
    } cases[] = {
        {"fine", 3, 0x00040404, -4, formatRGB, 24, 0},
        {"gamma", 3, 0x00040101, -1, formatRGB, 24, 0},
        {"arithmetic", 3, 0x00040101, -16, formatARGB, 32, 0},
        {"degree 4", 4, 0x00040404, -4, formatRGB, 24, 1},
        {"sampling", 3, 0x00040202, -4, formatRGB, 24, 1},
        {"architecture", 3, 0x00040404, -3, formatRGB, 24, 1},
        {"format", 3, 0x00040404, -4, formatYUV, 24, 1},
    };
    // The refusal comes from Initialize, before there is a frame. The first three rows show
    // accepted values, among them the architectures -4, -1 and -16; each of the others changes one
    // field to a value that is not taken.
    for (const Case& c : cases) {
        ZGLImageDecoder decoder;
        EXPECT_EQ(decoder.Initialize(MakeInfo(1, c.architecture, c.format, 32, 32, c.bits, c.degree,
                                              0, c.sampling)),
                  c.result)
            << c.name;
    }
}

class RowCounter : public ZGLImageDecoder {
public:
    int OnDecodedBlock(const Rect& rect) override {
        // The row is recorded before the stop is decided, so stopAt counts from 1 and the stopping
        // row is itself in `rows`. The list has no lock, so the callback must not come from
        // several threads at once.
        rows.push_back(rect);
        return static_cast<int>(rows.size()) == stopAt ? 9 : 0;
    }
    std::vector<Rect> rows;
    // The size never equals -1, so by default no row stops the decoding. A match returns 9, which
    // DecodeFrame hands on as its result.
    int stopAt = -1;
};

TEST(LossyFrames, TheCallingThreadReportsEveryRow) {
    Random r(12);
    LossyScene s;
    s.width = 20;
    s.height = 40;
    FillScene(s, r, 8);
    RowCounter d;
    d.SetWorkerLimit(1);
    ASSERT_EQ(d.Initialize(SceneInfo(s)), 0);
    EXPECT_EQ(d.GetWorkerCount(), 0u);
    Picture picture(formatRGB, 32, 20, 40);
    ASSERT_EQ(DecodeFrame(d, EncodeScene(s), picture), 0);
    // 40 lines make rows of 16, 16 and 8 lines; the last rectangle is cut to the picture, not
    // reported as a full 16.
    ASSERT_EQ(d.rows.size(), 3u);
    EXPECT_EQ(d.rows[2].y, 32);
    EXPECT_EQ(d.rows[2].h, 8);
    EXPECT_EQ(d.rows[2].w, 20);

    // stopAt is compared with the size of the list, so the three old rows have to go: otherwise
    // the next row would be the fourth and 1 would never match.
    d.rows.clear();
    d.stopAt = 1;
    Picture stopped(formatRGB, 32, 20, 40);
    EXPECT_EQ(DecodeFrame(d, EncodeScene(s), stopped), 9);
    EXPECT_EQ(*stopped.At(0, 16), Picture::kFill);

    // Fewer than three rows never use workers.
    LossyScene small = s;
    small.height = 32;
    ZGLImageDecoder two;
    // No limit is set here, so the count of 0 comes from the size: 32 lines are two rows.
    ASSERT_EQ(two.Initialize(SceneInfo(small)), 0);
    EXPECT_EQ(two.GetWorkerCount(), 0u);
}

}  // namespace
}  // namespace lossy_test
