// The lossless path of the image decoder and what every frame shares: set-up,
// frame headers, writers, row order, destination checks.
#include "codec/image/image_decoder.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>

#include "codec/entropy/gamma_context.h"
#include "codec/tests/image_decoder_support.h"
#include "testing/lossy_reference_decoder.h"

namespace image_decoder_test {
namespace {

using namespace image_test;
using TAVIK::ZGLImageDecoder;

// ---- the encoders against hand-computed vectors ----

TEST(ImageEncoders, GammaCodesAndRuns) {
    // Each bit below the leading one is sent as a 1 and then the bit itself, and a 0 ends the
    // code. So 5, binary 101, becomes 10 11 0, and 1 is the closing 0 alone. Zero has no leading
    // one and cannot be coded this way.
    const std::pair<u32, const char*> codes[] = {{1, "0"},     {2, "100"},   {3, "110"},
                                                 {4, "10100"}, {5, "10110"}, {7, "11110"}};
    for (const auto& [v, bits] : codes) {
        BitWriter w;
        w.Gamma(v);
        EXPECT_EQ(w.Text(), bits) << v;
    }
    // Values first (1), a run of 3 (110): +5 (0 10110), -2 (1 100), +7
    // (0 11110), then a run of 2 zeros (100).
    BitWriter w;
    GammaRuns(w, {5, -2, 7, 0, 0});
    EXPECT_EQ(w.Text(),
              "1"
              "110"
              "010110"
              "1100"
              "011110"
              "100");

    // The library's gamma context reads them back, -128 included.
    BitWriter v;
    // The list opens with zeros, so the first bit is 0, and its runs are 3, 3, 1 and 1 long. -128
    // has the magnitude 128, one more than an i8 can hold as a positive value.
    const std::vector<i8> values = {0, 0, 0, -128, 127, 1, 0, -1};
    GammaRuns(v, values);
    Bytes bytes = v.Finish();
    SSystem::SMemoryReferenceFile file;
    file.Open(bytes.data(), static_cast<u32>(bytes.size()));
    TAVIK::ZGLDecodeBitStream stream(16);
    stream.source = &file;
    TAVIK::ZGLGammaDecodeContext gamma;
    gamma.bitStream = &stream;
    gamma.Initialize();
    i8 out[8];
    ASSERT_EQ(gamma.DecodeBytes(out, 8), 8u);
    EXPECT_EQ(std::vector<i8>(out, out + 8), values);
}

TEST(ImageEncoders, ArrangementTablesByHand) {
    // Three planes of 2 x 2: plane c, row y, column x at 4c + 2y + x.
    EXPECT_EQ(ArrangementTable(1, 3, 2), (std::vector<u32>{0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11}));
    // Arrangement 2 takes one pixel from the three planes before moving on: 0, 4, 8 is the pixel
    // at (0, 0) and 1, 5, 9 the one at (1, 0), so pixels go row by row.
    EXPECT_EQ(ArrangementTable(2, 3, 2), (std::vector<u32>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    // Arrangement 3 also groups by pixel but walks down the columns: after 0, 4, 8 comes 2, 6, 10,
    // the pixel at (0, 1).
    EXPECT_EQ(ArrangementTable(3, 3, 2), (std::vector<u32>{0, 4, 8, 2, 6, 10, 1, 5, 9, 3, 7, 11}));
}

TEST(ImageEncoders, ForwardOperationsByHand) {
    // Planes 10 20 / 30 40, 15 25 / 35 45 and 1 2 / 3 4, fresh state,
    // operation 0x45: vertical differences (against a zero line), then
    // horizontal ones (against a zero left column), then plane 1 minus
    // plane 0.
    LosslessBlockEncoder e(3, 2, 1);
    e.StartRow();
    const std::vector<u8> block = {10, 20, 30, 40, 15, 25, 35, 45, 1, 2, 3, 4};
    // Plane 1 traced: the vertical step gives 15 25 / 20 20, the horizontal one 15 10 / 20 0, and
    // taking away plane 0's 10 10 / 20 0 leaves 5 0 / 0 0. Plane 2 is not subtracted from and ends
    // as 1 1 / 2 0.
    EXPECT_EQ(e.Encode(0x45, block, 0), (std::vector<u8>{10, 10, 20, 0, 5, 0, 0, 0, 1, 1, 2, 0}));
    // The state: the last rows and the rows' last values.
    EXPECT_EQ(e.lineBuffer, (std::vector<u8>{30, 40, 35, 45, 3, 4}));
    // The left column is taken after the vertical step, not from the samples: row 1 of plane 0
    // ends in 40 - 20 = 20. The line buffer, in contrast, holds raw samples.
    EXPECT_EQ(e.leftColumn, (std::vector<u8>{20, 20, 25, 20, 2, 2}));
    // Arrangement 1 reorders the symbols column by column.
    LosslessBlockEncoder f(3, 2, 1);
    f.StartRow();
    // Plane 0's differences 10 10 / 20 0 come out as 10 20 10 0. 0x50 does not subtract planes, so
    // plane 1 stays at 15 10 / 20 0 and is sent as 15 20 10 0.
    EXPECT_EQ(f.Encode(0x50, block, 0),
              (std::vector<u8>{10, 20, 10, 0, 15, 20, 10, 0, 1, 2, 1, 0}));
    // Operation 0 sends raw samples and keeps the state.
    EXPECT_EQ(f.Encode(0, block, 0), block);
    EXPECT_EQ(f.lineBuffer, (std::vector<u8>{30, 40, 35, 45, 3, 4}));
}

// ---- lossless round trips ----

// Plane c at (x, y), zero beyond the image (the encoder's block padding).
u8 Sample(const Image& image, u32 c, u32 x, u32 y) {
    return x < image.width && y < image.height ? image.planes[c][y * image.width + x] : 0;
}

// What the writer of a destination makes of a pixel, from the writer table.
void WritePixel(u8* d, u32 format, u32 depth, bool add, const u8 p[4]) {
    // Difference frames add modulo 256, so 250 plus 10 gives 4.
    auto put = [&](u32 i, u8 v) { d[i] = add ? static_cast<u8>(d[i] + v) : v; };
    switch (depth) {
        case 8:
            put(0, p[0]);
            break;
        case 16: {
            // The low five bits of each sample are packed, plane 0 lowest, and stored low byte
            // first. Samples 33, 2, 3 give 1 + 64 + 3072 = 0x0C41, so 0x41 and then 0x0C. This
            // branch overwrites the pixel whatever `add` says.
            const u32 v = (p[0] & 31u) | (p[1] & 31u) << 5 | (p[2] & 31u) << 10;
            d[0] = static_cast<u8>(v);
            d[1] = static_cast<u8>(v >> 8);
            break;
        }
        case 24:
            // Format 3 stores the planes in the opposite byte order, plane 2 first.
            put(0, format == 3 ? p[2] : p[0]);
            put(1, p[1]);
            put(2, format == 3 ? p[0] : p[2]);
            break;
        case 32:
            // These destinations take plane 3 into byte 3, and in a difference frame it is added
            // like the others.
            if (format == formatABGR || format == formatARGB) {
                const bool rev = format == formatABGR;
                put(0, rev ? p[2] : p[0]);
                put(1, p[1]);
                put(2, rev ? p[0] : p[2]);
                put(3, p[3]);
            } else if (add) {
                // Byte 3 keeps its old value here, as the difference has no fourth sample for it.
                put(0, format == 3 ? p[2] : p[0]);
                put(1, p[1]);
                put(2, format == 3 ? p[0] : p[2]);
            } else {
                // The comparison uses the low 16 bits, so bits set above them do not change the
                // byte order.
                const bool rev = (format & 0xFFFF) == 3;
                d[0] = rev ? p[2] : p[0];
                d[1] = p[1];
                d[2] = rev ? p[0] : p[2];
                d[3] = 0xFF;
            }
            break;
    }
}

// The expected destination: `region` pixels written from the image, in
// the row order of the description's height and flag 0x1.
void ExpectWrite(Picture& expected, const Image& image, u32 side, u32 flags, u32 regionWidth,
                 u32 regionHeight) {
    const ZGLImageBufferInfo& info = expected.info;
    const i32 lines = info.height < 0 ? -info.height : info.height;
    // A negative height and flag 0x1 each turn the row order, so both together cancel out.
    const bool reverse = (info.height < 0) != ((flags & 1) != 0);
    const bool reduced = flags & 0x1000;
    // 24-bit pixels may be spread, for example 3 bytes used out of 4, so their step is the pixel
    // pitch. The other depths step by their own size.
    const u32 step = info.depth == 24 ? info.pitchPixel : info.depth / 8;
    for (u32 y = 0; y < regionHeight; ++y) {
        // With 10 lines in reverse order, image row 0 lands in buffer row 9. The destination's own
        // line count is used, not regionHeight, so a region with fewer rows sits at the end of the
        // buffer.
        const i32 row = reverse ? lines - 1 - static_cast<i32>(y) : static_cast<i32>(y);
        for (u32 x = 0; x < regionWidth; ++x) {
            // Planes the image lacks stay zero. In a reduced decode the pixel is the top left
            // sample of its block: with a side of 8, pixel (2, 1) shows sample (16, 8).
            u8 p[4] = {};
            for (u32 c = 0; c < image.channels && c < 4; ++c)
                p[c] = Sample(image, c, reduced ? x * side : x, reduced ? y * side : y);
            WritePixel(expected.memory.data() + row * info.pitchLine + x * step, info.format,
                       info.depth, flags & 2, p);
        }
    }
}

// `degree` is the base-2 logarithm of the block side, so 3 means 8 x 8 blocks. A `destPixelPitch`
// of 0 packs pixels at depth / 8 bytes. `b0` and `b3` are the first and last bytes of the frame
// header, and `negativeHeight` applies to both the image record and the destination.
struct LosslessCase {
    const char* name;
    u32 imageFormat, imageBits;
    i32 architecture;
    bool table;
    u32 degree;
    u32 width, height;
    u32 destFormat, destDepth;
    i32 destPixelPitch;
    u32 flags;
    u32 b0 = 1, b3 = 0;
    bool negativeHeight = false;
};

class LosslessRoundTrip : public ::testing::TestWithParam<LosslessCase> {};

// Compares the decoded destination with one that ExpectWrite builds straight from the planes, so
// the expected bytes do not depend on the decoder's own writers.
TEST_P(LosslessRoundTrip, DecodesWhatWasEncoded) {
    const LosslessCase& c = GetParam();
    ZGLImageDecoder decoder;
    const i32 h = c.negativeHeight ? -static_cast<i32>(c.height) : static_cast<i32>(c.height);
    // Set-up comes first because the channel count used below is read from the decoder.
    ASSERT_EQ(decoder.Initialize(MakeInfo(TVQImageInfo::kTransformLossless, c.architecture,
                                          c.imageFormat, c.width, h, c.imageBits, c.degree)),
              0);
    const u32 channels = decoder.GetChannelCount();
    const u32 side = 1u << c.degree;
    // Rounded up so that cut blocks count too: 20 x 13 with a side of 8 gives 3 across and 2 down,
    // and the encoder needs 6 operations.
    const u32 across = (c.width + side - 1) / side, down = (c.height + side - 1) / side;
    const Image image = MakeImage(c.width, c.height, channels, c.width * 31 + c.height);
    LosslessSetup setup;
    setup.channels = channels;
    setup.degree = c.degree;
    setup.architecture = c.architecture;
    setup.operationTable = c.table;
    setup.grey = (c.imageFormat & 0xFFFF) == 2;
    setup.b0 = c.b0;
    setup.b3 = c.b3;
    const Bytes coded = EncodeLossless(setup, image.planes, c.width, c.height,
                                       MakeOperations(across * down, c.architecture, c.width));

    const bool reduced = c.flags & 0x1000;
    // A reduced decode yields one pixel per block, cut blocks included: 30 x 13 with a side of 4
    // gives 8 x 4.
    const i32 dw = static_cast<i32>(reduced ? across : c.width);
    const i32 dh = static_cast<i32>(reduced ? down : c.height);
    Picture picture(c.destFormat, c.destDepth, dw, c.negativeHeight ? -dh : dh, c.destPixelPitch);
    // Copied before decoding, so padding and margin hold the fill value and the final comparison
    // of the whole memory also catches writes outside the picture.
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(decoder, coded, picture, c.flags), 0) << c.name;
    ExpectWrite(expected, image, side, c.flags, dw, dh);
    EXPECT_EQ(picture.memory, expected.memory) << c.name;
}

// Architecture -1 is the gamma coder, -4 Huffman and -16 arithmetic. After the destination's
// format and depth come pixel pitch and flags, then optionally header bytes 0 and 3 and the
// negative height. Many sizes are no multiple of the block side, so that blocks at the right and
// bottom edges are cut.
const LosslessCase kLosslessCases[] = {
    {"gamma colour", 1, 24, -1, false, 3, 20, 13, 1, 24, 0, 0},
    {"gamma colour with table", 1, 24, -1, true, 2, 17, 9, 3, 32, 0, 0},
    {"huffman alpha", formatARGB, 32, -4, false, 3, 33, 17, formatARGB, 32, 0, 0},
    {"huffman alpha with table, reversed", formatARGB, 32, -4, true, 4, 40, 40, formatABGR, 32, 0,
     1},
    {"arithmetic colour, spread pixels", 3, 24, -16, false, 3, 24, 24, 3, 24, 4, 0},
    {"huffman grey", 2, 8, -4, false, 3, 19, 11, 2, 8, 0, 0},
    {"gamma palette", 1, 8, -1, false, 1, 5, 3, 1, 8, 0, 0},
    {"arithmetic grey, table flag", 2, 8, -16, true, 3, 9, 9, 2, 8, 0, 0},
    {"one pixel", 1, 24, -1, false, 1, 1, 1, 1, 24, 0, 0},
    {"one pixel, 8 x 8 block", 1, 24, -4, false, 3, 1, 1, 1, 24, 0, 0},
    {"15-bit destination", 1, 24, -4, false, 3, 21, 7, 1, 16, 0, 0},
    {"reduced", 1, 24, -4, false, 3, 64, 64, 1, 32, 0, 0x1000},
    {"reduced, cut blocks", formatARGB, 32, -16, false, 2, 30, 13, formatARGB, 32, 0, 0x1000},
    {"bottom-up", 1, 24, -16, false, 3, 20, 10, 1, 32, 0, 0, 1, 0, true},
    {"bottom-up turned by flag", 1, 24, -1, false, 3, 20, 10, 1, 24, 0, 1, 1, 0, true},
    {"header 8, 8", formatARGB, 32, -1, false, 3, 12, 12, formatARGB, 32, 0, 0, 8, 8},
    {"header 16, 8", 1, 24, -4, false, 3, 12, 12, 1, 24, 0, 0, 16, 8},
    {"header 8, 8 with table", 1, 24, -4, true, 3, 12, 12, 1, 24, 0, 0, 8, 8},
    {"large, normalised trees", formatARGB, 32, -4, false, 3, 128, 96, formatARGB, 32, 0, 0},
    {"large arithmetic", formatARGB, 32, -16, false, 5, 100, 70, formatABGR, 32, 0, 0},
    {"large gamma with table", 1, 24, -1, true, 3, 100, 70, 3, 24, 3, 0},
};

// GoogleTest accepts just letters, digits and underscores here and needs the names to be unique.
// Two cases whose names differ only in punctuation would collide: "a-b" and "a b" both become
// "a_b".
std::string CaseName(const ::testing::TestParamInfo<LosslessCase>& info) {
    std::string name;
    // The cast keeps std::isalnum defined for characters that are negative as plain char.
    for (const char* p = info.param.name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, LosslessRoundTrip, ::testing::ValuesIn(kLosslessCases), CaseName);

// ---- difference frames ----

struct Lossless {
    // EXPECT_EQ is used because a fatal assertion returns from its function, which GoogleTest does
    // not allow in a constructor. The block degree stays at MakeInfo's default of 3, and Encode
    // counts its blocks on that basis.
    Lossless(u32 format, u32 bits, i32 architecture, u32 width, u32 height)
        : width(width), height(height) {
        EXPECT_EQ(decoder.Initialize(MakeInfo(TVQImageInfo::kTransformLossless, architecture,
                                              format, width, height, bits)),
                  0);
        setup.channels = decoder.GetChannelCount();
        setup.architecture = architecture;
        setup.grey = (format & 0xFFFF) == 2;
    }
    Bytes Encode(const Image& image) {
        // Blocks of 8 x 8, rounded up: 13 x 9 needs 2 x 2 = 4 operations. The seed is fixed, so
        // two frames from one object share their operations and differ in their samples.
        const u32 blocks = ((width + 7) / 8) * ((height + 7) / 8);
        return EncodeLossless(setup, image.planes, width, height,
                              MakeOperations(blocks, setup.architecture, 5));
    }
    ZGLImageDecoder decoder;
    LosslessSetup setup;
    u32 width, height;
};

TEST(LosslessDifference, AddsToTheDestinationAndKeepsByte3) {
    // The destination of format 3 is fed from an image of format 1, which checks that adding
    // follows the reversed byte order. For formatARGB byte 3 takes part in the sum; for the other
    // two it must keep its value.
    for (const u32 format : {1u, 3u, formatARGB}) {
        const u32 bits = format == formatARGB ? 32 : 24;
        Lossless l(format == formatARGB ? formatARGB : 1, bits, -4, 13, 9);
        const Image v = MakeImage(13, 9, l.setup.channels, 77);
        Picture picture(format, 32, 13, 9);
        // A pattern that varies from byte to byte exposes a sample added to the wrong byte, which
        // a constant fill could hide.
        for (std::size_t i = 0; i < picture.memory.size() - Picture::kMargin; ++i)
            picture.memory[i] = static_cast<u8>(i * 13);
        Picture expected = picture;
        ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(v), picture, 2), 0);
        ExpectWrite(expected, v, 8, 2, 13, 9);
        EXPECT_EQ(picture.memory, expected.memory) << format;
    }
    // Without the flag a 32-bit destination of format 1 gets opaque pixels.
    Lossless l(1, 24, -1, 5, 5);
    Picture picture(1, 32, 5, 5);
    ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(MakeImage(5, 5, 3, 1)), picture), 0);
    EXPECT_EQ(picture.At(2, 3)[3], 0xFF);
}

