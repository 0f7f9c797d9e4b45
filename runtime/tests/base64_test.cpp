// Base64 and hexadecimal text of bytes.
#include "runtime/string/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/string/hex.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SArray;
using SSystem::SString;
using Bytes = std::vector<unsigned char>;

// Copies by the reported length instead of up to a terminator, so a wrong length or an embedded
// U+0000 shows in the comparison.
std::u16string Text(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

Bytes ToVector(const SArray<unsigned char>& a) {
    return Bytes(a.GetData(), a.GetData() + a.GetLength());
}

Bytes BytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Reference encoder written from the bit-level rule: the bytes as one bit
// string cut into 6-bit groups, the last one filled with zero bits, then
// '=' up to a multiple of four characters.
std::u16string ReferenceBase64(const Bytes& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<int> bits;
    for (unsigned char b : bytes) {
        // Highest bit first, because the first character of a group takes the top six bits of the
        // first byte.
        for (int k = 7; k >= 0; --k)
            bits.push_back((b >> k) & 1);
    }
    std::u16string out;
    // One byte gives 8 bits and so two groups. The second has only bits 6 and 7 and takes four
    // zeros: 0xFF becomes 111111 and 110000, values 63 and 48, written "/w".
    for (std::size_t i = 0; i < bits.size(); i += 6) {
        int v = 0;
        for (std::size_t k = i; k < i + 6; ++k)
            v = v << 1 | (k < bits.size() ? bits[k] : 0);
        out.push_back(static_cast<char16_t>(alphabet[v]));
    }
    // One byte leaves two characters and gets two '=', two bytes leave three and get one. Empty
    // input stays empty, since 0 is already a multiple of four.
    while (out.size() % 4)
        out.push_back(u'=');
    return out;
}

// The randomised test below takes the reference as the truth, so the reference is first checked
// against values that do not come from either encoder.
TEST(Base64Reference, MatchesHandComputedGroups) {
    EXPECT_EQ(ReferenceBase64({0x00}), u"AA==");
    EXPECT_EQ(ReferenceBase64({0xFF, 0xFF, 0xFF}), u"////");
    EXPECT_EQ(ReferenceBase64({0x14, 0xFB, 0x9C}), u"FPuc");  // 000101 001111 101110 011100
}

TEST(Base64, RfcVectorsBothWays) {
    const struct {
        const char* bytes;
        const char16_t* text;
    } cases[] = {
        {"", u""},
        {"f", u"Zg=="},
        {"fo", u"Zm8="},
        {"foo", u"Zm9v"},
        {"foob", u"Zm9vYg=="},
        {"fooba", u"Zm9vYmE="},
        {"foobar", u"Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        const Bytes bytes = BytesOf(c.bytes);
        // The old text must be replaced, not appended to. The row with no bytes shows this best,
        // as nothing new is written there.
        SString text(u"old");
        SSystem::EncodeBase64(text, bytes.data(), static_cast<unsigned>(bytes.size()));
        EXPECT_EQ(Text(text), c.text);
        SArray<unsigned char> back;
        // Leaves a byte in the array, so a decoder that appended would fail the comparison below.
        EXPECT_GE(back.Add(0x77), 0);
        EXPECT_FALSE(SSystem::DecodeBase64(back, c.text, -1));
        EXPECT_EQ(ToVector(back), bytes);
    }
}

TEST(Base64, PadsShortGroups) {
    const unsigned char zeros[3] = {0, 0, 0};
    SString text;
    SSystem::EncodeBase64(text, zeros, 1);
    EXPECT_EQ(Text(text), u"AA==");
    SSystem::EncodeBase64(text, zeros, 2);
    EXPECT_EQ(Text(text), u"AAA=");
    SSystem::EncodeBase64(text, zeros, 3);
    EXPECT_EQ(Text(text), u"AAAA");
    SSystem::EncodeBase64(text, zeros, 0);
    EXPECT_EQ(Text(text), u"");
}

TEST(Base64, EncodesAndDecodesLikeTheReference) {
    std::mt19937 random(7);
    // Lengths 0 to 199 cover every remainder modulo 3, and so each form of padding, many times.
    // The fixed seed makes a failing length repeatable.
    for (std::size_t n = 0; n < 200; ++n) {
        Bytes bytes(n);
        for (auto& b : bytes)
            b = static_cast<unsigned char>(random());
        SString text;
        SSystem::EncodeBase64(text, bytes.data(), static_cast<unsigned>(n));
        ASSERT_EQ(Text(text), ReferenceBase64(bytes)) << n;
        SArray<unsigned char> back;
        EXPECT_FALSE(
            SSystem::DecodeBase64(back, text.GetText(), static_cast<int>(text.GetLength())));
        ASSERT_EQ(ToVector(back), bytes) << n;
    }
}

// The decoder returns true on failure and keeps the groups completed before it. For "Zm=v" the
// values are 25, 38, 0 and 47: the first 16 bits are 0x66 0x60, and the single '=' drops the third
// byte, which leaves "f`".
TEST(Base64, DecodingRules) {
    const struct {
        std::u16string text;
        std::string bytes;
        bool failed;
    } cases[] = {
        {u"Zm9v\r\nYmFy", "foobar", false},  // line breaks between groups
        {u"  Zm9v \t YmFy \n", "foobar", false},
        {u"Zm\n9v", "", true},      // a line break inside a group
        {u"AAA", "", true},         // the text ends inside a group
        {u"Zm9vYmE", "foo", true},  // bytes before the error remain
        {u"Zm9v!YmFy", "foo", true},
        {u"Zm9v\u3042", "foo", true},  // not an ASCII character
        {u"Zg==Zm9v", "f", false},     // a padded group ends the decoding
        {u"Zm8=trailing junk!", "fo", false},
        {u"Z===", "d", false},  // two or more '=' give one byte
        {u"====", std::string(1, '\0'), false},
        {u"Zm=v", "f`", false},                               // '=' anywhere counts, and reads as 0
        {std::u16string(u"Zm9v\0Zm9v", 9), "foofoo", false},  // U+0000 is a blank here
        {u"", "", false},
        {u"   ", "", false},
    };
    for (const auto& c : cases) {
        SArray<unsigned char> out;
        EXPECT_GE(out.Add(0x55), 0);
        // The length is passed explicitly because one row holds U+0000 inside its text; reading to
        // the terminator would end that row after "foo".
        EXPECT_EQ(SSystem::DecodeBase64(out, c.text.data(), static_cast<int>(c.text.size())),
                  c.failed)
            << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(ToVector(out), BytesOf(c.bytes));
    }
}

TEST(Base64, DecodingTakesTheLengthOrTheTerminator) {
    SArray<unsigned char> out;
    EXPECT_FALSE(SSystem::DecodeBase64(out, u"Zm9vYmFy", 4));
    EXPECT_EQ(ToVector(out), BytesOf("foo"));
    // The sign alone selects reading to the terminator: -7 acts as -1 does in the other tests.
    EXPECT_FALSE(SSystem::DecodeBase64(out, u"Zm9vYmFy", -7));
    EXPECT_EQ(ToVector(out), BytesOf("foobar"));
    // Null text counts as empty even with a positive length: the call succeeds and the six bytes
    // of the previous result must go.
    EXPECT_FALSE(SSystem::DecodeBase64(out, nullptr, 12));
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(Base64, FailedAllocationsGiveEmptyResults) {
    // Declared outside the inner block, so that the string and the array are destroyed before the
    // live blocks are counted.
    nbx_test::CountingAllocatorHooks hooks;
    {
        const unsigned char bytes[] = {1, 2, 3, 4};
        SString text(u"old");
        // Armed only after the string holds "old", so the failure falls on a request made by the
        // encoder and not on the setup.
        hooks.FailNext(1);
        SSystem::EncodeBase64(text, bytes, 4);
        EXPECT_EQ(text.GetLength(), 0u);
        SArray<unsigned char> out;
        hooks.FailNext(1);
        EXPECT_TRUE(SSystem::DecodeBase64(out, u"Zm9vYmFy", -1));  // not reported as valid
        EXPECT_EQ(out.GetLength(), 0u);
    }
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
}

// ---- hexadecimal ----

TEST(Hex, EncodesUpperCaseHighNibbleFirst) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x5C};
    SString text(u"old");
    // Zero means success. The three calls share one string, so each result must replace the one
    // before, down to the empty one.
    EXPECT_EQ(SSystem::EncodeHex(text, bytes, 2), 0);
    EXPECT_EQ(Text(text), u"0AFF");
    EXPECT_EQ(SSystem::EncodeHex(text, bytes, 4), 0);
    EXPECT_EQ(Text(text), u"0AFF005C");
    EXPECT_EQ(SSystem::EncodeHex(text, bytes, 0), 0);
    EXPECT_EQ(Text(text), u"");
}

TEST(Hex, DecodesPairsAndReadsBadDigitsAsZero) {
    const struct {
        std::u16string text;
        Bytes bytes;
    } cases[] =
        {
            {u"0aff", {0x0A, 0xFF}},
            {u"0AFF", {0x0A, 0xFF}},
            {u"0G1", {0x00}},  // G reads as 0; the odd last character is ignored
            {u"zz7f", {0x00, 0x7F}},
            {u"abc", {0xAB}},
            {u"", {}},
            {u"\u30421", {0x01}},
        };
    for (const auto& c : cases) {
        SArray<unsigned char> out;
        EXPECT_GE(out.Add(0x99), 0);
        // Bad digits are no error: every row returns 0. In the last row U+3042 fills the high
        // nibble as 0 and '1' the low one, which gives 0x01.
        EXPECT_EQ(SSystem::DecodeHex(out, c.text.c_str(), -1), 0);
        EXPECT_EQ(ToVector(out), c.bytes) << ::testing::PrintToString(c.bytes);
    }
    SArray<unsigned char> out;
    // The length counts characters, not bytes, so 2 takes just the first pair.
    SSystem::DecodeHex(out, u"1234", 2);
    EXPECT_EQ(ToVector(out), (Bytes{0x12}));
    SSystem::DecodeHex(out, nullptr, 8);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(Hex, RoundTripsEveryByte) {
    Bytes all(256);
    // An int counter, since an unsigned char would wrap from 255 to 0 and the loop would not end.
    // All 256 values put each nibble in both positions.
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<unsigned char>(i);
    SString text;
    SSystem::EncodeHex(text, all.data(), 256);
    SArray<unsigned char> back;
    SSystem::DecodeHex(back, text.GetText(), static_cast<int>(text.GetLength()));
    EXPECT_EQ(ToVector(back), all);
}

}  // namespace
