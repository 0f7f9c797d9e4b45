/*
 * Checks the bit writer and reader against byte sequences worked out by hand and against each
 * other, with an in-memory file as sink or source. The gamma codes are only decoded by the
 * streams; a separate encoder here builds them as text of '0' and '1'. Both streams handle 32-bit
 * big-endian words through a buffer, so the cases aim at word joins, buffer edges, short writes
 * and the end of the data. Without a connected file, Flush and Refill report failure.
 */
#include "codec/entropy/bit_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "codec/tests/crypt_test_files.h"

namespace {

using nbx_test::MemoryFile;
using TAVIK::ZGLDecodeBitStream;
using TAVIK::ZGLEncodeBitStream;

// Packs a text of '0' and '1' into big-endian words, zero-filled.
std::vector<u8> PackBits(const std::string& bits) {
    // Rounds up to whole 32-bit words: 33 bits take (33 + 31) / 32 = 2 words, so 8 bytes, and an
    // empty text takes none.
    std::vector<u8> bytes((bits.size() + 31) / 32 * 4, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1')
            bytes[i / 8] |= static_cast<u8>(0x80 >> (i % 8));
    return bytes;
}

// The gamma code written from its definition: a value in [2^k, 2^(k+1))
// is a 1 bit and k (data, continuation) pairs carrying v - 2^k.
std::string GammaBits(u32 v) {
    // The one value with k = 0 has no pairs. Callers must not pass 0: it has no code, and the
    // search below would run k past 0.
    if (v == 1)
        return "0";
    int k = 31;
    while (!(v >> k))
        --k;
    const u32 b = v - (1u << k);
    std::string bits = "1";
    // Highest data bit first; the continuation bit is 1 while another pair follows. For v = 5, k =
    // 2 and b = 1, so the pairs are 01 and 10 and the result is 10110.
    for (int i = k - 1; i >= 0; --i) {
        bits += ((b >> i) & 1) ? '1' : '0';
        bits += i > 0 ? '1' : '0';
    }
    return bits;
}

void Decode(const std::vector<u8>& bytes, std::vector<u32>* values, std::size_t count,
            u32 bufferSize = 64) {
    MemoryFile source(bytes);
    ZGLDecodeBitStream in(bufferSize);
    in.source = &source;
    for (std::size_t i = 0; i < count; ++i)
        values->push_back(in.GetGammaCode());
}

// ---- encoder ----

TEST(EncodeBitStream, SingleBitBecomesOneWord) {
    MemoryFile sink;
    ZGLEncodeBitStream out(0x4000);
    out.sink = &sink;
    // PutBits takes its bits from the top of the word, so this writes a single 1; Flush fills the
    // other 31 bits with zeros.
    EXPECT_EQ(out.PutBits(0x80000000u, 1), NBX_SUCCESS);
    EXPECT_EQ(out.Flush(), NBX_SUCCESS);
    EXPECT_EQ(sink.Bytes(), (std::vector<u8>{0x80, 0, 0, 0}));
}

TEST(EncodeBitStream, WordsAreBigEndianAndPartsJoin) {
    MemoryFile sink;
    ZGLEncodeBitStream out(16);
    out.sink = &sink;
    EXPECT_EQ(out.PutBits(0xDEADBEEFu, 32), NBX_SUCCESS);  // whole word, empty accumulator
    EXPECT_EQ(out.PutBits(0xA0000000u, 3), NBX_SUCCESS);   // 101
    EXPECT_EQ(out.PutBits(0x12345678u, 32), NBX_SUCCESS);  // spans two words
    EXPECT_EQ(out.PutBits(0xFFFFFFFFu, 0), NBX_SUCCESS);   // nothing
    EXPECT_EQ(out.bitCount, 3u);
    EXPECT_EQ(out.Flush(), NBX_SUCCESS);
    // 101 then 0x12345678 then zero fill: 0xA2468ACF 0x00000000 (3 bits of 0x78<<29)
    const std::vector<u8> expected = {0xDE, 0xAD, 0xBE, 0xEF, 0xA2, 0x46,
                                      0x8A, 0xCF, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(sink.Bytes(), expected);
    EXPECT_EQ(out.fill, 0u);
}

TEST(EncodeBitStream, FullBufferGoesOutAndEmptyFlushWritesNothing) {
    MemoryFile sink;
    ZGLEncodeBitStream out(7);  // rounded up to 8
    EXPECT_EQ(out.bufferSize, 8u);
    out.sink = &sink;
    EXPECT_EQ(out.PutBits(1, 32), NBX_SUCCESS);
    EXPECT_TRUE(sink.Bytes().empty());
    EXPECT_EQ(out.PutBits(2, 32), NBX_SUCCESS);
    EXPECT_EQ(sink.Bytes().size(), 8u);
    EXPECT_EQ(sink.writeCalls, 1u);
    EXPECT_EQ(out.Flush(), NBX_SUCCESS);  // an empty buffer is still handed over
    EXPECT_EQ(sink.writeCalls, 2u);
    EXPECT_EQ(sink.Bytes().size(), 8u);
}

TEST(EncodeBitStream, ShortWriteKeepsTheBufferForLater) {
    MemoryFile sink;
    sink.SetWriteLimit(4);
    ZGLEncodeBitStream out(8);
    out.sink = &sink;
    EXPECT_EQ(out.PutBits(0x11111111u, 32), NBX_SUCCESS);
    // This word fills the buffer, but the sink takes only 4 of the 8 bytes. The failure concerns
    // the write, not the word: 0x22222222 stays buffered and appears in the final output.
    EXPECT_EQ(out.PutBits(0x22222222u, 32), NBX_FAILURE);
    EXPECT_EQ(out.fill, 8u);  // not reset
    // Further words must not run past the buffer: the stream retries first.
    EXPECT_EQ(out.PutBits(0x33333333u, 32), NBX_FAILURE);
    EXPECT_EQ(out.Flush(), NBX_FAILURE);
    sink.SetWriteLimit(~u64{0});
    // The retry sends the whole buffer again, so the sink goes back to overwrite the partial
    // write. The third word is put again because its refused call stored nothing.
    sink.Seek(0, SSystem::kSeekBegin);
    EXPECT_EQ(out.PutBits(0x33333333u, 32), NBX_SUCCESS);
    EXPECT_EQ(out.Flush(), NBX_SUCCESS);
    const std::vector<u8> expected = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22,
                                      0x22, 0x22, 0x33, 0x33, 0x33, 0x33};
    EXPECT_EQ(sink.Bytes(), expected);

    ZGLEncodeBitStream unconnected(8);
    EXPECT_EQ(unconnected.Flush(), NBX_FAILURE);
}

// ---- decoder ----

TEST(DecodeBitStream, ReadsWordsAndPadsTheLastOne) {
    MemoryFile source(std::vector<u8>{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    ZGLDecodeBitStream in(64);
    in.source = &source;
    EXPECT_EQ(in.GetBits(32), 0x12345678u);
    EXPECT_EQ(in.bytesLeft, 4u);  // six bytes padded to two words
    EXPECT_EQ(in.GetBits(16), 0x9ABCu);
    EXPECT_EQ(in.GetBits(16), 0u);
    EXPECT_EQ(in.Refill(), NBX_FAILURE);
    // GetBit has three results: -1 for a set bit, 0 for a clear one, 1 for the end of the data. A
    // plain non-zero test would take the end for a set bit.
    EXPECT_EQ(in.GetBit(), 1);
}

TEST(DecodeBitStream, BitsAndPartialResultsAtTheEnd) {
    MemoryFile source(std::vector<u8>{0xA0, 0, 0, 0x01});
    ZGLDecodeBitStream in(4);
    in.source = &source;
    EXPECT_EQ(in.GetBit(), -1);
    EXPECT_EQ(in.GetBit(), 0);
    EXPECT_EQ(in.GetBit(), -1);
    // Skips the zeros before the last bit. The next read asks for five bits and gets that one
    // unshifted: 1, not binary 10000.
    EXPECT_EQ(in.GetBits(28), 0u);
    EXPECT_EQ(in.GetBits(5), 1u);  // one bit left, then the data end
    EXPECT_EQ(in.GetBit(), 1);
}

TEST(DecodeBitStream, RandomWidthsRoundTripThroughTheEncoder) {
    std::mt19937 random(99);
    std::vector<std::pair<u32, u32>> items;
    MemoryFile sink;
    ZGLEncodeBitStream out(12);
    out.sink = &sink;
    for (int i = 0; i < 5000; ++i) {
        const u32 n = random() % 33;
        // Shifting a u32 by 32 is undefined, so width 0 has its own branch here and in the call
        // below. PutBits wants the value at the top of the word, GetBits returns it at the bottom.
        const u32 value = n ? static_cast<u32>(random()) >> (32 - n) : 0;
        items.push_back({value, n});
        ASSERT_EQ(out.PutBits(n ? value << (32 - n) : 0, n), NBX_SUCCESS);
    }
    ASSERT_EQ(out.Flush(), NBX_SUCCESS);
    EXPECT_EQ(sink.Bytes().size() % 4, 0u);

    MemoryFile source(sink.Bytes());
    source.SetReadPiece(5);  // reads that are not whole words
    ZGLDecodeBitStream in(20);
    in.source = &source;
    for (const auto& [value, n] : items) {
        if (n) {
            ASSERT_EQ(in.GetBits(n), value);
        }
    }
}

TEST(DecodeBitStream, OwnersMayRestartAtTheSourcePosition) {
    MemoryFile source(std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0});
    ZGLDecodeBitStream in(8);
    in.source = &source;
    EXPECT_EQ(in.GetBits(4), 0xFu);
    // Moving the source is not enough, as the decoder still holds 28 bits of the first word and
    // would return 0xFF. Clearing both counters drops what it holds and makes the next read refill
    // from byte 4.
    source.Seek(4, SSystem::kSeekBegin);
    in.bitsLeft = 0;
    in.bytesLeft = 0;
    EXPECT_EQ(in.GetBits(8), 0x0Fu);
}

// ---- gamma code ----

TEST(GammaCode, HandComputedCodes) {
    const std::pair<u32, const char*> table[] = {{1, "0"},       {2, "100"},     {3, "110"},
                                                 {4, "10100"},   {5, "10110"},   {7, "11110"},
                                                 {8, "1010100"}, {15, "1111110"}};
    for (const auto& [value, bits] : table)
        EXPECT_EQ(GammaBits(value), bits) << value;

    // Decoded one after another, across word boundaries.
    std::string all;
    std::vector<u32> expected;
    // One round of the table is 36 bits, so each round starts 4 bits further into a word than the
    // one before.
    for (int round = 0; round < 10; ++round) {
        for (const auto& [value, bits] : table) {
            all += bits;
            expected.push_back(value);
        }
    }
    std::vector<u32> got;
    Decode(PackBits(all), &got, expected.size());
    EXPECT_EQ(got, expected);
}

TEST(GammaCode, RandomValuesOfEveryLength) {
    std::mt19937 random(1234);
    std::string all;
    std::vector<u32> expected;
    for (int i = 0; i < 3000; ++i) {
        const u32 bits = 1 + random() % 32;
        u32 v = static_cast<u32>(random()) >> (32 - bits);
        if (v == 0)
            v = 1;
        if (i % 7 == 0)
            v = 1 + random() % 40;  // table-sized values at every alignment
        all += GammaBits(v);
        expected.push_back(v);
    }
    all += GammaBits(0xFFFFFFFFu) + GammaBits(0x80000000u);
    expected.push_back(0xFFFFFFFFu);
    expected.push_back(0x80000000u);
    std::vector<u32> got;
    Decode(PackBits(all), &got, expected.size(), 28);
    EXPECT_EQ(got, expected);
}

TEST(GammaCode, TooLongCodesAndCutCodesGiveZero) {
    // 31 pairs: the largest value.
    std::string longest = "1";
    for (int i = 0; i < 30; ++i)
        longest += "11";
    // 31 data bits, all 1, on top of 2^31 give 2^31 + (2^31 - 1) = 0xFFFFFFFF.
    longest += "10";
    std::vector<u32> got;
    Decode(PackBits(longest), &got, 1);
    EXPECT_EQ(got, std::vector<u32>{0xFFFFFFFFu});

    // A 32nd pair is announced: invalid, not the wrapped value 2^32 + 1.
    std::string tooLong = "1";
    for (int i = 0; i < 31; ++i)
        tooLong += "01";
    tooLong += "10";
    got.clear();
    Decode(PackBits(tooLong), &got, 1);
    EXPECT_EQ(got, std::vector<u32>{0u});

    // The data end inside a code (and at its start).
    got.clear();
    // A leading 1, fifteen full pairs and a data bit without its continuation bit. The first call
    // meets the end inside the code, the second at its start; 0 can report both because no valid
    // code stands for it.
    Decode(PackBits(std::string(32, '1')), &got, 2);
    EXPECT_EQ(got, (std::vector<u32>{0u, 0u}));
    got.clear();
    Decode({}, &got, 1);
    EXPECT_EQ(got, std::vector<u32>{0u});
}

TEST(BitStreams, ClassRecords) {
    ZGLEncodeBitStream out(4);
    ZGLDecodeBitStream in(4);
    EXPECT_STREQ(out.GetClassName(), "TAVIK::ZGLEncodeBitStream");
    EXPECT_STREQ(in.GetClassName(), "TAVIK::ZGLDecodeBitStream");
    EXPECT_TRUE(in.IsKindOf(&NBXObject::classInfo));
    EXPECT_EQ(in.Refill(), NBX_FAILURE);  // no source
}

}  // namespace