TEST(LosslessDifference, TheFirstReferenceIsCopiedOnceThenForgotten) {
    Lossless l(1, 24, -16, 11, 10);
    Picture reference(1, 32, 11, 10);
    for (std::size_t i = 0; i < reference.memory.size() - Picture::kMargin; ++i)
        reference.memory[i] = static_cast<u8>(i * 7 + 3);
    const Image v1 = MakeImage(11, 10, 3, 8), v2 = MakeImage(11, 10, 3, 9);

    Picture picture(1, 32, 11, 10, 4, 9);  // other padding than the reference
    Picture expected = picture;
    // The copy covers 11 pixels of 4 bytes, 44 bytes a line, and leaves the padding alone. Rows go
    // through At because lines are 47 bytes apart in the reference and 53 in the picture.
    for (i32 y = 0; y < 10; ++y)
        std::memcpy(expected.At(0, y), reference.At(0, y), 44);
    // Set before the frame is decoded: the decoder copies these pixels into the destination and
    // then adds v1 to them.
    l.decoder.SetReferenceImages(&reference.info, reference.Pixels(), nullptr, nullptr);
    ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(v1), picture, 2), 0);
    ExpectWrite(expected, v1, 8, 2, 11, 10);
    EXPECT_EQ(picture.memory, expected.memory);

    // The reference is gone: the next difference frame adds to the result.
    for (u8& b : reference.memory)
        b = 0;
    // Were the reference still in use, its zeroed lines would replace the picture and the result
    // would be v2 alone instead of reference + v1 + v2.
    ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(v2), picture, 2), 0);
    ExpectWrite(expected, v2, 8, 2, 11, 10);
    EXPECT_EQ(picture.memory, expected.memory);
}

