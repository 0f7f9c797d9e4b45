// SUsageMatcher: compiling, matching, capturing and searching over a string
// parser, with the runtime layer's own failure texts.
#include "runtime/parse/usage_matcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/usage/usage_pattern.h"

namespace {

using SSystem::SObjectArray;
using SSystem::SParserErrorInterface;
using SSystem::SString;
using SSystem::SStringParser;
using SSystem::SUsageMatcher;

// Records every reported error with the parser position at the time.
class RecordingErrors : public SParserErrorInterface {
public:
    // The position is read here, during the report, because the matcher may move the parser back
    // afterwards. A missing parser is stored as 0xFFFFFFFF, so both lists grow together and one
    // index refers to one error in each.
    void OutputError(SStringParser* parser, const char16_t* message) override {
        messages.emplace_back(message);
        positions.push_back(parser ? parser->GetPosition() : 0xFFFFFFFFu);
    }
    std::vector<std::u16string> messages;
    std::vector<u32> positions;
};

// Copies the captures into a form that can be compared at once. A null entry becomes "<null>" and
// so stays distinct from an empty capture, which is a valid result.
std::vector<std::u16string> Texts(const SObjectArray<SString>& list) {
    std::vector<std::u16string> out;
    for (u32 i = 0; i < list.GetLength(); ++i)
        out.emplace_back(list.GetAt(i) ? list.GetAt(i)->GetText() : u"<null>");
    return out;
}

// A result of 0 is a match and 1 a failure. Every failing row expects position 0, since a failed
// match must put the parser back where it began.
struct MatchRow {
    const char16_t* pattern;
    const char16_t* text;
    int result;
    u32 position;                 // where the parser stands afterwards
    const char16_t* lastMessage;  // the last reported error, or null for none
};

// Positions count all consumed characters, skipped blanks included: "abc   def!" ends at 3 + 3 + 3
// = 9 with the exclamation mark left unread, and " - 12x" ends at 5 because the blank between sign
// and digits is accepted.
TEST(SUsageMatcherTest, MatchTable) {
    const MatchRow rows[] = {
        {u"abc", u"abc def", 0, 3, nullptr},
        {u"abc", u"abd", 1, 0, u"abd が abc と一致しません"},
        {u"abc def", u"abc   def!", 0, 9, nullptr},
        {u"&ab&", u"ax", 1, 0, u"ax が ab と一致しません"},
        {u"&abc&", u"ab", 1, 0, u"ab が abc と一致しません"},
        {u"&+AB&c", u"abc", 0, 3, nullptr},
        {u"&!HELLO&", u"hello world", 0, 5, nullptr},
        // A decimal needs a digit, also at the end of the text.
        {u"%n", u"", 1, 0, u"10進数文字列ではありません"},
        {u"x %n", u"x ", 1, 0, u"10進数文字列ではありません"},
        {u"%n", u"+", 1, 0, u"10進数文字列ではありません"},
        {u"%n", u" - 12x", 0, 5, nullptr},
        // The symbol skip passes escaped characters inside quotes only.
        {u"%c\"", u"a\\\"b\"", 0, 4, nullptr},
        {u"%c;", u"a\\;b", 0, 2, nullptr},
        {u"%c;", u"abc", 1, 0, u"; 記号が見つかりません"},
        {u"a\\", u"a  ", 0, 3, nullptr},
        {u"a\\", u"a b", 1, 0, u"末尾に不正な文字を発見しました"},
        {u"<0-9>*", u"123x", 0, 3, nullptr},
        {u"<0-9>", u"x", 1, 0, u"文字コードが適合しません"},
        {u"<-0-9>*", u"ab1", 0, 2, nullptr},
        {u"a %s z", u"a b c", 1, 0, u"適合する書式が見つかりません"},
        {u"a %s z", u"a b c z", 0, 7, nullptr},
        {u"[x] y", u"y", 0, 1, nullptr},
        {u"{a|b|c} d", u"c d", 0, 3, nullptr},
        {u"{a|b} d", u"e d", 1, 0, u"e が b と一致しません"},
        {u"%t %t", u"foo bar baz", 0, 7, nullptr},
    };
    for (const MatchRow& row : rows) {
        // Names the failing row by its pattern. Each UTF-16 unit is narrowed to one char, which
        // keeps the text readable only while the patterns in the table are plain ASCII.
        SCOPED_TRACE(
            std::string(row.pattern, row.pattern + std::u16string(row.pattern).size()).c_str());
        SUsageMatcher matcher;
        RecordingErrors errors;
        // A pattern that does not compile says nothing about matching, so the check is fatal. It
        // leaves the whole test, and the rows after it are not run.
        ASSERT_EQ(matcher.SetUsage(row.pattern, &errors), 0);
        SStringParser parser(row.text);
        EXPECT_EQ(matcher.Match(&parser, nullptr, &errors), row.result);
        EXPECT_EQ(parser.GetPosition(), row.position);
        // Only the last message is compared, as a failing choice may report more than one: {a|b}
        // against "e" must end with the text about b. A matching row must report nothing, even if
        // it gave up options on the way, as {a|b|c} does before it reaches c.
        if (row.lastMessage) {
            ASSERT_FALSE(errors.messages.empty());
            EXPECT_EQ(errors.messages.back(), row.lastMessage);
        } else {
            EXPECT_TRUE(errors.messages.empty());
        }
    }
}

// The error belongs to the element that failed: "xyz" starts at 4, after the blank. The parser
// itself is back at 0 once the call returns, so the two positions differ on purpose.
TEST(SUsageMatcherTest, FailureReportsTheElementStart) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    SStringParser parser(u"abc xyz");
    ASSERT_EQ(matcher.SetUsageAndMatch(&parser, u"abc qqq", nullptr, &errors), 1);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], u"xyz が qqq と一致しません");
    EXPECT_EQ(errors.positions[0], 4u);
    EXPECT_EQ(parser.GetPosition(), 0u);
}

