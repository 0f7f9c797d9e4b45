// The shared entry-name check: what may and may not become a file name in
// an extraction folder, from UTF-8 and from the ANSI code page.
#include <gtest/gtest.h>

#include <string>

#include "base/platform/platform.h"
#include "codec/archive/archive_entry_name.h"

namespace {

using TAVIK::DecodeArchiveEntryNameAnsi;
using TAVIK::DecodeArchiveEntryNameUTF8;
using TAVIK::IsSafeArchiveEntryName;

TEST(ArchiveEntryName, DecodedNames) {
    const struct {
        std::u16string name;
        bool safe;
    } cases[] = {
        {u"readme.txt", true},
        {u"データ.pak", true},
        {u"..a", true},  // only the exact dot names are special
        {u"a..", true},
        {u"\U0001F600.bin", true},
        {std::u16string(255, u'x'), true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"a/b", false},
        {u"a\\b", false},
        {u"C:x", false},
        {u"tab\tname", false},
        {std::u16string(u"nul\0x", 5), false},
        {u"del\x7F", false},
        {std::u16string(256, u'x'), false},
        {std::u16string(1, char16_t(0xD800)) + u"a", false},  // lone high surrogate
        {u"a" + std::u16string(1, char16_t(0xDC00)), false},  // lone low surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case of " << c.name.size() << " units");
        EXPECT_EQ(IsSafeArchiveEntryName(c.name), c.safe);
    }
}

TEST(ArchiveEntryName, PortableNames) {
    const struct {
        const char16_t* name;
        bool portable;
    } cases[] = {
        {u"game.exe", true},     {u".hidden", true}, {u"console", true},   {u"LPT10", true},
        {u"CONFIG.SYS", true},   {u"name.", false},  {u"name ", false},    {u"a?b", false},
        {u"a\"b", false},        {u"CON", false},    {u"con.txt", false},  {u"PRN ", false},
        {u"aux.dat.bak", false}, {u"COM0", false},   {u"lpt9.log", false}, {u"COM\u00B9", false},
        {u"conout$.x", false},   {u"..", false},     {u"a/b", false},
    };
    for (const auto& c : cases) {
        const std::u16string name(c.name);
        EXPECT_EQ(TAVIK::IsPortableArchiveEntryName(name), c.portable)
            << std::string(name.begin(), name.end());
    }
}

TEST(ArchiveEntryName, StrictUtf8) {
    const struct {
        std::string bytes;
        const char16_t* expected;  // null: refused
    } cases[] = {
        {"plain", u"plain"},
        {"\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF", u"データ"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC3\xA9t\xC3\xA9", u"été"},
        {"\xC0\xAF", nullptr},                  // overlong '/'
        {"\xE0\x80\xAE\xE0\x80\xAE", nullptr},  // overlong ".."
        {"\xC1\x9C", nullptr},                  // overlong '\'
        {"\xED\xA0\x80", nullptr},              // an encoded surrogate
        {"\xF4\x90\x80\x80", nullptr},          // above U+10FFFF
        {"\xE3\x83", nullptr},                  // cut short
        {"\x80x", nullptr},                     // stray continuation
        {"\xFF", nullptr},
        {"a/b", nullptr},
        {"..", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes of length " << c.bytes.size());
        std::u16string out = u"stale";
        const bool ok = DecodeArchiveEntryNameUTF8(c.bytes, out);
        EXPECT_EQ(ok, c.expected != nullptr);
        EXPECT_EQ(out, c.expected ? std::u16string(c.expected) : std::u16string());
    }
}

TEST(ArchiveEntryName, AnsiFollowsTheProcessCodePage) {
    std::u16string out;
    EXPECT_TRUE(DecodeArchiveEntryNameAnsi("save01.dat", out));
    EXPECT_EQ(out, u"save01.dat");
    EXPECT_FALSE(DecodeArchiveEntryNameAnsi("..", out));
    EXPECT_FALSE(DecodeArchiveEntryNameAnsi("dir\\file", out));
    EXPECT_FALSE(DecodeArchiveEntryNameAnsi("", out));

    // 0x95 0x5C is one character in code page 932 whose second byte is the
    // backslash: the check runs on the decoded text, so it passes there and
    // fails in code pages where 0x5C stands alone.
    const std::string table = "\x95\x5C";
    switch (nbx::platform::AnsiCodePage()) {
        case 932:
            EXPECT_TRUE(DecodeArchiveEntryNameAnsi(table, out));
            EXPECT_EQ(out, u"表");
            break;
        case 1252:
            EXPECT_FALSE(DecodeArchiveEntryNameAnsi(table, out));
            EXPECT_TRUE(DecodeArchiveEntryNameAnsi("caf\xE9", out));
            EXPECT_EQ(out, u"café");
            break;
        case 65001:
            EXPECT_FALSE(DecodeArchiveEntryNameAnsi(table, out));  // not UTF-8
            EXPECT_TRUE(DecodeArchiveEntryNameAnsi("caf\xC3\xA9", out));
            EXPECT_EQ(out, u"café");
            break;
        default:
            break;
    }
}

}  // namespace
