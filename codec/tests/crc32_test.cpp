/*
 * Checks the CRC-32 code against published check values and a bit-by-bit reference. The tests
 * cover one-shot calculation, a context fed in pieces, the PCLMULQDQ folding routine and the two
 * streams that carry a running checksum. Data flows from repeatable pattern bytes, or from an
 * in-memory file with capped reads and writes, into the code under test, and the result is
 * compared with the reference over the same bytes. The stream tests depend on call order, since
 * each check builds on the register left by the calls before it.
 */
#include "codec/checksum/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/checksum/crc32_pclmul.h"
#include "codec/tests/crypt_test_files.h"

namespace {

using ZerovaCL::CRC32Context;
using ZerovaCL::CRC32InputStream;
using ZerovaCL::CRC32OutputStream;

// The definition itself: one bit at a time, no tables.
u32 BitwiseCrc(const u8* p, std::size_t n) {
    // The register starts as all ones and is complemented on return, so empty input gives
    // ~0xFFFFFFFF = 0.
    u32 c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        // Bits are processed lowest first, so the byte enters at the low end and the register
        // shifts right. 0xEDB88320 is the CRC-32 polynomial in that reflected bit order.
        c ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

TEST(Crc32, StandardCheckValues) {
    EXPECT_EQ(CRC32Context::Calculate("123456789", 9), 0xCBF43926u);
    // A null pointer is acceptable together with length 0 and yields the checksum of no bytes.
    EXPECT_EQ(CRC32Context::Calculate(nullptr, 0), 0u);
    EXPECT_EQ(CRC32Context::Calculate("a", 1), 0xE8B7BE43u);
    const char* fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(CRC32Context::Calculate(fox, std::strlen(fox)), 0x414FA339u);

    CRC32Context context;
    EXPECT_EQ(context.Update(reinterpret_cast<const u8*>("123456789"), 9), 9u);
    EXPECT_EQ(context.GetValue(), 0xCBF43926u);
    EXPECT_EQ(context.state, ~0xCBF43926u);  // the register is kept complemented
}

// Every length and alignment around the table and the folding paths gives
// the value of the bitwise definition.
TEST(Crc32, MatchesBitwiseDefinitionAtEveryLengthAndOffset) {
    // The 64 spare bytes keep the furthest access in range: offset 13 plus length 4096 ends at
    // 4109 of 4160.
    const std::vector<u8> data = crypt_test::PatternBytes(4096 + 64, 7);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    // Beyond the dense run up to 300, these lengths sit on or next to powers of two, where a block
    // loop hands over to its tail.
    for (std::size_t n : {511u, 512u, 513u, 1000u, 1023u, 4095u, 4096u})
        lengths.push_back(n);
    for (std::size_t offset : {0u, 1u, 3u, 7u, 13u}) {
        for (std::size_t n : lengths) {
            const u8* p = data.data() + offset;
            ASSERT_EQ(CRC32Context::Calculate(p, n), BitwiseCrc(p, n))
                << "length " << n << " offset " << offset;
        }
    }
}

TEST(Crc32, PiecewiseUpdatesEqualOneUpdate) {
    const std::vector<u8> data = crypt_test::PatternBytes(10000, 3);
    const u32 whole = CRC32Context::Calculate(data.data(), data.size());
    // 63, 64 and 65 straddle a 64-byte block, so the state has to carry over correctly whichever
    // way a call splits it.
    for (u32 piece : {1u, 5u, 63u, 64u, 65u, 1000u}) {
        CRC32Context context;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            // The last piece may be short: with pieces of 63, 158 full ones cover 9954 bytes and
            // 46 remain.
            const u32 n = static_cast<u32>(std::min<std::size_t>(piece, data.size() - at));
            context.Update(data.data() + at, n);
        }
        EXPECT_EQ(context.GetValue(), whole) << "piece " << piece;
    }
}

TEST(Crc32, FoldingAgreesWithTablesWhenAvailable) {
    if (!ZerovaCL::crc32_pclmul::IsAvailable())
        GTEST_SKIP() << "no PCLMULQDQ";
    const std::vector<u8> data = crypt_test::PatternBytes(2048, 11);
    for (std::size_t n = 64; n <= 2048; n += 16) {
        // This routine takes and returns the raw register, with no complement at either end, so
        // the loop below starts from the same value and compares c directly. An arbitrary start
        // shows that folding can continue a checksum already under way.
        const u32 folded = ZerovaCL::crc32_pclmul::Update(0x12345678u, data.data(), n);
        u32 c = 0x12345678u;
        for (std::size_t i = 0; i < n; ++i) {
            c ^= data[i];
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        ASSERT_EQ(folded, c) << n;
    }
}

TEST(Crc32Stream, InputCountsOnlyDeliveredBytes) {
    nbx_test::MemoryFile source(std::vector<u8>{'1', '2', '3', '4', '5', '6', '7', '8', '9'});
    // With reads capped at 4, the nine bytes arrive as 4, 4, 1 and then 0, although 16 are
    // requested each time. The checksum must follow the returned counts, not the requested ones.
    source.SetReadPiece(4);
    CRC32InputStream stream(&source);
    u8 buffer[16];
    EXPECT_EQ(stream.Read(buffer, 0), 0u);
    EXPECT_EQ(stream.state, CRC32Context::kInitialState);
    EXPECT_EQ(stream.Read(buffer, 16), 4u);
    EXPECT_EQ(stream.GetValue(), CRC32Context::Calculate("1234", 4));
    EXPECT_EQ(stream.Read(buffer, 16), 4u);
    EXPECT_EQ(stream.Read(buffer, 16), 1u);
    EXPECT_EQ(stream.Read(buffer, 16), 0u);
    EXPECT_EQ(stream.GetValue(), 0xCBF43926u);

    CRC32InputStream unconnected;
    EXPECT_EQ(unconnected.Read(buffer, 4), 0u);
}

TEST(Crc32Stream, OutputCountsOnlyAcceptedBytes) {
    nbx_test::MemoryFile sink;
    sink.SetWriteLimit(5);
    CRC32OutputStream stream(&sink);
    EXPECT_EQ(stream.Write("123", 0), 0u);
    EXPECT_EQ(stream.state, CRC32Context::kInitialState);
    // The sink takes five of the nine bytes, so only "12345" may enter the checksum. The next
    // write is refused entirely and must leave the value as it was.
    EXPECT_EQ(stream.Write("123456789", 9), 5u);
    EXPECT_EQ(stream.GetValue(), CRC32Context::Calculate("12345", 5));
    EXPECT_EQ(stream.Write("6789", 4), 0u);
    EXPECT_EQ(stream.GetValue(), CRC32Context::Calculate("12345", 5));

    CRC32OutputStream unconnected;
    EXPECT_EQ(unconnected.Write("1", 1), 0u);
}

TEST(Crc32Stream, ClassRecordsReachTheContextPart) {
    CRC32InputStream in;
    CRC32OutputStream out;
    EXPECT_STREQ(in.GetClassName(), "ZerovaCL::CRC32InputStream");
    EXPECT_STREQ(out.GetClassName(), "ZerovaCL::CRC32OutputStream");
    for (NBXObject* object : {static_cast<NBXObject*>(&in), static_cast<NBXObject*>(&out)}) {
        EXPECT_TRUE(object->IsKindOf(&NBXObject::classInfo));
        EXPECT_TRUE(object->IsKindOf(&CRC32Context::classInfo));
    }
    EXPECT_TRUE(in.IsKindOf(&SSystem::SInputStream::classInfo));
    EXPECT_FALSE(in.IsKindOf(&SSystem::SOutputStream::classInfo));
    EXPECT_TRUE(out.IsKindOf(&SSystem::SOutputStream::classInfo));
    // The context is one of several bases, so its address inside the stream may differ from the
    // stream's own. Comparing with static_cast proves that the cast by class record applies the
    // same pointer adjustment.
    EXPECT_EQ(in.DynamicCast(&CRC32Context::classInfo), static_cast<CRC32Context*>(&in));
    EXPECT_EQ(out.DynamicCast(&CRC32Context::classInfo), static_cast<CRC32Context*>(&out));
    EXPECT_EQ(nbxCast<SSystem::SInputStream>(&in), static_cast<SSystem::SInputStream*>(&in));
    EXPECT_EQ(in.DynamicCast(&SSystem::SOutputStream::classInfo), nullptr);
}

}  // namespace