TEST(LosslessDifference, AMismatchedReferenceFailsBeforeWriting) {
    Lossless l(1, 24, -4, 8, 8);
    // The reference has 24 bits per pixel and the destination 32. The check has to come before the
    // copy, or a refused frame would leave a changed picture.
    Picture reference(1, 24, 8, 8);
    l.decoder.SetReferenceImages(&reference.info, reference.Pixels(), nullptr, nullptr);
    Picture picture(1, 32, 8, 8);
    const std::vector<u8> before = picture.memory;
    EXPECT_EQ(DecodeFrame(l.decoder, l.Encode(MakeImage(8, 8, 3, 2)), picture, 2), 1);
    EXPECT_EQ(picture.memory, before);
}

// ---- headers, set-up and refusals ----

TEST(ImageDecoder, FrameHeaders) {
    // The rows show the rules: byte 1 is 0, byte 2 is 0 or 1, and byte 3 goes with byte 0, being 0
    // for 1 and 8 for 8 or 16. A 16 in byte 0 is refused together with a set byte 2.
    struct Case {
        u32 b0, b1, b2, b3;
        int result;
    } cases[] = {
        {1, 0, 0, 0, 0},  {8, 0, 1, 8, 0}, {8, 0, 0, 8, 0},  {16, 0, 0, 8, 0},
        {16, 0, 1, 8, 1}, {1, 0, 0, 8, 1}, {1, 1, 0, 0, 1},  {1, 0, 2, 0, 1},
        {2, 0, 0, 0, 1},  {8, 0, 0, 0, 1}, {16, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        Lossless l(1, 24, -1, 8, 8);
        l.setup.b0 = 1;
        // The frame is encoded with a valid header and patched afterwards, so a refusal comes from
        // the header bytes alone.
        Bytes coded = l.Encode(MakeImage(8, 8, 3, 4));
        // The header is the first 4 bytes; the table flag is not used by
        // these blocks' data, so only the check matters.
        coded[0] = static_cast<u8>(c.b0);
        coded[1] = static_cast<u8>(c.b1);
        coded[2] = static_cast<u8>(c.b2);
        coded[3] = static_cast<u8>(c.b3);
        Picture picture(1, 24, 8, 8);
        const std::vector<u8> before = picture.memory;
        const int result = DecodeFrame(l.decoder, coded, picture);
        if (c.result == 1) {
            EXPECT_EQ(result, 1) << c.b0 << " " << c.b1 << " " << c.b2 << " " << c.b3;
            EXPECT_EQ(picture.memory, before);
        } else if (c.b2 == 0) {
            EXPECT_EQ(result, 0) << c.b0 << " " << c.b3;
        }
    }
}

TEST(ImageDecoder, TheCheckBitAndShortDataFail) {
    Lossless l(1, 24, -4, 16, 16);
    const Image image = MakeImage(16, 16, 3, 6);
    Bytes coded = l.Encode(image);
    // The check bit is the first bit after the header (no table).
    Bytes bad = coded;
    // Bits are taken from the top of a byte down, so the first bit after the 4-byte header is 0x80
    // of byte 4.
    bad[4] |= 0x80;
    Picture picture(1, 24, 16, 16);
    EXPECT_EQ(DecodeFrame(l.decoder, bad, picture), 1);

    // Cut data: the blocks before the cut stay written.
    Picture cut(1, 24, 16, 16);
    Picture full(1, 24, 16, 16);
    ASSERT_EQ(DecodeFrame(l.decoder, coded, full), 0);
    const Bytes half(coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(coded.size() / 2));
    EXPECT_EQ(DecodeFrame(l.decoder, half, cut), 1);
    EXPECT_EQ(0, std::memcmp(cut.At(0, 0), full.At(0, 0), 24));  // the first block's top row
    EXPECT_TRUE(cut.MarginIntact());
    EXPECT_EQ(DecodeFrame(l.decoder, Bytes(), cut), 1);
}

TEST(ImageDecoder, SetUpRefusesWhatItCannotDecode) {
    struct Case {
        const char* name;
        TVQImageInfo info;
        int result;
    };
    // The records below start from this 16 x 16, 24-bit one and change its size, format or
    // transformation, so a refusal points to what was changed.
    auto info = [](u32 version, i32 architecture, u32 degree = 3) {
        return MakeInfo(TVQImageInfo::kTransformLossless, architecture, 1, 16, 16, 24, degree,
                        version);
    };
    TVQImageInfo wide = info(0x00020200, -4);
    wide.width = 20000;
    TVQImageInfo empty = info(0x00020200, -4);
    empty.height = 0;
    TVQImageInfo yuv = info(0x00020200, -4);
    yuv.format = 4;
    TVQImageInfo transform = info(0x00020200, -4);
    transform.transformation = 7;
    TVQImageInfo many = info(0x00020200, -4);
    // The sign of the height gives the row order, so its magnitude counts: 16384 x 16384 makes
    // 2^28 pixels.
    many.width = 16384;
    many.height = -16384;
    // Degrees 8 and 9 mark the upper limit: blocks of 256 x 256 are accepted, 512 x 512 refused.
    const Case cases[] = {
        {"version 1, gamma", info(0x00020100, -1), 0},
        {"version 1, huffman has no model", info(0x00020100, -4), 1},
        {"version 1, arithmetic has no model", info(0x00020100, -16), 1},
        {"version 2, arithmetic", info(0x00020200, -16), 0},
        {"unknown version", info(0x00020300, -1), 1},
        {"unknown architecture", info(0x00020200, -2), 1},
        {"degree 0", info(0x00020200, -1, 0), 1},
        {"degree 8", info(0x00020200, -1, 8), 0},
        {"degree 9", info(0x00020200, -1, 9), 1},
        {"too wide", wide, 1},
        {"too many pixels", many, 1},
        {"empty", empty, 1},
        {"unknown format type", yuv, 1},
        {"unknown transformation", transform, 1},
    };
    for (const Case& c : cases) {
        ZGLImageDecoder decoder;
        EXPECT_EQ(decoder.Initialize(c.info), c.result) << c.name;
        // A decoder whose set-up failed must refuse to decode as well.
        if (c.result) {
            Picture picture(1, 24, 16, 16);
            EXPECT_EQ(DecodeFrame(decoder, Bytes(64, 0), picture), 1) << c.name;
        }
    }
}

TEST(ImageDecoder, AnOperationTableWithoutItsModelIsRefused) {
    // Architecture -16 has no adaptive tree to read a table with.
    Lossless l(1, 24, -16, 8, 8);
    Bytes coded = l.Encode(MakeImage(8, 8, 3, 1));
    coded[2] = 1;
    Picture picture(1, 24, 8, 8);
    const std::vector<u8> before = picture.memory;
    EXPECT_EQ(DecodeFrame(l.decoder, coded, picture), 1);
    EXPECT_EQ(picture.memory, before);
}

TEST(ImageDecoder, DestinationsThatCannotTakeTheImageFailBeforeWriting) {
    struct Case {
        const char* name;
        u32 imageFormat, imageBits;
        u32 format, depth;
        i32 width, height, pixelPitch, padding;
        u32 flags;
    } cases[] = {
        {"narrower", 1, 24, 1, 24, 15, 16, 0, 3, 0},
        {"shorter", 1, 24, 1, 24, 16, 15, 0, 3, 0},
        {"shorter, bottom-up", 1, 24, 1, 24, 16, -15, 0, 3, 0},
        {"reduced too small", 1, 24, 1, 24, 1, 2, 0, 3, 0x1000},
        {"grey into colour", 2, 8, 1, 24, 16, 16, 0, 3, 0},
        {"grey into 15 bits", 2, 8, 1, 16, 16, 16, 0, 3, 0},
        {"colour into alpha", 1, 24, formatARGB, 32, 16, 16, 0, 3, 0},
        {"pixels overlap", 1, 24, 1, 24, 16, 16, 2, 3, 0},
        {"lines overlap", 1, 24, 1, 24, 16, 16, 3, -8, 0},
        {"no writer", 1, 24, 1, 12, 16, 16, 2, 3, 0},
    };
    for (const Case& c : cases) {
        Lossless l(c.imageFormat, c.imageBits, -4, 16, 16);
        const Bytes coded = l.Encode(MakeImage(16, 16, l.setup.channels, 3));
        Picture picture(c.format, c.depth, c.width, c.height, c.pixelPitch, c.padding);
        const std::vector<u8> before = picture.memory;
        EXPECT_EQ(DecodeFrame(l.decoder, coded, picture, c.flags), 1) << c.name;
        EXPECT_EQ(picture.memory, before) << c.name;
    }
    // A larger destination takes the image; blocks reach into it as far as
    // the destination and the block grid allow.
    Lossless l(1, 24, -4, 13, 11);
    const Image image = MakeImage(13, 11, 3, 12);
    Picture picture(1, 24, 20, 14);
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(image), picture), 0);
    // The block grid covers 16 x 16 and the destination has 20 x 14, so 16 x 14 pixels are
    // written. Those beyond 13 x 11 come from the encoder's zero padding, and columns 16 to 19
    // keep the fill value.
    ExpectWrite(expected, image, 8, 0, 16, 14);
    EXPECT_EQ(picture.memory, expected.memory);
}

