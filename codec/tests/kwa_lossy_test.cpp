/*
 * Checks lossy KWA decoding by running it backwards first: Analyse turns a synthetic signal into
 * coefficients, EncodeLossy writes them in the chosen code, and ZGLSoundDecoder must give back
 * nearly the same samples. Analysis and decoder have to use the same rotation tables, so the
 * fixture installs its own before each test and restores the former ones after it. A LossyBlock is
 * filled in a fixed order: layout and codes, then pairs, then coefficients. Other tests damage or
 * shorten the coded bytes, or check output size, sub-block limits and band boundaries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "codec/tests/kwa_test_encoder.h"
#include "codec/tests/kwa_test_support.h"

namespace {

using kwa_test::BlockReader;
using kwa_test::Bytes;
using kwa_test::LossyBlock;
using kwa_test::SoundInfo;
using TAVIK::ZGLSoundDecoder;

// Stand-in pair-rotation tables: every pair a rotation by a random angle of
// up to 0.3 radians, so that each rotation of the stage takes part while the
// coefficients keep to their bands.
class LossyTest : public ::testing::Test {
protected:
    // The fixed seed gives each test the same tables. Entries come in twos, sine then cosine of
    // one angle, so their squares add up to 1 and each pair is a pure rotation that keeps the
    // energy. The tables are a member of the fixture and so live until after TearDown has put the
    // old pointer back.
    void SetUp() override {
        std::mt19937 rng(31);
        std::uniform_real_distribution<double> angle(-0.3, 0.3);
        for (auto& table : tables_)
            for (u32 i = 0; i < kZGLRotationTableLength; i += 2) {
                const double a = angle(rng);
                table[i] = static_cast<float>(std::sin(a));
                table[i + 1] = static_cast<float>(std::cos(a));
            }
        saved_ = zglSetSoundRotationTables(&tables_);
    }
    void TearDown() override { zglSetSoundRotationTables(saved_); }

    // Each channel is the sum of two sines with amplitudes 2000 and 1000, so values stay within
    // 3000 either way, far from the i16 limits. Samples are interleaved by channel, and a seed
    // always gives the same signal within one build.
    static std::vector<i16> Signal(u32 samples, u32 channels, u32 seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> frequency(0.001, 0.05), phase(0, 6.28);
        std::vector<i16> out(std::size_t{samples} * channels);
        for (u32 c = 0; c < channels; ++c) {
            const double f1 = frequency(rng), f2 = frequency(rng), p1 = phase(rng), p2 = phase(rng);
            for (u32 i = 0; i < samples; ++i)
                out[std::size_t{i} * channels + c] =
                    static_cast<i16>(2000 * std::sin(f1 * i + p1) + 1000 * std::sin(f2 * i + p2));
        }
        return out;
    }

    // Random band weights near 1 and random boosts and rotation fields.
    static void RandomPairs(LossyBlock& b, u32 seed) {
        std::mt19937 rng(seed);
        b.pairs.resize(kwa_test::PairCount(b));
        for (auto& p : b.pairs) {
            p.weight = 0;
            for (u32 j = 0; j < 6; ++j)
                p.weight |= (13 + rng() % 5) << (5 * j);
            p.weight |= (rng() % 4) << 30;
            p.rotation = rng() % 16;
        }
    }

    // Returns a pointer to the first row of 80 floats, the form in which Analyse takes the tables.
    const float (*Tables() const)[80] { return tables_; }

    ZGLRotationTables tables_;
    const ZGLRotationTables* saved_ = nullptr;
};

::testing::AssertionResult Close(const std::vector<i16>& got, const std::vector<i16>& want,
                                 int tolerance) {
    // Sizes are compared first, so a short output fails instead of being read past its end. The
    // samples widen to int before the subtraction, so even opposite extremes cannot overflow.
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " " << want.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(got[i] - want[i]) > tolerance)
            return ::testing::AssertionFailure()
                   << "sample " << i << ": " << got[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

struct StreamCase {
    const char* name;
    u32 transformation;
    i32 architecture;
    u32 channels;
    u32 degree;
    // Per block of the stream: reset point, sample count, codes (per block
    // and channel, or per block in the rotation code).
    struct Block {
        bool reset;
        u32 samples;
        // There is one code for each started block of 2^degree samples, times the channels unless
        // the rotation code is used. With degree 9 and two channels, 4 * 512 - 1 samples take four
        // blocks and so eight codes. A code halves the sub-block length that many times.
        std::vector<u8> codes;
    };
    std::vector<Block> blocks;
};

TEST_F(LossyTest, SynthesisGivesBackTheAnalysedSignal) {
    const StreamCase cases[] = {
        {"mono gamma, every code and change",
         5,
         -2,
         1,
         10,
         {{true, 6 * 1024 - 300, {2, 2, 0, 3, 3, 1}}, {false, 1024, {1}}}},
        {"stereo Huffman, own codes per channel",
         5,
         -4,
         2,
         9,
         {{true, 4 * 512 - 1, {3, 0, 3, 1, 2, 1, 0, 3}},
          {false, 3 * 512, {1, 1, 1, 2, 3, 3}},
          {false, 100, {2, 0}}}},
        {"stereo rotation, gamma", 0x105, -2, 2, 8, {{true, 5 * 256 - 17, {0, 1, 2, 2, 1}}}},
        {"stereo rotation, Huffman, long blocks",
         0x105,
         -1,
         2,
         11,
         {{true, 2 * 2048, {3, 1}}, {false, 2048 + 5, {0, 0}}}},
        {"mono arithmetic, statistics carried",
         5,
         -16,
         1,
         12,
         {{true, 4096, {3}}, {false, 2 * 4096 - 1000, {3, 2}}, {true, 333, {0}}}},
        {"one channel in the rotation code is the plain code",
         0x105,
         -4,
         1,
         8,
         {{true, 700, {1, 2, 1}}}},
    };
    for (const StreamCase& sc : cases) {
        SCOPED_TRACE(sc.name);
        ZGLSoundDecoder decoder;
        const TVQSoundInfo info =
            SoundInfo(sc.transformation, sc.architecture, sc.channels, 16, sc.degree);
        ASSERT_EQ(decoder.Initialize(&info), 0) << decoder.GetErrorText();
        // The writers and the decoder live as long as the stream, because a block without the
        // reset flag continues the adaptive statistics of the one before it.
        kwa_test::AdaptiveHuffmanWriter huffman;
        kwa_test::Order1WordWriter order1;
        BlockReader reader;
        u32 seed = 100;
        for (const auto& blk : sc.blocks) {
            LossyBlock b;
            b.degree = sc.degree;
            b.channels = sc.channels;
            // With one channel there is nothing to rotate against, so 0x105 is then encoded just
            // like the plain code.
            b.rotationCode = sc.transformation == 0x105 && sc.channels == 2;
            b.architecture = sc.architecture;
            b.codes = blk.codes;
            RandomPairs(b, ++seed);
            // Each block gets an unrelated signal and is analysed alone. A match from its first
            // sample on therefore shows that synthesis needs nothing from the block before.
            const std::vector<i16> signal = Signal(blk.samples, sc.channels, ++seed);
            kwa_test::Analyse(b, signal, blk.samples, Tables());
            if (blk.reset) {
                huffman.Reset();
                order1.Reset();
            }
            std::vector<i16> out;
            ASSERT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(b, &huffman, &order1),
                                    blk.samples, blk.reset, out),
                      0)
                << decoder.GetErrorText();
            EXPECT_TRUE(Close(out, signal, 12));
        }
    }
}

TEST_F(LossyTest, ABlockOutputsExactlyItsSamplesPerChannel) {
    // D = 10, code 2: sub-blocks of 256; 1124 samples take two blocks.
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 2, 16, 10);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    // Before a block is read, the length is that of a whole block, 2^10.
    EXPECT_EQ(decoder.GetSubBlockLength(), 1024u);
    LossyBlock b;
    b.degree = 10;
    b.channels = 2;
    b.codes = {2, 2, 2, 2};
    RandomPairs(b, 5);
    const u32 samples = 1124;
    const std::vector<i16> signal = Signal(samples, 2, 6);
    kwa_test::Analyse(b, signal, samples, Tables());
    const Bytes coded = kwa_test::EncodeLossy(b);

    SSystem::SMemoryReferenceFile file;
    file.Open(const_cast<u8*>(coded.data()), static_cast<u32>(coded.size()));
    TAVIK::ZGLDecodeBitStream bits(0x1000);
    bits.source = &file;
    const KWABlockHeader header = kwa_test::BlockHeader(samples, true);
    // The second block carries only 100 wanted samples of its 1024. The 64 marked values behind
    // the 2248 expected ones reveal a decoder that writes out the rest as well.
    std::vector<i16> out(samples * 2 + 64, 0x5A5A);
    ASSERT_EQ(decoder.DecodeSound(&bits, &header, out.data()), 0) << decoder.GetErrorText();
    EXPECT_TRUE(Close(std::vector<i16>(out.begin(), out.begin() + samples * 2), signal, 12));
    for (std::size_t i = samples * 2; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0x5A5A) << "written past the block at " << i;
}

TEST_F(LossyTest, AnEmptyBlockStillReadsItsTwoZeroBits) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 1, 16, 9);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    BlockReader reader;
    std::vector<i16> out;
    EXPECT_EQ(reader.Decode(decoder, kwa_test::PackBits("00"), 0, true, out), 0);
    // Either bit being set must fail, as must having no bits at all, so both are really read even
    // though no samples are wanted.
    EXPECT_EQ(reader.Decode(decoder, kwa_test::PackBits("10"), 0, true, out), 1);
    EXPECT_EQ(reader.Decode(decoder, kwa_test::PackBits("01"), 0, true, out), 1);
    EXPECT_EQ(reader.Decode(decoder, Bytes{}, 0, true, out), 1);
}

TEST_F(LossyTest, DamagedSideInformationFails) {
    LossyBlock good;
    good.degree = 9;
    good.channels = 2;
    good.codes = {1, 3, 2, 3};
    RandomPairs(good, 9);
    const u32 samples = 1000;
    kwa_test::Analyse(good, Signal(samples, 2, 10), samples, Tables());

    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 2, 16, 9);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    BlockReader reader;
    std::vector<i16> out;
    // The undamaged block has to decode first; otherwise the failures below would prove nothing
    // about the damage.
    ASSERT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(good), samples, true, out), 0)
        << decoder.GetErrorText();

    LossyBlock first = good;
    // Each damaged block is a copy of the good one with a single bit changed, so nothing else can
    // cause the failure.
    first.firstBit = 1;
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(first), samples, true, out), 1);
    LossyBlock last = good;
    last.lastBit = 1;
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(last), samples, true, out), 1);
    // Cut inside the side information (its first 150 bytes).
    const Bytes coded = kwa_test::EncodeLossy(good);
    for (std::size_t cut : {0, 4, 20, 36})
        EXPECT_EQ(
            reader.Decode(decoder, Bytes(coded.begin(), coded.begin() + cut), samples, true, out),
            1)
            << cut;
    // And inside the coefficients.
    EXPECT_EQ(reader.Decode(decoder, Bytes(coded.begin(), coded.end() - 8), samples, true, out), 1);
}

TEST_F(LossyTest, SubBlocksBelowDegreeSixAreRefused) {
    // D = 8 with code 3 would make sub-blocks of 32 values.
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 1, 16, 8);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    LossyBlock b;
    b.degree = 8;
    b.channels = 1;
    b.codes = {2, 3};
    b.pairs.resize(kwa_test::PairCount(b));
    b.coefficients.assign(kwa_test::CoefficientCount(b), 0);
    BlockReader reader;
    std::vector<i16> out;
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(b), 512, true, out), 1);
    EXPECT_NE(std::strstr(decoder.GetErrorText(), "below 6"), nullptr) << decoder.GetErrorText();
    // Two halvings of 256 give 64 values, degree 6, the smallest allowed. The pairs are counted
    // again because the codes have changed, and the same decoder must accept this block after
    // refusing the last.
    b.codes = {2, 2};
    b.pairs.resize(kwa_test::PairCount(b));
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(b), 512, true, out), 0)
        << decoder.GetErrorText();
}

TEST_F(LossyTest, AdaptiveCodesNeedAResetPointFirst) {
    // The blocks are encoded by new writers and are valid apart from the missing reset flag. Only
    // the adaptive codes, -4 and -16, may fail for want of it, while -2 decodes.
    for (i32 architecture : {-4, -16, -2}) {
        ZGLSoundDecoder decoder;
        const TVQSoundInfo info = SoundInfo(5, architecture, 1, 16, 8);
        ASSERT_EQ(decoder.Initialize(&info), 0);
        LossyBlock b;
        b.degree = 8;
        b.architecture = architecture;
        b.codes = {0, 1};
        RandomPairs(b, 12);
        kwa_test::Analyse(b, Signal(500, 1, 13), 500, Tables());
        kwa_test::AdaptiveHuffmanWriter huffman;
        kwa_test::Order1WordWriter order1;
        BlockReader reader;
        std::vector<i16> out;
        // The gamma code has no statistics to prepare.
        EXPECT_EQ(
            reader.Decode(decoder, kwa_test::EncodeLossy(b, &huffman, &order1), 500, false, out),
            architecture == -2 ? 0 : 1)
            << architecture;
    }
}

TEST_F(LossyTest, ZeroScaleGivesSilenceNotNaN) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 1, 16, 8);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    LossyBlock b;
    b.degree = 8;
    b.codes = {0, 0};
    // The weight word holds 15 in each of its six 5-bit fields and 0 in the top two bits, the
    // middle of the range that RandomPairs draws from. With the other two members zero, the
    // nonzero coefficients must still come out as near silence.
    b.pairs.assign(kwa_test::PairCount(b), kwa_test::Pair{0x1EF7BDEF, 0, 0});
    b.coefficients.assign(kwa_test::CoefficientCount(b), 3);
    BlockReader reader;
    std::vector<i16> out;
    ASSERT_EQ(reader.Decode(decoder, kwa_test::EncodeLossy(b), 512, true, out), 0);
    for (i16 v : out)
        ASSERT_LT(std::abs(v), 100);
}

TEST_F(LossyTest, BandBoundariesFollowTheSubBlockDegree) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(5, -2, 1, 16, 12);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    EXPECT_EQ(decoder.GetSubBlockDegree(), 12u);
    decoder.SetSubBlockDegree(6);
    const u32 six[7] = {0, 1, 3, 6, 12, 24, 48};
    EXPECT_EQ(0, std::memcmp(decoder.GetBandBoundaries(), six, sizeof six));
    EXPECT_EQ(decoder.GetSubBlockLength(), 64u);
    decoder.SetSubBlockDegree(10);
    // The boundaries scale with the sub-block length, rounding down. From degree 10 to degree 6
    // they shrink by 16: 24 becomes 1, 768 becomes 48, and 8 becomes 0, which leaves the first
    // boundary of the shorter sub-block at the very start.
    const u32 ten[7] = {8, 24, 48, 96, 192, 384, 768};
    EXPECT_EQ(0, std::memcmp(decoder.GetBandBoundaries(), ten, sizeof ten));
}

}  // namespace
