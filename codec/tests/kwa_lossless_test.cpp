/*
 * Checks lossless KWA decoding against hand-worked bit strings and a test encoder. The encoder is
 * first compared with such strings and with ZGLHuffmanDecodeContext, so the later round trips rest
 * on something already checked. Samples pass through EncodeLossless8 or EncodeLossless16 into an
 * AdaptiveHuffmanWriter, and BlockReader hands the bytes to ZGLSoundDecoder. Writer and decoder
 * both carry statistics from block to block, so a writer must start afresh exactly where a block
 * is flagged as a reset point. Further tests cover cut data, memory use, the stream records
 * accepted and the block header.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codec/entropy/huffman_context.h"
#include "codec/tests/kwa_test_encoder.h"
#include "codec/tests/kwa_test_support.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using kwa_test::AdaptiveHuffmanWriter;
using kwa_test::BitWriter;
using kwa_test::BlockReader;
using kwa_test::Bytes;
using kwa_test::SoundInfo;
using TAVIK::ZGLSoundDecoder;

std::string Spaceless(std::string s) {
    std::erase(s, ' ');
    return s;
}

// ---- the test encoder, checked by hand first ----

TEST(KwaTestEncoderTest, GammaCodesByHand) {
    // The bits after the leading one are sent from the top, each behind a 1, and a 0 ends the
    // code. 5 is binary 101, so its remaining bits 0 and 1 give 10 and 11, and the final 0 makes
    // 10110.
    const std::pair<u32, const char*> cases[] = {
        {1, "0"}, {2, "100"}, {3, "110"}, {4, "10100"}, {5, "10110"}, {7, "11110"}, {8, "1010100"}};
    for (const auto& [v, bits] : cases) {
        BitWriter w;
        w.Gamma(v);
        EXPECT_EQ(w.Text(), bits) << v;
    }
}

TEST(KwaTestEncoderTest, HuffmanBitsByHand) {
    struct Case {
        Bytes data;
        const char* bits;
    };
    const Case cases[] = {
        // Three empty order-1 trees: three raw bytes.
        {{10, 246, 5}, "00001010 11110110 00000101"},
        // The third 3 is found in tree 3 (leaf 510): one 0 bit.
        {{3, 3, 3}, "00000011 00000011 0"},
        // 0 raw, run 3 escaped as gamma(3); byte 1 escapes tree 0 (bit 1)
        // and comes raw; 0 raw in the empty tree 1; run 2 escapes the run
        // tree (bit 1) as gamma(2).
        {{0, 0, 0, 1, 0, 0}, "00000000 110 1 00000001 00000000 1 100"},
    };
    for (const Case& c : cases) {
        // A fresh writer per case: trees left over from an earlier case could turn an expected raw
        // byte into a tree code.
        AdaptiveHuffmanWriter writer;
        BitWriter w;
        writer.Write(w, c.data);
        EXPECT_EQ(w.Text(), Spaceless(c.bits));
    }
}

TEST(KwaTestEncoderTest, GammaRunsByHand) {
    // A run of three values (+5, -2, +7), then a run of two zeros.
    BitWriter w;
    // The leading 1 goes with a run of nonzero values, whose length 3 follows as 110. Each value
    // is then a sign bit and the gamma code of its size, so -2 is 1 100. The zeros need only their
    // run length, 2, as 100.
    kwa_test::WriteGammaWords(w, {5, -2, 7, 0, 0});
    EXPECT_EQ(w.Text(), Spaceless("1 110 0 10110 1 100 0 11110 100"));
}

TEST(KwaTestEncoderTest, HuffmanBytesRoundTripThroughTheDecodingContext) {
    std::mt19937 rng(1);
    AdaptiveHuffmanWriter writer;
    BitWriter w;
    Bytes data(5000);
    // About three bytes in seven are zero: one in three by the outer choice and one in seven of
    // the rest. Zero runs are thus mixed with a small set of values that come back often enough to
    // be found in the trees.
    for (auto& b : data)
        b = rng() % 3 ? static_cast<u8>(rng() % 7) : 0;
    writer.Write(w, data);
    Bytes coded = w.Finish();
    SSystem::SMemoryReferenceFile file;
    file.Open(coded.data(), static_cast<u32>(coded.size()));
    TAVIK::ZGLDecodeBitStream bits(0x1000);
    bits.source = &file;
    TAVIK::ZGLHuffmanDecodeContext context;
    context.bitStream = &bits;
    // The trees must be reset before decoding starts, to match the empty trees of the new writer.
    ASSERT_TRUE(context.ResetTrees(1));
    Bytes out(data.size());
    ASSERT_EQ(context.DecodeBytes(out.data(), static_cast<u32>(out.size())), out.size());
    EXPECT_EQ(out, data);
}

// ---- lossless known answers ----

TEST(KwaLosslessTest, EightBitDifferencesAddUpModulo256) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, 1, 8);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    // Differences 10, 246, 5, each a raw byte of an empty tree.
    const Bytes coded = {0x0A, 0xF6, 0x05, 0x00};
    AdaptiveHuffmanWriter writer;
    // The second difference, 0 - 10, is 246 modulo 256, and 10 + 246 wraps back to 0. The three
    // bytes are filled up to four with a zero. Comparing the encoder's bytes as well keeps an
    // error shared by encoder and decoder from passing.
    EXPECT_EQ(kwa_test::EncodeLossless8(writer, {{10, 0, 5}}), coded);
    BlockReader reader;
    std::vector<u8> out;
    ASSERT_EQ(reader.Decode(decoder, coded, 3, true, out), 0) << decoder.GetErrorText();
    EXPECT_EQ(out, (std::vector<u8>{10, 0, 5}));
}

// The first differences of 1, 2, 3 are 1, 1, 1 and the second differences are 1, 0, 0, which is
// what gets coded. Adding up once gives 1, 1, 1 and again gives 1, 2, 3. The high bytes all
// precede the low bytes, so here they form one zero run.
TEST(KwaLosslessTest, SixteenBitSecondDifferencesAccumulateTwice) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, 1, 16);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    // Values 1, 0, 0: high bytes 0 0 0, low bytes 1 0 0.
    const Bytes coded = kwa_test::PackBits(Spaceless("00000000 110 1 00000001 00000000 1 100"));
    AdaptiveHuffmanWriter writer;
    EXPECT_EQ(kwa_test::EncodeLossless16(writer, {{1, 2, 3}}), coded);
    BlockReader reader;
    std::vector<i16> out;
    ASSERT_EQ(reader.Decode(decoder, coded, 3, true, out), 0) << decoder.GetErrorText();
    EXPECT_EQ(out, (std::vector<i16>{1, 2, 3}));
}

TEST(KwaLosslessTest, SignOfTheLowByteFlipsTheHighByte) {
    // -1 has low byte 0xFF (negative), so its high byte is coded as 0x00.
    u8 h, l;
    kwa_test::SplitValue(0xFFFF, h, l);
    EXPECT_EQ(h, 0x00);
    EXPECT_EQ(l, 0xFF);
    // A low byte of 0x80 or more is negative as a signed byte, and the high byte is then inverted:
    // 0x12 becomes 0xED. Small negative values thus get a zero high byte, as small positive ones
    // do.
    kwa_test::SplitValue(0x1280, h, l);
    EXPECT_EQ(h, 0xED);
    EXPECT_EQ(l, 0x80);
}

template <class Sample>
std::vector<std::vector<Sample>> RandomChannels(std::mt19937& rng, u32 channels, u32 n) {
    std::vector<std::vector<Sample>> out(channels, std::vector<Sample>(n));
    for (auto& ch : out) {
        int v = 0;
        for (auto& s : ch) {
            // A wandering signal with silences (zero runs of differences) and
            // jumps across the whole range.
            const u32 r = rng() % 10;
            // Of ten draws about three hold the value, six move it by -10 to 10 and one jumps.
            // Held values give the zero differences that the run code needs.
            v = r < 3 ? v
                      : (r < 9 ? v + static_cast<int>(rng() % 21) - 10 : static_cast<int>(rng()));
            s = static_cast<Sample>(v);
        }
    }
    return out;
}

// Puts the samples in the decoder's output order: channels {1, 2} and {3, 4} become 1, 3, 2, 4.
// There must be at least one channel, and the others must be as long as the first.
template <class Sample>
std::vector<Sample> Interleave(const std::vector<std::vector<Sample>>& channels) {
    std::vector<Sample> out;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels)
            out.push_back(ch[i]);
    return out;
}

TEST(KwaLosslessTest, BlocksDecodeWithStatisticsCarriedUntilTheNextResetPoint) {
    std::mt19937 rng(7);
    for (u32 bits : {8u, 16u}) {
        for (u32 channels : {1u, 2u}) {
            ZGLSoundDecoder decoder;
            const TVQSoundInfo info =
                SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, channels, bits);
            ASSERT_EQ(decoder.Initialize(&info), 0);
            AdaptiveHuffmanWriter writer;
            BlockReader reader;
            // Reset, two continuing blocks (one empty), reset, continuing.
            const std::pair<u32, bool> blocks[] = {
                {700, true}, {1200, false}, {0, false}, {333, true}, {2000, false}};
            for (const auto& [n, reset] : blocks) {
                // The writer drops its statistics at the same blocks as the decoder. A reset on
                // one side alone would leave the two with different trees, and the following codes
                // would be misread.
                if (reset)
                    writer.Reset();
                if (bits == 8) {
                    const auto samples = RandomChannels<u8>(rng, channels, n);
                    std::vector<u8> out;
                    ASSERT_EQ(reader.Decode(decoder, kwa_test::EncodeLossless8(writer, samples), n,
                                            reset, out),
                              0)
                        << decoder.GetErrorText();
                    if (n) {
                        EXPECT_EQ(out, Interleave(samples)) << channels << " channels, " << n;
                    }
                } else {
                    const auto samples = RandomChannels<i16>(rng, channels, n);
                    std::vector<i16> out;
                    ASSERT_EQ(reader.Decode(decoder, kwa_test::EncodeLossless16(writer, samples), n,
                                            reset, out),
                              0)
                        << decoder.GetErrorText();
                    if (n) {
                        EXPECT_EQ(out, Interleave(samples)) << channels << " channels, " << n;
                    }
                }
            }
        }
    }
}

// ---- faults ----

TEST(KwaLosslessTest, ABlockBeforeTheFirstResetPointFails) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, 2, 16);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    std::mt19937 rng(2);
    const auto samples = RandomChannels<i16>(rng, 2, 100);
    AdaptiveHuffmanWriter writer;
    const Bytes coded = kwa_test::EncodeLossless16(writer, samples);
    BlockReader reader;
    std::vector<i16> out;
    // The writer was new, so these bytes form a valid reset block and only the missing flag makes
    // the decoder refuse them. The same bytes then decode with the flag set, so the refusal does
    // no lasting harm.
    EXPECT_EQ(reader.Decode(decoder, coded, 100, false, out), 1);
    EXPECT_STRNE(decoder.GetErrorText(), "");
    EXPECT_EQ(reader.Decode(decoder, coded, 100, true, out), 0);
    EXPECT_EQ(out, Interleave(samples));
    // A new stream starts unprepared again.
    ASSERT_EQ(decoder.Initialize(&info), 0);
    // The block just decoded had prepared the statistics, so this failure shows that Initialize
    // drops them.
    EXPECT_EQ(reader.Decode(decoder, coded, 100, false, out), 1);
}

TEST(KwaLosslessTest, AfterAFailedBlockOnlyAResetPointDecodes) {
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, 1, 8);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    std::mt19937 rng(3);
    AdaptiveHuffmanWriter writer;
    BlockReader reader;
    std::vector<u8> out;
    const auto first = RandomChannels<u8>(rng, 1, 400);
    Bytes coded = kwa_test::EncodeLossless8(writer, first);
    coded.resize(coded.size() / 2);  // cut short
    EXPECT_EQ(reader.Decode(decoder, coded, 400, true, out), 1);
    const auto second = RandomChannels<u8>(rng, 1, 50);
    // These bytes are whole and properly continue the writer's stream. They must still fail,
    // because the decoder stopped partway through the block before and its statistics no longer
    // match the writer's.
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossless8(writer, second), 50, false, out), 1);
    writer.Reset();
    const auto third = RandomChannels<u8>(rng, 1, 50);
    EXPECT_EQ(reader.Decode(decoder, kwa_test::EncodeLossless8(writer, third), 50, true, out), 0);
    EXPECT_EQ(out, third[0]);
}

TEST(KwaLosslessTest, ShortDataFailsAtEveryCut) {
    std::mt19937 rng(4);
    const auto samples = RandomChannels<i16>(rng, 2, 300);
    AdaptiveHuffmanWriter writer;
    const Bytes coded = kwa_test::EncodeLossless16(writer, samples);
    ZGLSoundDecoder decoder;
    const TVQSoundInfo info = SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, 2, 16);
    ASSERT_EQ(decoder.Initialize(&info), 0);
    BlockReader reader;
    // At least the last eight bytes are left out, so more than padding is missing. Each try is
    // flagged as a reset point, so the failure before it has no part in the result.
    for (std::size_t cut = 0; cut + 8 <= coded.size(); cut += 4) {
        std::vector<i16> out;
        EXPECT_EQ(reader.Decode(decoder, Bytes(coded.begin(), coded.begin() + cut), 300, true, out),
                  1)
            << cut;
    }
}

TEST(KwaLosslessTest, TheHeadersSampleCountCostsMemoryOnlyAsSamplesDecode) {
    // Three samples of data under counts up to 2^28 per channel: the block
    // fails where the data ends, having allocated about what it decoded.
    for (u32 bits : {8u, 16u}) {
        for (u32 channels : {1u, 2u}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " channels");
            ZGLSoundDecoder decoder;
            const TVQSoundInfo info =
                SoundInfo(ZGLSoundDecoder::kTransformLossless, -4, channels, bits);
            ASSERT_EQ(decoder.Initialize(&info), 0);
            AdaptiveHuffmanWriter writer;
            const Bytes coded =
                bits == 8
                    ? kwa_test::EncodeLossless8(writer, std::vector<Bytes>(channels, {10, 0, 5}))
                    : kwa_test::EncodeLossless16(
                          writer, std::vector<std::vector<i16>>(channels, {10, 0, 5}));
            // The statistics' own blocks are made once, by a block that
            // decodes, before the allocations are watched.
            BlockReader reader;
            std::vector<i16> out(std::size_t{3} * channels);
            ASSERT_EQ(reader.Decode(decoder, coded, 3, true, out), 0) << decoder.GetErrorText();
            for (u32 claimed : {0x10000u, 0x1000000u, 0x10000000u}) {
                // Requests are watched separately for each count. The limit below is 2^18 bytes,
                // while 2^24 one-byte samples would need 64 times that, so memory taken ahead on
                // the word of the header would show.
                nbx_test::CountingAllocatorHooks hooks;
                // Nothing is output before the whole block decoded, so a
                // small output suffices (a write past it would be caught).
                std::vector<i16> small(64);
                Bytes data = coded;
                SSystem::SMemoryReferenceFile file;
                file.Open(data.data(), static_cast<u32>(data.size()));
                TAVIK::ZGLDecodeBitStream stream(0x1000);
                stream.source = &file;
                const KWABlockHeader header = kwa_test::BlockHeader(claimed, true);
                EXPECT_EQ(decoder.DecodeSound(&stream, &header, small.data()), 1) << claimed;
                // The text shows that the block failed where its data ran out, not because the
                // count itself was refused.
                EXPECT_STREQ(decoder.GetErrorText(),
                             "lossless KWA sound: the coded samples end early");
                EXPECT_LE(hooks.LargestRequest(), std::size_t{1} << 18) << claimed;
            }
        }
    }
}

TEST(KwaInitializeTest, AcceptsOnlyTheStreamsItDecodes) {
    struct Case {
        TVQSoundInfo info;
        NBXError expected;
    };
    const u32 lossless = ZGLSoundDecoder::kTransformLossless;
    // Refused rows can be set against accepted ones: 5, -4, 2, 16 passes with degree 10 and fails
    // with 7 or 13. Architecture and transformation are judged together: -16 is refused for
    // lossless sound but passes with 5.
    const Case cases[] = {
        {SoundInfo(lossless, -4, 1, 8), 0},   {SoundInfo(lossless, -4, 2, 16), 0},
        {SoundInfo(lossless, -1, 2, 16), 1},  {SoundInfo(lossless, -16, 2, 16), 1},
        {SoundInfo(lossless, -4, 3, 16), 1},  {SoundInfo(lossless, -4, 0, 16), 1},
        {SoundInfo(lossless, -4, 2, 12), 1},  {SoundInfo(5, -4, 2, 16, 13), 1},
        {SoundInfo(5, -4, 2, 16, 7), 1},      {SoundInfo(5, -4, 2, 8, 10), 1},
        {SoundInfo(5, -4, 2, 16, 10, 2), 1},  {SoundInfo(5, -3, 2, 16, 10), 1},
        {SoundInfo(0x105, -2, 3, 16, 10), 1}, {SoundInfo(4, -4, 2, 16, 10), 1},
        {SoundInfo(5, -4, 2, 16, 10), 0},     {SoundInfo(0x105, -2, 2, 16, 8), 0},
        {SoundInfo(5, -16, 1, 16, 12), 0},    {SoundInfo(0x105, -1, 1, 16, 9), 0},
    };
    // With rotation tables present only the record's fields decide.
    static const ZGLRotationTables tables{};
    // The setting outlives the decoders, so the former pointer is kept and put back at the end.
    // The loop uses EXPECT, which does not leave the function, so a failed row cannot skip that
    // step.
    const ZGLRotationTables* saved = zglSetSoundRotationTables(&tables);
    for (const Case& c : cases) {
        ZGLSoundDecoder decoder;
        EXPECT_EQ(decoder.Initialize(&c.info), c.expected)
            << std::hex << c.info.transformation << " arch " << std::dec << c.info.architecture
            << " ch " << c.info.channelCount << " bits " << c.info.bitsPerSample << " D "
            << c.info.blockDegree;
        if (c.expected) {
            EXPECT_STRNE(decoder.GetErrorText(), "");
        }
    }
    zglSetSoundRotationTables(saved);
}

TEST(KwaInitializeTest, LossySoundIsRefusedWithoutRotationTables) {
    const ZGLRotationTables* saved = zglSetSoundRotationTables(nullptr);
    ZGLSoundDecoder decoder;
    // The same fields are accepted in the test above, so only the missing tables can cause the
    // refusal.
    const TVQSoundInfo info = SoundInfo(5, -4, 2, 16, 10);
    EXPECT_EQ(decoder.Initialize(&info), 1);
    EXPECT_NE(std::strstr(decoder.GetErrorText(), "rotation tables"), nullptr)
        << decoder.GetErrorText();
    zglSetSoundRotationTables(saved);
}

TEST(KwaInitializeTest, DecodingWithoutASupportedStreamFails) {
    ZGLSoundDecoder decoder;
    BlockReader reader;
    std::vector<i16> out;
    EXPECT_EQ(reader.Decode(decoder, Bytes(8, 0), 4, true, out), 1);
    // A refused Initialize must leave the decoder as unable to decode as one never initialised.
    const TVQSoundInfo bad = SoundInfo(7, -4, 1, 16);
    EXPECT_EQ(decoder.Initialize(&bad), 1);
    EXPECT_EQ(reader.Decode(decoder, Bytes(8, 0), 4, true, out), 1);
    EXPECT_STREQ(decoder.GetClassName(), "TAVIK::ZGLSoundDecoder");
}

TEST(KwaBlockHeaderTest, LoadsTheResetBitAndTheSampleCount) {
    // Both words are little-endian: 34 12 00 00 gives 0x1234. The reset bit is the lowest bit of
    // the second byte, 0x100 in the first word.
    const u8 bytes[8] = {0x00, 0x01, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00};
    KWABlockHeader h;
    h.Load(bytes);
    EXPECT_TRUE(h.IsResetPoint());
    EXPECT_EQ(h.samples, 0x1234u);
    u8 back[8];
    h.Store(back);
    EXPECT_EQ(0, std::memcmp(back, bytes, 8));
    // All of the low 16 bits are set except the reset bit, so a check for any nonzero flag would
    // give the wrong answer here.
    const u8 other[8] = {0xFF, 0xFE, 0, 0, 1, 0, 0, 0};
    h.Load(other);
    EXPECT_FALSE(h.IsResetPoint());
}

}  // namespace
