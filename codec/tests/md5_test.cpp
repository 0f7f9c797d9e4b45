/*
 * Checks the MD5 context against known digests, feeding each message whole and in pieces of
 * several sizes. A digest takes Update calls, then Finish, which adds the padding, then GetDigest
 * and the conversion to hexadecimal text. Other tests look at the state between these calls: the
 * byte count, the partly filled block and the first state word, which live on until Reset.
 */
#include "codec/checksum/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/tests/crypt_test_files.h"

namespace {

using ZerovaCL::MD5Context;

// Each unit is cut to one char, which is right for ASCII such as hexadecimal digits; other
// characters would be damaged.
std::string Utf8(const SSystem::SString& s) {
    std::string out;
    for (int i = 0; i < static_cast<int>(s.GetLength()); ++i)
        out += static_cast<char>(s.GetAt(i));
    return out;
}

// With piece 0 the data goes in by one Update, otherwise in steps of `piece` with a shorter last
// one: 65 bytes by 7 are nine steps and one of 2. An empty message in pieces makes no Update call
// at all, so Finish has to work without one.
std::string DigestText(const void* data, std::size_t n, u32 piece = 0) {
    MD5Context context;
    const u8* p = static_cast<const u8*>(data);
    if (piece == 0) {
        context.Update(p, static_cast<u32>(n));
    } else {
        for (std::size_t at = 0; at < n; at += piece)
            context.Update(p + at, static_cast<u32>(std::min<std::size_t>(piece, n - at)));
    }
    context.Finish();
    u8 digest[16];
    context.GetDigest(digest);
    SSystem::SString text;
    EXPECT_NE(MD5Context::ToHexText(digest, text), nullptr);
    return Utf8(text);
}

struct Vector {
    std::string input;
    const char* digest;
};

// RFC 1321, appendix A.5, and the ends of the padding: 55 bytes still fit
// the length in the last block, 56 and 63 need a second one.
const Vector kVectors[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {[] {
         // Eight times ten digits, 80 bytes: a full block and 16 bytes more.
         std::string eightTimes;
         for (int i = 0; i < 8; ++i)
             eightTimes += "1234567890";
         return eightTimes;
     }(),
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
    {std::string(55, 'a'), "EF1772B6DFF9A122358552954AD0DF65"},
    {std::string(56, 'a'), "3B0C8AC703F828B04C6C197006D17218"},
    {std::string(63, 'a'), "B06521F39153D618550606BE297466D5"},
    {std::string(64, 'a'), "014842D480B571495A4A0363793F7367"},
    {std::string(65, 'a'), "C743A45E0D2E6A95CB859ADAE0248435"},
    {std::string(119, 'a'), "8A7BD0732ED6A28CE75F6DABC90E1613"},
    {std::string(120, 'a'), "5F61C0CCAD4CAC44C75FF505E1F1E537"},
    {std::string(128, 'a'), "E510683B3F5FFE4093D021808BC6FF70"},
};

TEST(Md5, KnownDigestsWholeAndInPieces) {
    for (const Vector& v : kVectors) {
        // 55 and 56 leave a partial block that later pieces must fill across its end; 64 hands
        // over whole blocks.
        for (u32 piece : {0u, 1u, 7u, 55u, 56u, 64u}) {
            EXPECT_EQ(DigestText(v.input.data(), v.input.size(), piece), v.digest)
                << v.input.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Md5, CountsEveryByteAndKeepsThePartialBlock) {
    MD5Context context;
    const std::vector<u8> data = crypt_test::PatternBytes(200, 1);
    context.Update(data.data(), 70);
    // 70 bytes are one block of 64, digested at once, and 6 waiting at the start of the buffer.
    // The next 58 fill it exactly, and the count returns to 0 instead of staying at 64.
    EXPECT_EQ(context.totalCount, 70u);
    EXPECT_EQ(context.blockCount, 6u);
    EXPECT_EQ(std::memcmp(context.block, data.data() + 64, 6), 0);
    context.Update(data.data() + 70, 58);
    EXPECT_EQ(context.totalCount, 128u);
    EXPECT_EQ(context.blockCount, 0u);
}

TEST(Md5, TransformOfThePaddedEmptyMessage) {
    MD5Context context;
    // The padding of an empty message is 0x80, zeros and a 64-bit length of 0, so this one block
    // gives the full digest without Finish.
    u8 block[64] = {0x80};
    context.Transform(block);
    u8 digest[16];
    context.GetDigest(digest);
    SSystem::SString text;
    MD5Context::ToHexText(digest, text);
    EXPECT_EQ(Utf8(text), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, HexTextIsUpperCaseAndExactlyThirtyTwoUnits) {
    u8 digest[16];
    // Steps of 0x11 from 0x0A give each byte two different digits. The last is 15 * 17 + 10 = 265,
    // cut to 0x09, which also tests the leading zero.
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<u8>(i * 17 + 0x0A);
    // The longer old text has to be shortened to 32 units and ended with a zero.
    SSystem::SString text(u"a much longer text than the digest needs, left from before");
    const char16_t* buffer = MD5Context::ToHexText(digest, text);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, text.GetData());
    EXPECT_EQ(text.GetLength(), 32u);
    EXPECT_EQ(Utf8(text), "0A1B2C3D4E5F708192A3B4C5D6E7F809");
    EXPECT_EQ(text.GetData()[32], 0);
}

TEST(Md5, FinishDoesNotReset) {
    MD5Context context;
    context.Finish();
    const u32 a = context.a;
    context.Finish();  // digests the padding block again
    EXPECT_NE(context.a, a);
    context.Reset();
    context.Finish();
    EXPECT_EQ(context.a, a);
}

}  // namespace
