#include <gtest/gtest.h>

#include <string>

#include "base/encoding/encoding.h"
#include "base/string/string.h"

namespace {

using Units = std::u16string;

Units EscapesUnitsOf(const EWideString& s) {
    return Units(s.GetText(), s.GetLength());
}
EWideString Wide(const Units& text) {
    return EWideString(text.data(), static_cast<i32>(text.size()));
}

Units DecodeC(const Units& text) {
    EWideString s = Wide(text);
    EXPECT_EQ(s.DecodeCEscapes(), NBX_SUCCESS);
    return EscapesUnitsOf(s);
}
Units EncodeC(const Units& text) {
    EWideString s = Wide(text);
    EXPECT_EQ(s.EncodeCEscapes(), NBX_SUCCESS);
    return EscapesUnitsOf(s);
}
Units DecodeXml(const Units& text) {
    EWideString s = Wide(text);
    EXPECT_EQ(s.DecodeXMLEntities(), NBX_SUCCESS);
    return EscapesUnitsOf(s);
}

TEST(CEscapesTest, Decoding) {
    struct Case {
        Units text;
        Units decoded;
    } cases[] = {
        {u"a\\x41-\\101\\q", u"aA-Aq"},
        {u"\\n\\r\\t\\v\\b\\a\\f", u"\n\r\t\v\b\a\f"},
        {u"\\?\\\\\\\"\\'", u"?\\\"'"},
        {u"\\x4142",
         u"\u0414"
         u"2"},  // at most three hexadecimal digits
        {u"\\x4g", u"\u0004g"},
        {u"\\1234", u"S4"},  // at most three octal digits
        {u"\\18", Units(u"\u0001"
                        u"8")},
        {u"\\777", u"\u01FF"},
        {u"\\8\\X41", u"8X41"},  // not escapes: the backslash goes
        {u"end\\", u"end"},
        {u"\\x", Units(1, u'\0')},
        {u"no escapes", u"no escapes"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeC(c.text), c.decoded);
    }
}

TEST(CEscapesTest, Encoding) {
    struct Case {
        Units text;
        Units encoded;
    } cases[] = {
        {u"\u001B"
         u"F",
         u"\\x01BF"},  // a "0" first so that F is not read as a digit
        {u"\u001B"
         u"G",
         u"\\x1BG"},
        {u"\u001Bf", u"\\x01Bf"},
        {u"\u001B", u"\\x1B"},
        {Units(u"a\0b", 3), u"a\\x000b"},
        {u"\"'\\\n\r\t", u"\\\"\\'\\\\\\n\\r\\t"},
        {u"\a\u001F\u0020", u"\\x07\\x1F "},
        {u"\u3042~", u"\u3042~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeC(c.text), c.encoded);
    }
}

TEST(CEscapesTest, EncodingThenDecodingGivesTheTextBack) {
    Units text;
    for (char16_t c = 0; c < 0x80; ++c) {
        text += c;
        text += u"0Fg";
        text += c;
        text += c;
    }
    EXPECT_EQ(DecodeC(EncodeC(text)), text);
}

TEST(CEscapesTest, BorrowedTextIsNotWrittenTo) {
    static const char16_t kText[] = u"a\\tb";
    EWideString s;
    s.Borrow(kText, 4);
    EXPECT_EQ(s.DecodeCEscapes(), NBX_SUCCESS);
    EXPECT_EQ(EscapesUnitsOf(s), u"a\tb");
    EXPECT_EQ(Units(kText), u"a\\tb");
    EWideString t;
    t.Borrow(kText, 4);
    EXPECT_EQ(t.EncodeCEscapes(), NBX_SUCCESS);
    EXPECT_EQ(EscapesUnitsOf(t), u"a\\\\tb");
    EXPECT_EQ(Units(kText), u"a\\tb");
}

TEST(XmlEntitiesTest, Decoding) {
    struct Case {
        Units text;
        Units decoded;
    } cases[] = {
        {u"&lt;&#65;&foo;&amp", u"<A&foo;&amp"},  // the last "&" has no ";"
        {u"&quot;&gt;&nbsp;&amp;amp;", u"\"> &amp;"},
        {u"& lt\t;x", u"<x"},    // the name is trimmed
        {u"&LT;", u"&LT;"},      // names are case-sensitive
        {u"&a&lt;", u"&a<"},     // the search goes on at the next "&"
        {u"&#65x;", u"A"},       // the number stops at the first non-digit
        {u"&#x41;", u"&#x41;"},  // no hexadecimal form
        {u"&#;&#", u"&#;&#"},
        {u"&#12354;", u"\u3042"},
        {u"&#128512;", u"\U0001F600"},  // beyond U+FFFF: a surrogate pair
        {u"&#1114112;&#99999999999999;", u"\uFFFD\uFFFD"},
        {u"a;b&", u"a;b&"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DecodeXml(c.text), c.decoded);
    }
}

TEST(XmlEntitiesTest, ManyAmpersandsDecodeInOnePass) {
    // Each "&" of an unknown name searches for its ";": the search must not
    // start again from every "&".
    Units text(200000, u'&');
    text += u";";
    EXPECT_EQ(DecodeXml(text), text);
}

TEST(XmlTextTest, EncodingCharacterData) {
    struct Case {
        Units text;
        int indent;
        Units encoded;
    } cases[] = {
        {u"a<b\nc", 2, u"a&lt;b&#10;\r\n\t\tc"},
        {u"a<b\nc", -1, u"a&lt;b&#10;c"},
        {u"a<b\nc", 0, u"a&lt;b&#10;\r\nc"},
        {u"x\n", 3, u"x&#10;"},  // no break after the last character
        {u"\"'&> \t", 1, u"&quot;'&amp;&gt;&#32;&#9;"},
        {Units(u"\0\u0001", 2), 2, u"&#0;&#1;"},
        {u"\u3042", 0, u"\u3042"},
        {u"", 0, u""},
    };
    for (const Case& c : cases) {
        EWideString out(u"old text");
        EXPECT_EQ(nbxEncodeXMLText(out, Wide(c.text), c.indent), NBX_SUCCESS);
        EXPECT_EQ(EscapesUnitsOf(out), c.encoded);
    }
    // The output may be the text itself.
    EWideString same(u"<\n>");
    EXPECT_EQ(nbxEncodeXMLText(same, same, 1), NBX_SUCCESS);
    EXPECT_EQ(EscapesUnitsOf(same), u"&lt;&#10;\r\n\t&gt;");
}

}  // namespace
