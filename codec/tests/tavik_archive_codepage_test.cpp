// Names of the older archive class under the ANSI code page in force (the
// Windows tests run this under code pages 1252 and 932): only ASCII letters
// fold their case, double-byte characters match exactly, names are stored as
// UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/archive/tavik_archive.h"
#include "codec/tests/tavik_archive_helpers.h"

namespace tavik_archive_codepage_test {
namespace {

using namespace tavik_test;
using A = TAVIKArchive;

// The ANSI spelling of a name, or empty when the code page cannot spell it.
std::string Ansi(const char16_t* text) {
    const EString ansi(text);
    const EWideString back(ansi.GetText());
    if (!(back == text))
        return {};
    return ansi.GetText();
}

Bytes OneArchive(const std::vector<std::string>& names) {
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < names.size(); ++i)
        nodes.push_back(Node::File(names[i], A::kEncodeStored, {static_cast<u8>(i + 1)}));
    return WriteArchive(nodes);
}

TEST(TAVIKArchiveCodePageTest, AsciiLettersFoldTheirCaseAndNothingElseDoes) {
    const std::string lower = Ansi(u"caf\u00E9");
    const std::string upper = Ansi(u"CAF\u00C9");
    const std::string mixed = Ansi(u"CAF\u00E9");
    std::vector<std::string> names = {"Readme.TXT"};
    if (!lower.empty() && !upper.empty())
        names.push_back(lower);
    const Bytes bytes = OneArchive(names);
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ReadEntry(archive, "readme.txt", nullptr, 1).data, Bytes{1});
    EXPECT_EQ(ReadEntry(archive, "README.TXT", nullptr, 0).data, Bytes{1});
    if (names.size() > 1) {
        EXPECT_EQ(ReadEntry(archive, lower.c_str(), nullptr, 1).data, Bytes{2});
        EXPECT_EQ(ReadEntry(archive, mixed.c_str(), nullptr, 1).data, Bytes{2});
        EXPECT_NE(archive.OpenEntry(upper.c_str(), nullptr, 1), NBX_SUCCESS);
    }
}

TEST(TAVIKArchiveCodePageTest, DoubleByteCharactersMatchExactly) {
    // In Shift_JIS "ア" is 83 41 and "ヂ" is 83 61: their second bytes look
    // like "A" and "a". They are different names.
    const std::string a = Ansi(u"\u30A2");
    const std::string di = Ansi(u"\u30C2");
    if (a.empty() || di.empty())
        GTEST_SKIP() << "the ANSI code page cannot spell the names";
    EXPECT_NE(A::CompareNames(a.c_str(), di.c_str()), 0);
    EXPECT_GT(A::CompareNames(a.c_str(), di.c_str()) * A::CompareNames(di.c_str(), a.c_str()) * -1,
              0);
    const Bytes bytes = OneArchive({a, di});
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ListNames(archive).size(), 2u);
    EXPECT_EQ(ReadEntry(archive, a.c_str(), nullptr, 1).data, Bytes{1});
    EXPECT_EQ(ReadEntry(archive, di.c_str(), nullptr, 1).data, Bytes{2});
}

TEST(TAVIKArchiveCodePageTest, NamesAreStoredAsUTF8AndReadBackInTheCodePage) {
    const std::string fox = Ansi(u"\u72D0\u306E\u7A93.txt");  // 狐の窓.txt
    if (fox.empty())
        GTEST_SKIP() << "the ANSI code page cannot spell the name";
    const Bytes bytes = OneArchive({fox});
    const std::string utf8 = "\xE7\x8B\x90\xE3\x81\xAE\xE7\xAA\x93.txt";
    // The root list's one entry: its name bytes as stored.
    const std::size_t nameAt = 64 + 16 + 4 + 36;
    ASSERT_EQ(GetU32(bytes, nameAt), utf8.size() + 1);
    EXPECT_EQ(std::string(bytes.begin() + nameAt + 4, bytes.begin() + nameAt + 4 + utf8.size()),
              utf8);
    EXPECT_EQ(GetU32(bytes, 64 + 16 + 4 + 8) & A::kAttributeUTF8Name, A::kAttributeUTF8Name);
    auto file = MemoryFileWith(bytes);
    A archive;
    ASSERT_EQ(archive.Open(file.get(), nullptr), NBX_SUCCESS);
    EXPECT_EQ(ListNames(archive), std::vector<std::string>{fox});
    EXPECT_EQ(ReadEntry(archive, fox.c_str(), nullptr, 1).data, Bytes{1});
}

TEST(TAVIKArchiveCodePageTest, TheNameOrderIsConsistentBothWaysRound) {
    // A name that is a prefix of another: the shorter one sorts first, also
    // when the longer one goes on with a byte above 0x7F.
    const char* pairs[][2] = {{"ab", "ab\xE9"}, {"ab", "abc"}, {"bz", "B_"}, {"", "a"}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(std::string(pair[0]) + " / " + pair[1]);
        EXPECT_LT(A::CompareNames(pair[0], pair[1]), 0);
        EXPECT_GT(A::CompareNames(pair[1], pair[0]), 0);
    }
    EXPECT_EQ(A::CompareNames("MiXeD", "mixed"), 0);
}

}  // namespace
}  // namespace tavik_archive_codepage_test
