// The file-name wildcard matcher: one forward scan per '*', no backtracking.
#include <gtest/gtest.h>

#include "runtime/file/file.h"

namespace {

using SSystem::MatchFileName;

struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool expected;
};

TEST(MatchFileName, Table) {
    const Case cases[] = {
        // "*.*" matches every name, with or without a dot.
        {u"*.*", u"readme", true},
        {u"*.*", u"a.b.c", true},
        {u"*.*", u"", true},
        {u"*", u"anything.at.all", true},
        {u"*", u"", true},
        // Letters compare without case, except in the scan after '*'.
        {u"*.txt", u"A.TXT", true},
        {u"*.txt", u"b.txt", true},
        {u"*.TXT", u"b.txt", true},
        {u"*T.txt", u"at.txt", false},
        {u"*t.txt", u"at.txt", true},
        {u"*.txt", u"b.txt.bak", false},
        {u"*.txt", u"btxt", false},
        // No backtracking: the scan stops at the first candidate.
        {u"*a", u"aba", false},
        {u"*b.c", u"ab.b.c", false},
        {u"*.c", u"a.b.c", false},
        {u"*.b*", u"a.b.c", true},
        // ".*" at the end also matches a name that has ended.
        {u"abc.*", u"abc", true},
        {u"abc.*", u"abc.def", true},
        {u"abc.*", u"abcd", false},
        {u"*x.*", u"ax", true},
        // '?' matches one character, or none when what follows matches here.
        {u"a?c", u"abc", true},
        {u"a?c", u"ac", true},
        {u"a?c", u"abbc", false},
        {u"?", u"x", true},
        {u"?", u"", true},
        {u"a?", u"a", true},
        {u"a?", u"ab", true},
        {u"a?", u"abc", false},
        // '?' at the end of the name never steps beyond it.
        {u"a?c", u"a", false},
        {u"??x", u"x", false},  // the first ? takes the x
        {u"a??", u"a", true},
        // Plain names.
        {u"abc", u"ABC", true},
        {u"abc", u"abd", false},
        {u"abc", u"ab", false},
        {u"ab", u"abc", false},
        {u"", u"", true},
        {u"", u"a", false},
        // Non-ASCII letters have no case folding.
        {u"\u00e9*", u"\u00c9t\u00e9", false},
        {u"\u3042*.dat", u"\u3042\u3044.DAT", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchFileName(c.pattern, c.name), c.expected)
            << "pattern " << testing::PrintToString(std::u16string(c.pattern)) << " name "
            << testing::PrintToString(std::u16string(c.name));
    }
}

TEST(MatchFileName, NullTextsAreEmpty) {
    EXPECT_TRUE(MatchFileName(nullptr, nullptr));
    EXPECT_TRUE(MatchFileName(u"*", nullptr));
    EXPECT_FALSE(MatchFileName(nullptr, u"a"));
}

}  // namespace