TEST(SUsageMatcherTest, CapturesAreAppendedInPatternOrder) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    // Each capture group in the pattern yields one entry, whether or not it took part. The absent
    // optional part and the alternative (a) that was not taken give empty strings, so the five
    // groups always fill five places and a caller can index them by pattern order.
    ASSERT_EQ(matcher.SetUsage(u"(%t) = (%n)[ , (%t)] {(a)|(b)}", &errors), 0);
    SStringParser parser(u"x = -42 b");
    SObjectArray<SString> captures;
    EXPECT_GE(captures.Add(new SString(u"kept")), 0);
    ASSERT_EQ(matcher.Match(&parser, &captures, &errors), 0);
    EXPECT_EQ(Texts(captures),
              (std::vector<std::u16string>{u"kept", u"x", u"-42", u"", u"", u"b"}));
    EXPECT_TRUE(errors.messages.empty());

    // A failed match leaves the list as it was.
    SStringParser other(u"x = y");
    // This match fails at %n, after (%t) has already matched x. That partial capture must not
    // remain, so the count stays at the one kept entry plus the five from before.
    ASSERT_EQ(matcher.Match(&other, &captures, &errors), 1);
    EXPECT_EQ(captures.GetLength(), 6u);
}

TEST(SUsageMatcherTest, CaptureEndWithoutStartIsReportedAndSkipped) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    ASSERT_EQ(matcher.SetUsage(u"a", &errors), 0);
    SUsageMatcher::SUsage* root = matcher.GetRoot();
    ASSERT_NE(root, nullptr);
    // SetUsage refuses an unpaired closing bracket, as the SyntaxErrors test shows, so the stray
    // element is added to the compiled tree by hand. The matcher has to report it, go on without a
    // capture and still succeed.
    EXPECT_GE(root->children.Add(new SUsageMatcher::SUsage(nbx::usage::kCaptureEnd, root)), 0);
    SStringParser parser(u"a");
    SObjectArray<SString> captures;
    EXPECT_EQ(matcher.Match(&parser, &captures, &errors), 0);
    EXPECT_EQ(captures.GetLength(), 0u);
    ASSERT_EQ(errors.messages.size(), 1u);
    EXPECT_EQ(errors.messages[0], u"パラメータの開始位置が見つかりません");
}

struct SyntaxRow {
    const char16_t* pattern;
    const char16_t* message;
};

