// Conversions of the strings through the ANSI code page. The same program
// runs under code page 1252, under 932 (NBX_EXPECT_CODEPAGE=932) and, on
// Linux, under UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "base/platform/platform.h"
#include "base/string/string.h"
#include "testing/platform_facts.h"

namespace {

std::u16string Text(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}
std::string Text(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}

class StringCodePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        codePage_ = nbx::platform::AnsiCodePage();
        // A run under another code page than the one asked for would test
        // nothing of what it claims.
        ASSERT_EQ(codePage_, nbx_test::ExpectedCodePage());
    }
    u32 codePage_ = 0;
};

struct Sample {
    const char* narrow;
    const char16_t* wide;
};

// One character outside ASCII in the running code page.
Sample NativeSample(u32 codePage) {
    switch (codePage) {
        case 932:
            return {"\x82\xA0", u"\u3042"};  // HIRAGANA A
        case 1252:
            return {"\xE9", u"\u00E9"};  // e acute
        default:
            return {"\xC3\xA9", u"\u00E9"};  // UTF-8
    }
}

TEST_F(StringCodePageTest, NarrowTextWidensThroughTheCodePage) {
    const Sample sample = NativeSample(codePage_);
    const std::string narrow = std::string("x") + sample.narrow + "y";
    EWideString wide(narrow.c_str());
    EXPECT_EQ(Text(wide), u"x" + std::u16string(sample.wide) + u"y");
    EXPECT_EQ(wide.GetCapacity(), 3u + 1 + 1);  // three units

    EWideString assigned;
    assigned.Assign(narrow.c_str());
    EXPECT_EQ(Text(assigned), Text(wide));
    // A byte length converts only that part.
    EXPECT_EQ(Text(EWideString(narrow.c_str(), 1)), u"x");
}

TEST_F(StringCodePageTest, WideTextNarrowsThroughTheCodePage) {
    const Sample sample = NativeSample(codePage_);
    const std::u16string wide = std::u16string(u"[") + sample.wide + u"]";
    EString narrow(wide.c_str());
    EXPECT_EQ(Text(narrow), std::string("[") + sample.narrow + "]");
    const std::size_t length = narrow.GetLength();
    EXPECT_EQ(narrow.GetCapacity(), length + length / 2 + 1);

    EString assigned;
    assigned.Assign(wide.c_str(), 2);  // "[" and the character
    EXPECT_EQ(Text(assigned), std::string("[") + sample.narrow);
}

TEST_F(StringCodePageTest, UnmappableCharactersBecomeTheDefaultCharacter) {
    if (codePage_ != 1252)
        GTEST_SKIP() << "only code page 1252 lacks hiragana";
    EXPECT_EQ(Text(EString(u"a\u3042b")), "a?b");
}

TEST_F(StringCodePageTest, DirectoryPartSkipsDoubleByteCharacters) {
    // In code page 932 the second byte of U+8868 (0x95 0x5C) is a backslash.
    const EString path(
        "ab\\\x95\x5C"
        "c");
    const EString leadAtEnd("a\\\x95");
    if (codePage_ == 932) {
        EXPECT_EQ(Text(path.GetDirectoryPart()), "ab\\");
        // A lead byte with nothing after it stands alone.
        EXPECT_EQ(Text(leadAtEnd.GetDirectoryPart()), "a\\");
        EXPECT_EQ(Text(EWideString(path.GetText())), u"ab\\\u8868c");
    } else {
        EXPECT_EQ(Text(path.GetDirectoryPart()), "ab\\\x95\\");
        EXPECT_EQ(Text(leadAtEnd.GetDirectoryPart()), "a\\");
    }
}

TEST_F(StringCodePageTest, NumbersWidenTheSameInEveryCodePage) {
    EXPECT_EQ(Text(EWideString(0x00C0FFEEu, EWideString::Hexadecimal)), u"00C0FFEE");
    EXPECT_EQ(Text(EWideString(-0.125)), u"-0.125");
}

}  // namespace