TEST(ImageDecoder, SideBySideDestinationsCountDoubleWidth) {
    // The description's width is one picture; the decoder writes across both.
    Lossless l(1, 24, -1, 16, 4);
    const Image image = MakeImage(16, 4, 3, 21);
    // Picture doubles the width for this flag, so its lines hold 16 pixels and the 16 x 4 image
    // fits although the description says 8.
    Picture picture(1 | formatFlagSideBySide, 24, 8, 4);
    Picture expected = picture;
    ASSERT_EQ(DecodeFrame(l.decoder, l.Encode(image), picture), 0);
    expected.info.format = 1;
    ExpectWrite(expected, image, 8, 0, 16, 4);
    EXPECT_EQ(picture.memory, expected.memory);
}

class CountingDecoder : public ZGLImageDecoder {
public:
    int OnDecodedBlock(const Rect& rect) override {
        rects.push_back(rect);
        // A nonzero result stops the decoding and comes back from DecodeImage. 7 differs from the
        // decoder's own failure value 1, so the two can be told apart. The default `stopAt` of -1
        // matches no count.
        return static_cast<int>(rects.size()) == stopAt ? 7 : 0;
    }
    std::vector<Rect> rects;
    int stopAt = -1;
};

TEST(ImageDecoder, EveryBlockIsReportedAndAReportCanStop) {
    CountingDecoder d;
    ASSERT_EQ(d.Initialize(MakeInfo(TVQImageInfo::kTransformLossless, -4, 1, 20, 10, 24)), 0);
    LosslessSetup setup;
    setup.architecture = -4;
    const Image image = MakeImage(20, 10, 3, 2);
    const Bytes coded = EncodeLossless(setup, image.planes, 20, 10, MakeOperations(6, -4, 1));
    Picture picture(1, 24, 20, 10);
    ASSERT_EQ(DecodeFrame(d, coded, picture), 0);
    ASSERT_EQ(d.rects.size(), 6u);
    // 20 x 10 makes 3 blocks across and 2 down, reported row by row, so index 2 ends the first row
    // and index 3 starts the second.
    EXPECT_EQ(d.rects[2].x, 16);
    EXPECT_EQ(d.rects[2].w, 4);  // width 20: the third block is 4 wide
    EXPECT_EQ(d.rects[3].y, 8);
    EXPECT_EQ(d.rects[3].h, 2);

    // Cleared because `stopAt` is compared with the number of rectangles held.
    d.rects.clear();
    d.stopAt = 2;
    Picture stopped(1, 24, 20, 10);
    EXPECT_EQ(DecodeFrame(d, coded, stopped), 7);
    EXPECT_EQ(d.rects.size(), 2u);
    // 48 bytes are the top lines of the first two blocks. The second one is there although its
    // report stops the decoding, so a block is written before it is reported.
    EXPECT_EQ(0, std::memcmp(stopped.At(0, 0), picture.At(0, 0), 48));
    EXPECT_EQ(stopped.At(16, 0)[0], Picture::kFill);  // the third block is not written
}