TEST(SUsageMatcherTest, SyntaxErrors) {
    // The table below keeps only the pointer from deep.c_str(), so this string has to be declared
    // first and stay unchanged while the rows are in use.
    std::u16string deep(100, u'[');
    const SyntaxRow rows[] = {
        {u"abc %q", u"%q は定義されていないトークンタイプの指定です"},
        {u"%4", u"%## による文字コードの書式が不正です"},
        {u"((a))", u"() 括弧が二重に定義されています"},
        {u"a)", u"')' 括弧に対応する '(' 括弧がありません"},
        {deep.c_str(), u"書式の括弧の入れ子が深すぎます"},
    };
    for (const SyntaxRow& row : rows) {
        SUsageMatcher matcher;
        RecordingErrors errors;
        EXPECT_EQ(matcher.SetUsage(row.pattern, &errors), 1);
        // Compiling must stop at the first error: exactly one message, even for the 100 open
        // brackets, none of which is ever closed.
        ASSERT_EQ(errors.messages.size(), 1u);
        EXPECT_EQ(errors.messages[0], row.message);
    }
}

TEST(SUsageMatcherTest, PartOfAFaultyPatternStaysInUse) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    // The elements read before the faulty one are kept, so HasUsage is true although the call
    // returned 1. Whoever needs a complete pattern must look at the return value, not at HasUsage.
    EXPECT_EQ(matcher.SetUsage(u"abc %q", &errors), 1);
    EXPECT_TRUE(matcher.HasUsage());
    SStringParser parser(u"abc");
    EXPECT_EQ(matcher.Match(&parser, nullptr, &errors), 0);
    EXPECT_EQ(parser.GetPosition(), 3u);
    // The combined call returns the syntax result without matching.
    SStringParser other(u"abc");
    EXPECT_EQ(matcher.SetUsageAndMatch(&other, u"abc %q", nullptr, nullptr), 1);
    // Had the kept part been matched, "abc" would have moved the parser to 3. Position 0 shows
    // that the call ended after the syntax error.
    EXPECT_EQ(other.GetPosition(), 0u);
    // The 1 here is the syntax result and not an offset, unlike in FindTable, where the same call
    // returns the place found or -1.
    EXPECT_EQ(matcher.SetUsageAndFind(&other, u"%q", 4, nullptr), 1);
}

// Having no pattern is an ordinary failure, 1 from Match and -1 from Find, both before the first
// SetUsage and after ClearUsage has dropped the tree.
TEST(SUsageMatcherTest, WithoutPattern) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    SStringParser parser(u"abc");
    EXPECT_EQ(matcher.Match(&parser, nullptr, &errors), 1);
    EXPECT_EQ(matcher.Find(&parser, SUsageMatcher::utWildCardToken), -1);
    ASSERT_EQ(matcher.SetUsage(u"abc", &errors), 0);
    matcher.ClearUsage();
    EXPECT_FALSE(matcher.HasUsage());
    EXPECT_EQ(matcher.GetRoot(), nullptr);
    EXPECT_EQ(matcher.Match(&parser, nullptr, &errors), 1);
}

// The found value is the offset in the text where the match starts, or -1 if there is none.
struct FindRow {
    const char16_t* pattern;
    const char16_t* text;
    int mode;
    i32 found;
};

