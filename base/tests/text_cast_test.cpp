// The byte-oriented text casts: bytes widened one for one, units above
// ASCII narrowed to '?', and UTF-8 through the base converter (a surrogate
// pair becomes one 4-byte sequence, never two 3-byte halves).
#include <gtest/gtest.h>

#include <string>

#include "base/string/text_cast.h"

namespace {

TEST(TextCast, WidenNarrowAndUTF8) {
    EXPECT_EQ(nbxWidenBytes("a\xE9z"), (std::u16string{u'a', char16_t{0xE9}, u'z'}));
    EXPECT_EQ(nbxWidenBytes(nullptr), u"");
    EXPECT_EQ(nbxNarrowToASCII(u"ab\u00E9\u3042\x7F"), "ab??\x7F");
    EXPECT_EQ(nbxNarrowToASCII(std::u16string(u"x\0y", 3)), std::string("x\0y", 3));
    struct Case {
        std::u16string text;
        std::string utf8;
    };
    const Case cases[] = {
        {u"", ""},
        {u"plain/path.so", "plain/path.so"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u3042", "\xE3\x81\x82"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nbxToUTF8(c.text.c_str()), c.utf8);
    // A length stops early; a null text is empty.
    EXPECT_EQ(nbxToUTF8(u"abc", 2), "ab");
    EXPECT_EQ(nbxToUTF8(nullptr), "");
}

}  // namespace
