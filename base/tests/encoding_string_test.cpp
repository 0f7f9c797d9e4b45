/*
 * Checks the conversions between EString bytes and EWideString text, and the encoding guess made
 * on an EString. The helpers build byte strings from number lists and copy results out by length,
 * so that NUL bytes and exact sizes take part in each comparison. The tests cover both directions
 * for codes 0 to 4, empty and cut-off input, codes outside that range, and detection.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/encoding/encoding.h"
#include "base/string/string.h"

namespace {

// Takes ints because a braced list of char would reject values such as 0x82 as narrowing where
// char is signed.
std::string B(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values) {
        bytes.push_back(static_cast<char>(v));
    }
    return bytes;
}

// The explicit length keeps NUL bytes inside the string; a bare pointer would end it at the first
// one.
EString Narrow(const std::string& bytes) {
    return EString(bytes.data(), static_cast<i32>(bytes.size()));
}
std::string BytesOf(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}
std::u16string UnitsOf(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

const int kEsc = 0x1B;

TEST(EncodingStringTest, BothDirectionsInEveryEncoding) {
    // One character of each kind: ASCII, hiragana, half-width katakana and kanji. For code 2 the
    // katakana is the single byte 0xB1, so the escape run closes before it and a new one opens for
    // the kanji.
    const std::u16string text = u"a\u3042\uFF71\u4E9C\n";
    struct Case {
        int encoding;
        std::string bytes;
    } cases[] = {
        {0, B({'a', 0x82, 0xA0, 0xB1, 0x88, 0x9F, '\n'})},
        {1, B({'a', 0xE3, 0x81, 0x82, 0xEF, 0xBD, 0xB1, 0xE4, 0xBA, 0x9C, '\n'})},
        {2, B({'a', kEsc, '$', 'B', 0x24, 0x22, kEsc, '(', 'B', 0xB1, kEsc, '$', 'B', 0x30, 0x21,
               kEsc, '(', 'B', '\n'})},
        {3, B({'a', 0xA4, 0xA2, 0x8E, 0xB1, 0xB0, 0xA1, '\n'})},
        {4, B({'a', 0, 0x42, 0x30, 0x71, 0xFF, 0x9C, 0x4E, '\n', 0})},
    };
    for (const Case& c : cases) {
        EString bytes;
        EXPECT_EQ(nbxWideStringToMultiByte(bytes, EWideString(text.c_str()), c.encoding),
                  NBX_SUCCESS);
        EXPECT_EQ(BytesOf(bytes), c.bytes) << c.encoding;
        EWideString back;
        EXPECT_EQ(nbxMultiByteToWideString(back, Narrow(c.bytes), c.encoding), NBX_SUCCESS);
        EXPECT_EQ(UnitsOf(back), text) << c.encoding;
    }
}

TEST(EncodingStringTest, EmptyAndOddInput) {
    // Starts non-empty so that a length of 0 proves the old text was replaced.
    EWideString out(u"old");
    EXPECT_EQ(nbxMultiByteToWideString(out, EString(), 0), NBX_SUCCESS);
    EXPECT_EQ(out.GetLength(), 0u);
    // UTF-16: an odd last byte is dropped.
    EXPECT_EQ(nbxMultiByteToWideString(out, Narrow(B({0x41, 0, 0x42})), 4), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(out), u"A");
    // Bytes with NULs inside are converted by their length, not their text.
    EXPECT_EQ(nbxMultiByteToWideString(out, Narrow(B({'a', 0, 0x82, 0xA0})), 0), NBX_SUCCESS);
    // The count of 3 is needed, as the literal has a NUL after its first unit.
    EXPECT_EQ(UnitsOf(out), std::u16string(u"a\0\u3042", 3));
    EString bytes("old");
    EXPECT_EQ(nbxWideStringToMultiByte(bytes, EWideString(), 1), NBX_SUCCESS);
    EXPECT_EQ(bytes.GetLength(), 0u);
    // A Shift_JIS lead byte at the end of the string yields "?".
    EXPECT_EQ(nbxMultiByteToWideString(out, Narrow(B({'a', 0x82})), 0), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(out), u"a?");
}

TEST(EncodingStringTest, UnknownEncodingLeavesTheOutputAlone) {
    for (int code : {-1, 5, 100}) {
        EWideString wide(u"keep");
        NBXError error = nbxMultiByteToWideString(wide, EString("x"), code);
        // Must hold before the cast below, which reads the error value as a pointer to text.
        ASSERT_TRUE(nbxErrorIsText(error));
        EXPECT_STREQ(reinterpret_cast<const char*>(error),
                     "不正な文字エンコーディングが指定されました。");
        EXPECT_EQ(UnitsOf(wide), u"keep");
        EString narrow("keep");
        error = nbxWideStringToMultiByte(narrow, EWideString(u"x"), code);
        EXPECT_EQ(error, nbxErrorFromText(NBX_ENCODING_ERROR_TEXT));
        EXPECT_EQ(BytesOf(narrow), "keep");
    }
}

TEST(EncodingStringTest, DetectEncodingOfTheStringsBytes) {
    EXPECT_EQ(EString().DetectEncoding(), 0);
    EXPECT_EQ(EString("plain").DetectEncoding(), 0);
    EXPECT_EQ(Narrow(B({kEsc, '$', 'B', 0x24, 0x22, kEsc, '(', 'B'})).DetectEncoding(), 2);
    EXPECT_EQ(Narrow(B({0xE3, 0x81, 0x82, ' '})).DetectEncoding(), 1);
    // Without the blank, 0xE3 0x81 can be a Shift_JIS pair and 0x82 the lead of a cut-off one, so
    // the guess is 0 instead of 1.
    EXPECT_EQ(Narrow(B({0xE3, 0x81, 0x82})).DetectEncoding(), 0);
    EXPECT_EQ(Narrow(B({0xA4, 0xA2, 0x41})).DetectEncoding(), 3);
    EXPECT_EQ(Narrow(B({0x80, ' '})).DetectEncoding(), -1);
    // The string's length counts, NULs included: the bytes after the NUL
    // decide.
    EXPECT_EQ(Narrow(B({'a', 0, 0xA4, 0xA2, 0x41})).DetectEncoding(), 3);
}

}  // namespace