TEST(ImageDecoder, OneDecoderServesImageAfterImage) {
    // A lossy frame leaves the Huffman trees shared; a lossless image set
    // up next on the same decoder still gets one tree per byte context.
    ZGLImageDecoder decoder;
    Random r(1);
    LossyScene s;
    s.width = 32;
    s.height = 32;
    FillScene(s, r, 8);
    ASSERT_EQ(decoder.Initialize(MakeInfo(1, -4, formatRGB, 32, 32, 24, 3, 0)), 0);
    Picture lossy(formatRGB, 32, 32, 32);
    ASSERT_EQ(DecodeFrame(decoder, EncodeScene(s), lossy), 0);

    ASSERT_EQ(decoder.Initialize(MakeInfo(TVQImageInfo::kTransformLossless, -4, 1, 40, 24, 24)), 0);
    LosslessSetup setup;
    setup.architecture = -4;
    const Image image = MakeImage(40, 24, 3, 33);
    Picture picture(1, 24, 40, 24);
    Picture expected = picture;
    ASSERT_EQ(
        DecodeFrame(decoder, EncodeLossless(setup, image.planes, 40, 24, MakeOperations(15, -4, 2)),
                    picture),
        0);
    ExpectWrite(expected, image, 8, 0, 40, 24);
    EXPECT_EQ(picture.memory, expected.memory);

    // A set-up that fails leaves nothing to decode with.
    EXPECT_EQ(decoder.Initialize(MakeInfo(TVQImageInfo::kTransformLossless, -4, 1, 40, 24, 24, 0)),
              1);
    // The set-up that worked before the failed one must not stay in force.
    EXPECT_EQ(DecodeFrame(decoder, Bytes(64, 0), picture), 1);
}

TEST(ImageDecoder, ClassRecord) {
    ZGLImageDecoder decoder;
    EXPECT_STREQ(decoder.GetClassName(), "TAVIK::ZGLImageDecoder");
    EXPECT_TRUE(decoder.IsKindOf(&NBXObject::classInfo));
    // Before set-up nothing decodes.
    Picture picture(1, 24, 4, 4);
    EXPECT_EQ(DecodeFrame(decoder, Bytes(16, 0), picture), 1);
}

}  // namespace
}  // namespace image_decoder_test
