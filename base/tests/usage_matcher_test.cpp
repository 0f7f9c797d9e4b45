/*
 * Tests the usage pattern language of the wide string stream: parsing a pattern into a tree,
 * matching it at the current position, and the find, replace and capture expansion built on that.
 * Most rows are tables that run through Match, which makes fresh streams, calls MatchUsage and
 * copies the outcome into standard types for comparison. Later tests call the parser and the
 * element matcher directly and look at nodes, flags and positions. The last one overrides token
 * scanning to show that matching follows the stream's own idea of a word.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/string/stream_wide_string.h"
#include "base/usage/usage_pattern.h"

namespace {

using EUsage = EStreamWideString::EUsage;
namespace usage = nbx::usage;

// Copies by length, not up to a terminator, so a zero unit inside the text would still be
// compared.
std::u16string UsageMatcherUnitsOf(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

EStreamWideString UsageMatcherStream(const std::u16string& text) {
    return EStreamWideString(EWideString(text.c_str(), static_cast<i32>(text.size())));
}

std::u16string Repeat(const std::u16string& part, int n) {
    std::u16string text;
    for (int i = 0; i < n; ++i)
        text += part;
    return text;
}

// Holds copies in standard types, so it stays valid after the streams and the capture list in
// Match are gone.
struct Outcome {
    bool matched = false;
    std::string message;
    u32 position = 0;
    std::vector<std::u16string> captures;
};

// MatchUsage reports success as a null pointer and failure as a message text. The text is copied
// before the local streams and message go out of scope.
Outcome Match(const std::u16string& pattern, const std::u16string& text) {
    EStreamWideString s = UsageMatcherStream(text);
    EStreamWideString p = UsageMatcherStream(pattern);
    EString message;
    EObjArray<EWideString> captures;
    EXPECT_GE(captures.Add(new EWideString(u"stale")), 0);  // MatchUsage starts a new list
    const char* result = s.MatchUsage(p, message, &captures);
    Outcome outcome;
    outcome.matched = result == nullptr;
    outcome.message = result ? result : "";
    outcome.position = s.GetPosition();
    for (u32 i = 0; i < captures.GetCount(); ++i)
        outcome.captures.push_back(UsageMatcherUnitsOf(*captures.GetAt(i)));
    return outcome;
}

// One table row. When a failing row leaves message empty, RunCases does not compare the text.
struct MatchCase {
    std::u16string pattern;
    std::u16string text;
    bool matched;
    u32 position;  // after a match; a failure leaves 0 (the start)
    std::vector<std::u16string> captures;
    std::string message;
};

void RunCases(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        const Outcome o = Match(c.pattern, c.text);
        // The rows are iterated by reference, so the address difference is the row index shown in
        // a failure.
        const std::string where = "row " + std::to_string(&c - cases.data());
        EXPECT_EQ(o.matched, c.matched) << where << ": " << o.message;
        EXPECT_EQ(o.position, c.matched ? c.position : 0u) << where;
        EXPECT_EQ(o.captures, c.captures) << where;
        if (!c.matched && !c.message.empty()) {
            EXPECT_EQ(o.message, c.message) << where;
        }
    }
}

// ---- the examples and each construct ----

TEST(UsageMatcherTest, SkipsAndCaptures) {
    // Positions count UTF-16 units. In "open a b c close" the skip starts at 5 and stops at the c
    // of close at 11, so it captures the 6 units "a b c " and the match ends at 16. A capture in a
    // branch or optional group that was not taken keeps its place as an empty string: {(a)|(b)} on
    // "b" gives "" and then "b". For "abcd", %s can stop at the c inside the word, while %x steps
    // over the whole token and misses it.
    RunCases({
        {u"open %s close", u"open a b c close", true, 16, {}, ""},
        // The capture around the skip holds the skipped text, blank included.
        {u"open (%s) close", u"open a b c close", true, 16, {u"a b c "}, ""},
        {u"[x (%t)] y", u"y", true, 1, {u""}, ""},
        {u"{a|b (%t)}", u"a", true, 1, {u""}, ""},
        {u"{a|b (%t)}", u"b c", true, 3, {u"c"}, ""},
        {u"{(a)|(b)}", u"b", true, 1, {u"", u"b"}, ""},
        {u"[(a) b] c", u"c", true, 1, {u""}, ""},
        {u"(a) (b)", u"a b", true, 3, {u"a", u"b"}, ""},
        // A failed match leaves no partial captures behind.
        {u"(a) b", u"a c", false, 0, {}, "c が b と一致しません。"},
        {u"a %s", u"a b", false, 0, {}, "適合する書式が見つかりません。"},
        // %s steps by characters before a character literal, %x by tokens.
        {u"%s&c&", u"abcd", true, 3, {}, ""},
        {u"%x&c&", u"abcd", false, 0, {}, "適合する書式が見つかりません。"},
        {u"%x&c&", u"ab cd", true, 4, {}, ""},
        {u"%s [b] c", u"x b c", true, 5, {}, ""},
        // A skip at the end of a group looks for what follows the group.
        {u"[a %s] z", u"a q q z", true, 7, {}, ""},
        {u"%c)", u"abc)", true, 3, {}, ""},
        {u"%c)", u"abc", false, 0, {}, ") 記号が見つかりません。"},
    });
}

TEST(UsageMatcherTest, Literals) {
    // A bare word must equal a whole token, so abc fails on "abcd". Between & signs the text is
    // compared by characters and may end inside a word: &+ab& on "AbC" stops at 2. Both &! and &+
    // ignore case, but &! still compares a token. Blanks in the pattern may match nothing, which
    // is why "a = b" accepts "a=b". The reverse fails, because the text's symbol token is then " =
    // " with its blanks. Codes such as %28 stand for the character itself.
    RunCases({
        {u"abc", u"abc d", true, 3, {}, ""},
        {u"abc", u"abcd", false, 0, {}, "abcd が abc と一致しません。"},
        {u"abc", u"ABC", false, 0, {}, "ABC が abc と一致しません。"},
        {u"&!abc&", u"ABC", true, 3, {}, ""},
        {u"&+ab&", u"AbC", true, 2, {}, ""},
        {u"&ab&", u"ax", false, 0, {}, "ax が ab と一致しません。"},
        {u"&ab&", u"a", false, 0, {}, "a が ab と一致しません。"},
        {u"\\(x\\)", u"(x)", true, 3, {}, ""},
        {u"%28x%29", u"(x)", true, 3, {}, ""},
        {u"&a\\&b&", u"a&b", true, 3, {}, ""},
        // A symbol run holds characters that are special elsewhere.
        {u"=*", u"=*", true, 2, {}, ""},
        {u"=*", u"==", false, 0, {}, "== が =* と一致しません。"},
        // A symbol token may start with one blank and run on through symbols.
        {u"a=b", u"a = b", false, 0, {}, " = が = と一致しません。"},
        {u"a = b", u"a=b", true, 3, {}, ""},
        // '|' is an ordinary symbol outside alternatives.
        {u"[a|b]", u"a|b", true, 3, {}, ""},
        {u"{[a|b] x|c}", u"c", true, 1, {}, ""},
        {u"{[a|b] x|c}", u"a|b x", true, 5, {}, ""},
        {u"{a|b|c}", u"c", true, 1, {}, ""},
        {u"{a|b|c}", u"d", false, 0, {}, "d が c と一致しません。"},
        {u"[\\]]", u"]", true, 1, {}, ""},
        {u"[%c]]", u"ab]", true, 2, {}, ""},
        // Missing closers end at the end of the pattern.
        {u"[a", u"a", true, 1, {}, ""},
        {u"&ab", u"ab", true, 2, {}, ""},
        {u"<ab", u"b", true, 1, {}, ""},
        {u"{a|b", u"b", true, 1, {}, ""},
        {u"\u65E5\u672C \u8A9E", u"\u65E5\u672C \u8A9E", true, 4, {}, ""},
    });
}

TEST(UsageMatcherTest, NumbersEndAndClasses) {
    // %n skips leading blanks: on "  -12x" it takes two blanks and "-12" and ends at 5. It also
    // accepts empty text, and blanks between sign and digits. A lone backslash demands the end of
    // the text but lets trailing blanks pass. In a class a leading minus negates, so <-a-c>* takes
    // "xyz" and stops at a. <-> therefore accepts any unit but still needs one, while <> accepts
    // none.
    RunCases({
        {u"%n", u"  -12x", true, 5, {}, ""},
        {u"%n", u"abc", false, 0, {}, "10進数字列ではありません。"},
        {u"%n", u"", true, 0, {}, ""},
        {u"%n", u"- 3", true, 3, {}, ""},
        {u"%n", u"+", false, 0, {}, "10進数字列ではありません。"},
        {u"a\\", u"a  ", true, 3, {}, ""},
        {u"a\\", u"a b", false, 0, {}, "末尾に不正な文字を発見しました。"},
        {u"<a-c>", u"b", true, 1, {}, ""},
        {u"<a-c>", u"d", false, 0, {}, "文字コードが適合しません。"},
        {u"<a-c>*", u"abcabd", true, 5, {}, ""},
        {u"<-a-c>*", u"xyza", true, 3, {}, ""},
        {u"<\\>>", u">", true, 1, {}, ""},
        {u"<%41-%43>*", u"ABCD", true, 3, {}, ""},
        {u"<%>", u"%", true, 1, {}, ""},
        {u"<a->", u"-", true, 1, {}, ""},
        // A range that ends at 128 or above adds only its end.
        {u"<\u3042-\u3093>", u"\u3044", false, 0, {}, "文字コードが適合しません。"},
        {u"<\u3042-\u3093>", u"\u3093", true, 1, {}, ""},
        {u"<\u3042-\u3093>", u"\u3042", true, 1, {}, ""},
        {u"<->", u"q", true, 1, {}, ""},
        {u"<->", u"", false, 0, {}, "文字コードが適合しません。"},
        {u"<>", u"a", false, 0, {}, "文字コードが適合しません。"},
    });
}

TEST(UsageMatcherTest, Repetition) {
    // A repeated literal needs at least one match, whereas a repeated [] group may take none: on
    // "b", &a&* fails and [&a&]* succeeds at 0. Captures inside a repeated group add one entry for
    // each turn, so "aab" yields a twice. A star with nothing before it is passed over.
    RunCases({
        {u"&a&*", u"aaab", true, 3, {}, ""},
        {u"&a&*", u"b", false, 0, {}, "b が a と一致しません。"},
        {u"x*", u"x x", true, 1, {}, ""},
        {u"[&a&]*", u"aab", true, 2, {}, ""},
        {u"[&a&]*", u"b", true, 0, {}, ""},
        {u"[(&a&)]*", u"aab", true, 2, {u"a", u"a"}, ""},
        {u"*a", u"a", true, 1, {}, ""},
        {u"%t %t", u"ab cd", true, 5, {}, ""},
        {u"(%s)* z", u"ab z", true, 4, {u"ab "}, ""},
    });
}

// ---- repetitions and searches that could take nothing forever ----

TEST(UsageMatcherTest, EmptyMatchesTerminate) {
    // A turn that takes nothing has to end the repetition. In {&a&|}* on "aab" two turns take an
    // a, the third can choose only the empty branch, and the match ends at 2. Without that rule
    // such a pattern would loop forever at one position.
    RunCases({
        {u"x *", u"x   y", true, 4, {}, ""},
        {u"%t*", u"", true, 0, {}, ""},
        {u"%t*", u"a b", true, 3, {}, ""},
        {u"[ ]*x", u"  x", true, 3, {}, ""},
        {u"{&a&|}*", u"aab", true, 2, {}, ""},
        {u"[%s]* x", u"x", true, 1, {}, ""},
        {u"[[ ]*]*", u"  ", true, 2, {}, ""},
        {u"%c;*", u";;", true, 0, {}, ""},
        // The repeated skip counts as matching where it stands.
        {u"%s*", u"ab", true, 0, {}, ""},
        // The search meets the repeated empty group again at the same place.
        {u"%s [ ]* z", u"a b z", true, 5, {}, ""},
        {u"%s [(&b&)]* z", u"a bb z", true, 6, {u"b", u"b"}, ""},
    });
}

TEST(UsageMatcherTest, HostilePatternsEndCleanly) {
    // Groups nested deeper than the parser allows are a syntax error.
    std::u16string deep = Repeat(u"[", 65) + u"a" + Repeat(u"]", 65);
    Outcome o = Match(deep, u"a");
    EXPECT_FALSE(o.matched);
    EXPECT_EQ(o.message, "書式構文のエラー：書式の括弧の入れ子が深すぎます。");
    // 64 levels are the deepest nesting accepted; the pattern above has one more.
    std::u16string deepest = Repeat(u"[", 64) + u"a" + Repeat(u"]", 64);
    EXPECT_TRUE(Match(deepest, u"a").matched);
    // Unclosed braces alone are no error, so the message must come from the depth check.
    EXPECT_EQ(Match(Repeat(u"{", 80), u"a").message,
              "書式構文のエラー：書式の括弧の入れ子が深すぎます。");

    // Nested repeated groups: every level tries its inner group once, not
    // twice, so 40 levels stay cheap instead of doubling 40 times.
    std::u16string nested = u"&a&";
    for (int i = 0; i < 40; ++i)
        nested = u"[" + nested + u"]*";
    o = Match(nested, u"aaab");
    EXPECT_TRUE(o.matched) << o.message;
    EXPECT_EQ(o.position, 3u);
    // On "b" the groups match without taking anything, so the failure reported is that of the z
    // after them.
    o = Match(nested + u" z", u"b");
    EXPECT_EQ(o.message, "b が z と一致しません。");

    // A search over many groups that match empty is remembered per place.
    o = Match(u"%s" + Repeat(u"[ ]", 100) + u"z", u"abc z");
    EXPECT_TRUE(o.matched) << o.message;
    EXPECT_EQ(o.position, 5u);
    std::u16string alternatives = u"%s";
    // Either branch can match here, so 60 groups allow 2^60 combinations. The test finishes only
    // if places already tried are not searched again.
    for (int i = 0; i < 60; ++i)
        alternatives += u"{ |[ ]}";
    o = Match(alternatives + u"z", u"abc z");
    EXPECT_TRUE(o.matched) << o.message;

    // Beyond the nesting budget of one operation the match gives up.
    o = Match(u"%s" + Repeat(u"[ ]", 300) + u"z", u"abc z");
    // 100 optional groups passed above and 300 exceed the budget. Giving up is an ordinary
    // failure: a message, and the position back at the start.
    EXPECT_FALSE(o.matched);
    EXPECT_EQ(o.message, "書式が複雑すぎて照合できません。");
    EXPECT_EQ(o.position, 0u);
}

// ---- syntax ----

TEST(UsageMatcherTest, SyntaxErrors) {
    // Messages are listed without the common prefix, which the loop below adds. A character code
    // takes two hex digits, and the rows show that a lower-case one, as in %4a, is refused. %c
    // needs a character after it, so it fails at the end of a pattern.
    const struct {
        std::u16string pattern;
        std::string message;
    } cases[] = {
        {u"((a)", "() 括弧が二重に定義されています。"},
        {u"a)", "')' 括弧に対応する '(' 括弧がありません。"},
        {u"[)]", "')' 括弧に対応する '(' 括弧がありません。"},
        {u"([)])", "')' 括弧に対応する '(' 括弧がありません。"},
        {u"%q", "%q は定義されていないトークンタイプの指定です。"},
        {u"x %", "% は定義されていないトークンタイプの指定です。"},
        {u"%c", "%c は定義されていないトークンタイプの指定です。"},
        {u"%4x", "%## による文字コードの書式が不正です。"},
        {u"%4a", "%## による文字コードの書式が不正です。"},
        {u"%4", "%## による文字コードの書式が不正です。"},
        {u"{a|%z}", "%z は定義されていないトークンタイプの指定です。"},
    };
    for (const auto& c : cases) {
        // The text hardly matters: the pattern is parsed first, and an error there ends the call
        // before any matching.
        const Outcome o = Match(c.pattern, u"a");
        EXPECT_FALSE(o.matched);
        EXPECT_EQ(o.message, "書式構文のエラー：" + c.message);
        // The list is emptied only once the pattern has parsed.
        EXPECT_EQ(o.captures, std::vector<std::u16string>{u"stale"});
    }
}

TEST(UsageMatcherTest, ParseBuildsTheTree) {
    EStreamWideString s;
    EStreamWideString pattern =
        UsageMatcherStream(u"a [b] {c|d} <x>* &+e& &!Fg& %c; %41 (%t) <-%41-C\\-> \\");
    EUsage root(usage::kSequence);
    EString message;
    ASSERT_EQ(s.ParseUsage(root, pattern, message), NBX_SUCCESS);
    // A successful parse uses up the whole pattern.
    EXPECT_EQ(pattern.GetPosition(), pattern.GetLength());
    std::vector<int> kinds;
    for (u32 i = 0; i < root.GetCount(); ++i) {
        kinds.push_back(root.GetAt(i)->kind);
        EXPECT_EQ(root.GetAt(i)->parent, &root);
    }
    // Kind 2 is the blank run between elements, so most elements sit at even indexes. Capture
    // marks are siblings, not a group node: (%t) fills three places, 16 to 18, as 11, 4, 12. That
    // puts the negated class at index 20. Inserting anything into the pattern shifts the indexes
    // used below.
    const std::vector<int> expected = {0, 2, 13, 2, 14, 2, 9,  2, 1, 2, 0, 2,
                                       3, 2, 1,  2, 11, 4, 12, 2, 9, 2, 8};
    ASSERT_EQ(kinds, expected);
    EXPECT_EQ(UsageMatcherUnitsOf(root.GetAt(0)->text), u"a");
    EXPECT_EQ(root.GetAt(2)->GetAt(0)->kind, usage::kTokenLiteral);
    // Each branch of an alternative is a sequence node of its own, so the text d lies one level
    // deeper, and the parent links must follow that nesting.
    const EUsage& alternatives = *root.GetAt(4);
    ASSERT_EQ(alternatives.GetCount(), 2u);
    EXPECT_EQ(alternatives.GetAt(1)->kind, usage::kSequence);
    EXPECT_EQ(UsageMatcherUnitsOf(alternatives.GetAt(1)->GetAt(0)->text), u"d");
    EXPECT_EQ(alternatives.GetAt(1)->GetAt(0)->parent, alternatives.GetAt(1));
    // A star after a class becomes a flag on the class node, not a separate repeat node.
    EXPECT_EQ(root.GetAt(6)->flags, usage::kRepeatedClass);
    EXPECT_TRUE(root.GetAt(6)->InSet(u'x'));
    EXPECT_FALSE(root.GetAt(6)->InSet(u'y'));
    // &+e& and &!Fg& carry the same flag and differ in kind: 1 compares by characters, 0 by token.
    EXPECT_EQ(root.GetAt(8)->flags, usage::kIgnoreCase);
    EXPECT_EQ(UsageMatcherUnitsOf(root.GetAt(8)->text), u"e");
    EXPECT_EQ(root.GetAt(10)->flags, usage::kIgnoreCase);
    EXPECT_EQ(UsageMatcherUnitsOf(root.GetAt(10)->text), u"Fg");
    EXPECT_EQ(UsageMatcherUnitsOf(root.GetAt(12)->text), u";");
    // %41 has been decoded to the letter A and has the same kind as a literal written between &
    // signs.
    EXPECT_EQ(UsageMatcherUnitsOf(root.GetAt(14)->text), u"A");
    // The leading minus sets only the flag. InSet still answers for the listed units, here A to C
    // and the escaped minus, so it is true for them although the class rejects them when matching.
    const EUsage& negated = *root.GetAt(20);
    EXPECT_EQ(negated.flags, usage::kNegatedClass);
    for (char16_t c : std::u16string(u"ABC-"))
        EXPECT_TRUE(negated.InSet(c));
    EXPECT_FALSE(negated.InSet(u'D'));
    EXPECT_EQ(EStreamWideString::CountCaptures(root), 1u);
}

TEST(UsageMatcherTest, ParseAppendsUpToTheError) {
    EStreamWideString s;
    EStreamWideString pattern = UsageMatcherStream(u"a b %q c");
    EUsage root(usage::kSequence);
    EString message;
    EXPECT_EQ(s.ParseUsage(root, pattern, message), NBX_FAILURE);
    // ParseUsage gives the bare message; the prefix seen in the syntax error test comes from
    // MatchUsage.
    EXPECT_STREQ(message.GetText(), "%q は定義されていないトークンタイプの指定です。");
    EXPECT_EQ(root.GetCount(), 4u);  // a, blanks, b, blanks
    // The pattern stops at the start of the faulty element: "a b " is 4 units, so %q begins at 4.
    EXPECT_EQ(pattern.GetPosition(), 4u);
}

// ---- the steps on their own ----

TEST(UsageMatcherTest, ElementMessagesShortAndDetailed) {
    EStreamWideString s = UsageMatcherStream(u"xyz");
    EStreamWideString pattern = UsageMatcherStream(u"abc %c) * ( )");
    EUsage root(usage::kSequence);
    EString message;
    ASSERT_EQ(s.ParseUsage(root, pattern, message), NBX_SUCCESS);
    EUsage& literal = *root.GetAt(0);
    // With a null message the matcher returns a fixed short text. With a message object it builds
    // the detailed text there and returns the same wording.
    EXPECT_STREQ(s.MatchElement(literal, nullptr, nullptr), "文字列が一致しません。");
    EXPECT_STREQ(s.MatchElement(literal, &message, nullptr), "xyz が abc と一致しません。");
    EXPECT_STREQ(message.GetText(), "xyz が abc と一致しません。");
    EUsage& symbol = *root.GetAt(2);
    EXPECT_STREQ(s.MatchElement(symbol, nullptr, nullptr), "閉じ記号が見つかりません。");
    EXPECT_STREQ(s.MatchElement(symbol, &message, nullptr), ") 記号が見つかりません。");
    // Repetitions and capture marks mean nothing on their own.
    for (u32 i : {4u, 6u, 8u})
        EXPECT_NE(s.MatchElement(*root.GetAt(i), nullptr, nullptr), nullptr) << i;
    // Failed elements must not move the stream, or a caller could not try another one at the same
    // place.
    EXPECT_EQ(s.GetPosition(), 0u);
}

TEST(UsageMatcherTest, FindUsage) {
    // found is the index where the match starts, or -1. The bare b is found at 2 in "a b c". In
    // "abc", &b& is found at 1 with mode 5 but not with 4 or 6. "%s x" is found at 0, because the
    // skip itself can begin at once. A pattern with a syntax error also gives -1.
    const struct {
        std::u16string pattern;
        std::u16string text;
        int mode;
        i32 found;
    } cases[] = {
        {u"b", u"a b c", 5, 2},
        {u"&b&", u"abc", 5, 1},
        {u"&b&", u"abc", 4, -1},
        {u"&b&", u"abc", 6, -1},
        {u"<c>", u"abc", 5, 2},
        {u"%n", u"x 12", 5, 2},
        {u"[a] b", u"x b", 5, 2},
        {u"[a] b", u"x a b", 5, 2},
        {u"{a|b}", u"x b a", 5, 2},
        {u"%s x", u"q x", 5, 0},
        {u"\\", u"ab  ", 5, 4},
        {u"z", u"", 5, -1},
        {u"z", u"a b", 5, -1},
        {u"%c)", u"ab", 5, -1},
        {u")", u"a)", 5, -1},  // a syntax error
        {Repeat(u"[ ]", 100) + u"z", u"abc z", 5, 4},
    };
    for (const auto& c : cases) {
        EStreamWideString s = UsageMatcherStream(c.text);
        // A new pattern stream for each row, since parsing advances its position.
        EStreamWideString p = UsageMatcherStream(c.pattern);
        EXPECT_EQ(s.FindUsage(p, c.mode), c.found) << "row " << (&c - cases);
        EXPECT_EQ(s.GetPosition(), 0u);
    }
}

TEST(UsageMatcherTest, ReplaceUsage) {
    // %0% and %1% in the replacement name captures from zero: "x=1" captures x and 1, so "%1%:%0%"
    // gives "1:x". Text between matches is copied as it is. A blank is a token too, so %t replaces
    // three places in "a b". The bare b leaves "abc" alone because it compares whole tokens.
    const struct {
        std::u16string pattern;
        std::u16string text;
        std::u16string replacement;
        std::u16string result;
    } cases[] = {
        {u"(%t)=(%t)", u"x=1, y=2", u"%1%:%0%", u"1:x, 2:y"},
        {u"%t", u"a b", u"R", u"RRR"},
        {u"b", u"abc b", u"X", u"abc X"},
        {u"%n", u"x 5 y", u"N", u"x N y"},
        // Places where the pattern matches nothing are passed over.
        {u"%c;", u"a;b;", u"R", u"R;R;"},
        {u"%n", u"a1b", u"R", u"a1b"},
        {u"%s", u"abc", u"R", u"abc"},
        {u"[x]", u"abc", u"R", u"abc"},
        {u"q", u"", u"R", u""},
    };
    for (const auto& c : cases) {
        EStreamWideString s = UsageMatcherStream(c.text);
        EStreamWideString p = UsageMatcherStream(c.pattern);
        // The old content shows that the result replaces the output string instead of being
        // appended to it.
        EWideString out(u"old");
        EXPECT_EQ(s.ReplaceUsage(out, p, c.replacement.c_str(), 5), NBX_SUCCESS);
        EXPECT_EQ(UsageMatcherUnitsOf(out), c.result) << "row " << (&c - cases);
        EXPECT_EQ(s.GetPosition(), 0u);
    }

    // The text before the stream's position is not part of the result.
    EStreamWideString s = UsageMatcherStream(u"a a a");
    // From position 2 only "a a" remains, which becomes "X X". The position is put back to 2, not
    // to 0.
    s.SetPosition(2);
    EStreamWideString p = UsageMatcherStream(u"a");
    EWideString out;
    EXPECT_EQ(s.ReplaceUsage(out, p, u"X", 5), NBX_SUCCESS);
    EXPECT_EQ(UsageMatcherUnitsOf(out), u"X X");
    EXPECT_EQ(s.GetPosition(), 2u);

    EStreamWideString bad = UsageMatcherStream(u"(()");
    // A syntax error comes back as a text error holding only the general message, without the
    // detail that MatchUsage adds.
    const NBXError error = s.ReplaceUsage(out, bad, u"X", 5);
    ASSERT_TRUE(nbxErrorIsText(error));
    EXPECT_STREQ(nbxGetErrorMessage(error), "書式構文のエラー");
}

TEST(UsageMatcherTest, ExpandCaptures) {
    // A number between percent signs is an index from zero, and leading zeros are allowed: %00% is
    // capture 0, %007% is capture 7. An index out of range, too large or negative, or a name such
    // as %abc%, expands to nothing. %% gives one percent sign, and a last one without a partner
    // stays, so "%%%" becomes "%%".
    const struct {
        std::u16string text;
        std::vector<std::u16string> captures;
        std::u16string result;
    } cases[] = {
        {u"x%0%y%%z", {u"Q"}, u"xQy%z"},
        {u"%1%", {u"A"}, u""},
        {u"%abc%d", {}, u"d"},
        {u"a%", {}, u"a%"},
        {u"%%%", {}, u"%%"},
        {u"%0%%1%", {u"A", u"B"}, u"AB"},
        {u"%007%", {u"A"}, u""},
        {u"%00%", {u"A"}, u"A"},
        {u"%99999999999999999999%", {u"A"}, u""},
        {u"%-1%", {u"A"}, u""},
        {u"", {}, u""},
    };
    EStreamWideString s;
    for (const auto& c : cases) {
        EObjArray<EWideString> captures;
        for (const auto& text : c.captures)
            EXPECT_GE(captures.Add(new EWideString(text.c_str())), 0);
        EWideString text(c.text.c_str(), static_cast<i32>(c.text.size()));
        EXPECT_EQ(s.ExpandCaptures(text, captures), NBX_SUCCESS);
        EXPECT_EQ(UsageMatcherUnitsOf(text), c.result) << "row " << (&c - cases);
    }
}

// ---- a subclass changes how the steps read ----

// Words that run through '-', as the XML reader's stream reads names.
class HyphenWordStream : public EStreamWideString {
public:
    using EStreamWideString::EStreamWideString;
    // Lets the base class scan first, then extends a word over hyphens and the letters after them.
    // For "data-id" the base stops at 4 and the loop goes on to 7. The test that the position
    // moved comes first, so buffer_[start] is not read when nothing was scanned; the delimiter
    // test leaves symbol tokens such as = as they are.
    void ScanToken(int* kind) override {
        const u32 start = position_;
        EStreamWideString::ScanToken(kind);
        if (position_ > start && !IsDelimiter(buffer_[start])) {
            while (position_ < length_ &&
                   (!IsDelimiter(buffer_[position_]) || buffer_[position_] == u'-'))
                ++position_;
        }
    }
};

TEST(UsageMatcherTest, MatchingUsesTheStreamsOwnTokens) {
    HyphenWordStream s(EWideString(u"data-id = 7"));
    EString message;
    // The pattern is a plain stream, so its bare data-id is split at the hyphen and the first
    // literal is just data. The text's token is the whole data-id, hence the mismatch.
    EStreamWideString split = UsageMatcherStream(u"data-id = %n");
    EXPECT_STREQ(s.MatchUsage(split, message, nullptr), "data-id が data と一致しません。");
    // Between & signs the hyphen stays part of one literal, which can equal the longer token. The
    // final backslash also requires that nothing follows the 7.
    EStreamWideString whole = UsageMatcherStream(u"&!DATA-ID& = %n\\");
    EXPECT_EQ(s.MatchUsage(whole, message, nullptr), nullptr) << message.GetText();
    EXPECT_TRUE(s.IsEnd());
}

}  // namespace
