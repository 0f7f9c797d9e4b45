#include "runtime/string/text_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SArray;
using SSystem::SString;
using Bytes = std::vector<unsigned char>;

std::u16string TextEncodingText(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

Bytes ToVector(const SArray<unsigned char>& a) {
    return Bytes(a.GetData(), a.GetData() + a.GetLength());
}

// ---- names ----

TEST(EncodingName, LooksUpTheFiveNamesWithoutCaseAndNothingElse) {
    const struct {
        const char16_t* name;
        int code;
    } cases[] = {
        {u"shift_jis", 0},
        {u"Shift_JIS", 0},
        {u"SHIFT_jis", 0},
        {u"utf-8", 1},
        {u"UTF-8", 1},
        {u"iso-2022-jp", 2},
        {u"ISO-2022-JP", 2},
        {u"euc-jp", 3},
        {u"EUC-jp", 3},
        {u"utf-16", 4},
        {u"Utf-16", 4},
        // Unknown names give -1, unlike the base library's lookup.
        {u"utf8", -1},
        {u"utf-", -1},
        {u"utf-8x", -1},
        {u"utf-16le", -1},
        {u"", -1},
        {u"latin1", -1},
        {u"sjis", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SSystem::GetEncodingCode(c.name), c.code) << std::string(c.name, c.name + 3);
    EXPECT_EQ(SSystem::GetEncodingCode(nullptr), -1);
}

// ---- detection ----

TEST(EncodingDetect, FollowsTheCandidateRules) {
    const struct {
        Bytes bytes;
        int code;
    } cases[] = {
        {{'h', 'e', 'l', 'l', 'o'}, 1},                        // plain ASCII
        {{}, 1},                                               // nothing rules anything out
        {{'a', 0x1B, '$', 'B', '$', '"', 0x1B, '(', 'B'}, 2},  // ESC $ B
        {{'a', 0x1B, '$'}, 1},                                 // ESC $ without B
        {{0xFF, 0xFE}, 4},                                     // UTF-16 mark
        {{0xFF, 0xFE, 0x41, 0x00}, 4},
        {{0xA4, 0xA2, 0x41}, 3},        // hiragana A in EUC-JP, then A
        {{0x82, 0xA0, 0x41}, 0},        // hiragana A in Shift_JIS, then A
        {{0xA4, 0xA2, 0xA4, 0xA4}, 1},  // all three multi-byte candidates remain
        {{0xE3, 0x81, 0x82, 0x0A}, 1},  // UTF-8 hiragana A, then a line feed
        {{0xF0, 0x41}, -1},             // lead F0: Shift_JIS, EUC-JP and then UTF-8 ruled out
        {{0x82, 0x20}, -1},             // a trail below 0x40 and a missing continuation byte
        {{0xC3, 0xA9, 0x20}, 1},        // fits all three: UTF-8 first
        {{0x1B, '$', 'B', 0x80}, 0},    // a high byte rules ISO-2022-JP out again
    };
    static const unsigned char kNothing[1] = {0};
    for (const auto& c : cases) {
        // An empty vector has no data pointer; null bytes mean something else.
        const unsigned char* bytes = c.bytes.empty() ? kNothing : c.bytes.data();
        EXPECT_EQ(SSystem::DetectEncoding(bytes, static_cast<int>(c.bytes.size())), c.code)
            << ::testing::PrintToString(c.bytes);
    }
}

TEST(EncodingDetect, MeasuresUpToTheFirstZeroAndRejectsNull) {
    const unsigned char euc[] = {0xA4, 0xA2, 0x41, 0x00, 0x82, 0xA0};
    EXPECT_EQ(SSystem::DetectEncoding(euc, -1), 3);
    // With the length the bytes after the zero count.
    EXPECT_NE(SSystem::DetectEncoding(euc, 6), 3);
    EXPECT_EQ(SSystem::DetectEncoding(nullptr, 4), -1);
    EXPECT_EQ(SSystem::DetectEncoding(nullptr, -1), -1);
    // One byte FF is not a mark.
    const unsigned char ff[] = {0xFF, 0xFE};
    EXPECT_NE(SSystem::DetectEncoding(ff, 1), 4);
}

// ---- text to bytes and back ----

TEST(EncodingText, EncodesEachEncoding) {
    const struct {
        int encoding;
        const char16_t* text;
        Bytes bytes;
    } cases[] = {
        {4, u"AB", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}},
        {4, u"", {0xFF, 0xFE}},
        {4, u"\u3042", {0xFF, 0xFE, 0x42, 0x30}},
        {1, u"A\u3042", {0x41, 0xE3, 0x81, 0x82}},
        {7, u"A\u3042", {0x41, 0xE3, 0x81, 0x82}},  // unknown codes mean UTF-8
        {-1, u"A\u3042", {0x41, 0xE3, 0x81, 0x82}},
        {0, u"A\u3042", {0x41, 0x82, 0xA0}},
        {0, u"\uFF71", {0xB1}},  // half-width katakana: one byte
        {3, u"A\u3042", {0x41, 0xA4, 0xA2}},
        {3, u"\uFF71", {0x8E, 0xB1}},
        {2,
         u"A\u3042\u3044 B",
         {0x41, 0x1B, '$', 'B', 0x24, 0x22, 0x24, 0x24, 0x1B, '(', 'B', ' ', 'B'}},
        {2, u"\uFF71", {0xB1}},
        // A run of pairs ends at a single-byte character, which is then
        // written on its own.
        {2,
         u"\u3042\uFF71\u3042",
         {0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'B', 0xB1, 0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(',
          'B'}},
        // Characters without a mapping become '?'.
        {0, u"\u0E01", {'?'}},
        {2, u"a\u0E01", {'a', '?'}},
        {3, u"\u0E01", {'?'}},
    };
    for (const auto& c : cases) {
        SArray<unsigned char> out;
        const int n = SSystem::EncodeText(out, c.encoding, c.text, -1);
        EXPECT_EQ(ToVector(out), c.bytes) << "encoding " << c.encoding;
        EXPECT_EQ(n, static_cast<int>(c.bytes.size()));
    }
}

TEST(EncodingText, EncodingReplacesTheOutputAndTakesTheLength) {
    SArray<unsigned char> out;
    EXPECT_GE(out.Add(0x99), 0);
    EXPECT_GE(out.Add(0x98), 0);
    EXPECT_EQ(SSystem::EncodeText(out, 1, u"abc", 2), 2);
    EXPECT_EQ(ToVector(out), (Bytes{'a', 'b'}));
    // A length reaches past a zero unit.
    const char16_t withZero[] = {u'a', 0, u'b'};
    EXPECT_EQ(SSystem::EncodeText(out, 4, withZero, 3), 8);
    EXPECT_EQ(ToVector(out), (Bytes{0xFF, 0xFE, 'a', 0, 0, 0, 'b', 0}));
    EXPECT_EQ(SSystem::EncodeText(out, 1, nullptr, 5), 0);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(EncodingText, DecodesEachEncoding) {
    const struct {
        int encoding;
        Bytes bytes;
        std::u16string text;
    } cases[] = {
        {4, {0xFF, 0xFE, 0x41, 0x00}, u"A"},
        {4, {0x41, 0x00}, u"A"},
        {4, {0x41, 0x00, 0x42}, u"A"},                   // an odd last byte is dropped
        {4, {0xFE, 0xFF, 0x00, 0x41}, u"\uFFFE\u4100"},  // no big-endian mark
        {4, {0xFF, 0xFE, 0xFF, 0xFE}, u"\uFEFF"},        // only the first mark goes
        {2, {0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'B', 0x41}, u"\u3042A"},
        {2, {0x1B, '$', 'B', 0x24, 0x22, 0x1B, '(', 'J', 0x41}, u"\u3042A"},
        {2, {0x1B, '$', '@', 0x24, 0x22}, u"\u3042"},
        {2, {0x1B, '$', 'B', 0x00, 0x41}, u"A"},  // a pair below 0x80 is that character
        {2, {0x1B, 'x', 'A'}, u"\x1BxA"},         // an unknown escape is data
        {0, {0x82, 0xA0, 0x41}, u"\u3042A"},
        {0, {0xB1}, u"\uFF71"},
        {3, {0xA4, 0xA2, 0x41}, u"\u3042A"},
        {3, {0x8E, 0xB1}, u"\uFF71"},
        {1, {0xEF, 0xBB, 0xBF, 0x41}, u"\uFEFFA"},  // a UTF-8 mark stays
        {1, {0xE3, 0x81, 0x82}, u"\u3042"},
        {9, {0xE3, 0x81, 0x82}, u"\u3042"},
    };
    for (const auto& c : cases) {
        SString out(u"old text");
        const int n =
            SSystem::DecodeText(out, c.encoding, c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(TextEncodingText(out), c.text)
            << "encoding " << c.encoding << " " << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
    }
}

TEST(EncodingText, DecodingMeasuresUpToAZeroByteAndTakesNullAsEmpty) {
    const unsigned char bytes[] = {'A', 'B', 0, 'C'};
    SString out;
    EXPECT_EQ(SSystem::DecodeText(out, 1, bytes, -1), 2);
    EXPECT_EQ(TextEncodingText(out), u"AB");
    EXPECT_EQ(SSystem::DecodeText(out, 1, bytes, 4), 4);
    EXPECT_EQ(TextEncodingText(out), std::u16string(u"AB\0C", 4));
    EXPECT_EQ(SSystem::DecodeText(out, 1, nullptr, 4), 0);
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(EncodingText, EveryEncodingRoundTripsMappedText) {
    const std::u16string text = u"Aあ漢字ｱ、テスト\r\n~x";
    for (int encoding = 0; encoding <= 4; ++encoding) {
        SArray<unsigned char> bytes;
        const int n = SSystem::EncodeText(bytes, encoding, text.c_str(), -1);
        ASSERT_GT(n, 0);
        SString back;
        EXPECT_GT(SSystem::DecodeText(back, encoding, bytes.GetData(), n), 0);
        EXPECT_EQ(TextEncodingText(back), text) << "encoding " << encoding;
    }
}

TEST(EncodingText, FailedAllocationsLeaveEmptyResults) {
    nbx_test::CountingAllocatorHooks hooks;
    {
        SArray<unsigned char> bytes;
        hooks.FailNext(1);
        EXPECT_EQ(SSystem::EncodeText(bytes, 1, u"abc", -1), 0);
        EXPECT_EQ(bytes.GetLength(), 0u);
        SString text(u"old");
        hooks.FailNext(1);
        const unsigned char abcd[] = {'a', 'b', 'c', 'd', 'e'};
        EXPECT_EQ(SSystem::DecodeText(text, 1, abcd, 5), 0);
        EXPECT_EQ(text.GetLength(), 0u);
    }
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
}

// ---- escapes ----

TEST(EncodingEscape, EscapesControlCharactersOnly) {
    const struct {
        std::u16string text;
        std::u16string escaped;
    } cases[] = {
        {u"\t\x01", u"\\t\\x01"},
        {u"\a\b\t\n\v\f\r", u"\\a\\b\\t\\n\\v\\f\\r"},
        {u"\x1F\x0E\x06", u"\\x1F\\x0E\\x06"},
        {std::u16string(u"a\0b", 3), u"a\\0b"},
        {u"\\\"'\x7F\u3042 ", u"\\\"'\x7F\u3042 "},  // backslashes and quotes stay
        {u"", u""},
    };
    for (const auto& c : cases) {
        SString out(u"old");
        SSystem::EscapeText(out, c.text.c_str(), static_cast<int>(c.text.size()));
        EXPECT_EQ(TextEncodingText(out), c.escaped);
    }
    SString out;
    SSystem::EscapeText(out, u"x\ny");  // up to the terminator
    EXPECT_EQ(TextEncodingText(out), u"x\\ny");
}

TEST(EncodingEscape, UnescapesAndReportsUnknownEscapes) {
    const struct {
        const char16_t* text;
        std::u16string plain;
        NBXError result;
    } cases[] = {
        {u"\\101\\x42\\q", u"AB\\q", NBX_INVALID_PARAMETER},
        {u"\\a\\b\\t\\n\\v\\f\\r", u"\a\b\t\n\v\f\r", NBX_SUCCESS},
        {u"\\?\\\\\\\"\\'", u"?\\\"'", NBX_SUCCESS},
        {u"\\x", std::u16string(1, u'\0'), NBX_SUCCESS},  // no digit: U+0000
        {u"\\x41g", u"Ag", NBX_SUCCESS},
        {u"\\X3042", u"\u3042", NBX_SUCCESS},
        {u"\\1234567", u"\x3977", NBX_SUCCESS},  // octal without limit, cut to 16 bits
        {u"\\xFFFFF", u"\xFFFF", NBX_SUCCESS},
        {u"\\18",
         u"\x01"
         u"8",
         NBX_SUCCESS},  // 8 is no octal digit
        {u"abc\\", u"abc\\", NBX_INVALID_PARAMETER},
        {u"\\N", u"\\N", NBX_INVALID_PARAMETER},
        {u"plain", u"plain", NBX_SUCCESS},
    };
    for (const auto& c : cases) {
        SString out(u"old");
        EXPECT_EQ(SSystem::UnescapeText(out, c.text), c.result) << std::u16string(c.text).size();
        EXPECT_EQ(TextEncodingText(out), c.plain);
    }
}

TEST(EncodingEscape, EscapingRoundTripsEveryControlCharacter) {
    std::u16string all;
    for (char16_t c = 1; c < 0x40; ++c)
        all.push_back(c);
    SString escaped, back;
    SSystem::EscapeText(escaped, all.c_str());
    EXPECT_EQ(SSystem::UnescapeText(back, escaped.GetText()), NBX_SUCCESS);
    EXPECT_EQ(TextEncodingText(back), all);
}

TEST(EncodingEscape, WorksInPlace) {
    SString s(u"a\tb");
    SSystem::EscapeText(s, s.GetText());
    EXPECT_EQ(TextEncodingText(s), u"a\\tb");
    EXPECT_EQ(SSystem::UnescapeText(s, s.GetText()), NBX_SUCCESS);
    EXPECT_EQ(TextEncodingText(s), u"a\tb");
}

}  // namespace