TEST(SUsageMatcherTest, FindTable) {
    const FindRow rows[] = {
        {u"b", u"a b c", SUsageMatcher::utWildCardToken, 2},
        {u"q", u"a b c", SUsageMatcher::utWildCardToken, -1},
        {u"{b|c}", u"a c b", SUsageMatcher::utWildCardToken, 2},
        {u"{x|y}", u"a c b", SUsageMatcher::utWildCardToken, -1},
        // Expressions are stepped over whole; tokens one by one.
        {u"z", u"(a z) z", SUsageMatcher::utWildCardExpression, 6},
        {u"z", u"(a z) z", SUsageMatcher::utWildCardToken, 3},
        {u"z", u"\"a z\" z", SUsageMatcher::utWildCardExpression, 6},
        // Character literals and classes are searched character by
        // character except in token mode.
        {u"&bc&", u"abc", SUsageMatcher::utWildCardUsage, 1},
        {u"&bc&", u"abc", SUsageMatcher::utWildCardToken, -1},
        {u"<0-9>", u"ab7", SUsageMatcher::utWildCardUsage, 2},
        {u"%c\"", u"\\\"x\"", SUsageMatcher::utWildCardUsage, 0},
    };
    // The earliest place wins, not the first alternative: {b|c} in "a c b" gives 2, where c
    // stands, although b is listed first. The mode decides which places are tried: "abc" is a
    // single token, so token mode never looks at offset 1, where bc begins.
    for (const FindRow& row : rows) {
        SUsageMatcher matcher;
        RecordingErrors errors;
        SStringParser parser(row.text);
        EXPECT_EQ(matcher.SetUsageAndFind(&parser, row.pattern, row.mode, &errors), row.found)
            << std::string(row.pattern, row.pattern + std::u16string(row.pattern).size());
        // Searching only reports the offset. The parser stays at the start after a hit as well, so
        // the caller has to move it.
        EXPECT_EQ(parser.GetPosition(), 0u);
    }
}

TEST(SUsageMatcherTest, FindOfAlternativesIgnoresTheEndOfTheText) {
    // The end-of-text alternative can only be found at the very end, which
    // does not count for alternatives.
    SUsageMatcher matcher;
    RecordingErrors errors;
    SStringParser parser(u"ab");
    EXPECT_EQ(matcher.SetUsageAndFind(&parser, u"{q|%n}", SUsageMatcher::utWildCardUsage, &errors),
              -1);
    SStringParser digits(u"ab 5");
    // With a real digit at offset 3 the same pattern is found, so the -1 above comes from the end
    // of the text and not from %n inside alternatives.
    EXPECT_EQ(matcher.SetUsageAndFind(&digits, u"{q|%n}", SUsageMatcher::utWildCardToken, &errors),
              3);
}

TEST(SUsageMatcherTest, HostileInputEnds) {
    SUsageMatcher matcher;
    RecordingErrors errors;
    // The text holds no z, so the match must fail, and the nested repeats give a plain
    // backtracking search an enormous number of ways to try first. The test has no timer: a
    // matcher that does not limit this work shows up as a hang.
    ASSERT_EQ(matcher.SetUsage(u"[[[[%s]*]*]*]* %s [%s]* z", &errors), 0);
    std::u16string text(2000, u'a');
    SStringParser parser(text.c_str());
    EXPECT_EQ(matcher.Match(&parser, nullptr, &errors), 1);
    EXPECT_EQ(parser.GetPosition(), 0u);
}

// A derived matcher sees every element step through its own table entry.
class CountingMatcher : public SUsageMatcher {
public:
    // Counts the step and passes the same arguments on, so the result is that of the base class.
    int MatchElement(SStringParser* parser, SUsage* element, SObjectArray<SString>* captures,
                     SParserErrorInterface* err) override {
        ++elements;
        return SUsageMatcher::MatchElement(parser, element, captures, err);
    }
    int elements = 0;
};

TEST(SUsageMatcherTest, StepsGoThroughTheVirtualTable) {
    CountingMatcher matcher;
    RecordingErrors errors;
    SStringParser parser(u"a b c");
    ASSERT_EQ(matcher.SetUsageAndMatch(&parser, u"a b c", nullptr, &errors), 0);
    // The pattern has three elements, so at least three steps must arrive here. The exact number
    // is left open, which lets the matcher take further steps of its own.
    EXPECT_GE(matcher.elements, 3);
}

TEST(SUsageMatcherTest, ClassRecord) {
    SUsageMatcher matcher;
    EXPECT_STREQ(matcher.GetClassName(), "SSystem::SUsageMatcher");
    EXPECT_TRUE(matcher.IsKindOf(&NBXObject::classInfo));
    // The casts must return the very same address, also when they start from a pointer to the base
    // class.
    EXPECT_EQ(matcher.DynamicCast(&NBXObject::classInfo), &matcher);
    EXPECT_EQ(nbxCast<SUsageMatcher>(static_cast<NBXObject*>(&matcher)), &matcher);
}

}  // namespace
