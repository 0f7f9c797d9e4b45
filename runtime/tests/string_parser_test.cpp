/*
 * Checks a text parser from single characters up to whole files: character classes, words,
 * numbers, lines, quoted and bracketed ranges, marks, attached texts, class records and loading.
 * Most tests build a parser on a literal, run operations one after another on it, and compare the
 * result with the position or the unread rest. The position is the state these operations share,
 * so the order of calls within a test matters. Two helper classes support this: a parser that
 * overrides the token scan, to show that higher operations call it virtually, and a stream that
 * delivers bytes in limited pieces.
 */
#include "runtime/parse/string_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/file/stream.h"
#include "testing/scratch_folder.h"

namespace {

using SSystem::SString;
using SSystem::SStringParser;
using P = SStringParser;

// The length is passed explicitly, so a zero character inside the text does not cut the comparison
// short.
std::u16string StringParserText(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Shows what is still unread without moving the parser. The subtraction relies on the position not
// passing the parsed length, which SetPosition ensures by clipping.
std::u16string Rest(const SStringParser& p) {
    return std::u16string(p.GetParsedText() + p.GetPosition(),
                          p.GetParsedLength() - p.GetPosition());
}

// ---- tokens and character classes ----

TEST(ParserTokens, SkipTokenCharsSplitsByCharacterClass) {
    SStringParser p(u"a+=(b)");
    // The steps share one parser, so each starts where the one before ended. "+=" is one run from
    // 1 to 3, while each bracket is a token by itself. At the end the kind is tokenInvalid and the
    // position stays at 6.
    const struct {
        int kind;
        u32 end;
    } steps[] = {
        {P::tokenNormal, 1}, {P::tokenPunctuation, 3}, {P::tokenSpecialMark, 4},
        {P::tokenNormal, 5}, {P::tokenSpecialMark, 6}, {P::tokenInvalid, 6},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(p.SkipTokenChars(), step.kind);
        EXPECT_EQ(p.GetPosition(), step.end);
    }
}

TEST(ParserTokens, ReadWordClassifiesWords) {
    SStringParser p(u"  foo_bar?@1 \u3042\u3044+x ;; -> \"q\" ~\x7F");
    const struct {
        const char16_t* word;
        int kind;
    } words[] = {
        {u"foo_bar?@1", P::tokenNormal},    // the underscore, ? and @ are word characters
        {u"\u3042\u3044", P::tokenNormal},  // so is everything from U+0080 up
        {u"+", P::tokenPunctuation},
        {u"x", P::tokenNormal},
        {u";", P::tokenSpecialMark},  // special marks stand alone
        {u";", P::tokenSpecialMark},
        {u"-", P::tokenPunctuation},  // '>' is a special mark, so the run stops
        {u">", P::tokenSpecialMark},
        {u"\"", P::tokenSpecialMark},
        {u"q", P::tokenNormal},
        {u"\"", P::tokenSpecialMark},
        {u"~\x7F", P::tokenPunctuation},
        {u"", P::tokenInvalid},
    };
    for (const auto& w : words) {
        SString word;
        // The message gives the length of the expected word, because a standard output stream
        // cannot print char16_t text.
        EXPECT_EQ(p.ReadWord(word), w.kind) << std::u16string(w.word).size();
        EXPECT_EQ(StringParserText(word), w.word);
    }
}

TEST(ParserTokens, CharacterClassTables) {
    for (char16_t c : std::u16string(u"\"'(),;<>[]{}"))
        EXPECT_TRUE(SSystem::IsParserSpecialMark(c)) << static_cast<int>(c);
    // Blank, tab and 0x7F are punctuation as well, so this table alone does not tell a blank from
    // an operator.
    for (char16_t c : std::u16string(u"!#$%&*+-./:=\\^`|~ \t\x7F"))
        EXPECT_TRUE(SSystem::IsParserPunctuation(c) && !SSystem::IsParserSpecialMark(c))
            << static_cast<int>(c);
    // Word characters have no table of their own: a character belongs to a word when neither test
    // accepts it.
    for (char16_t c : std::u16string(u"aZ09_?@\u00E9\u3042"))
        EXPECT_FALSE(SSystem::IsParserPunctuation(c) || SSystem::IsParserSpecialMark(c))
            << static_cast<int>(c);
    // Zero counts as punctuation, so a run of word characters cannot continue through a
    // terminator.
    EXPECT_TRUE(SSystem::IsParserPunctuation(0));
}

// ---- numbers ----

TEST(ParserNumbers, CheckNumberKinds) {
    // The kind combines a radix with further bits. Plain digits give 0, a suffix gives its radix,
    // and a decimal point gives 512. The C prefixes add 256, so 0x1F gives 256 + 16 = 272 and 017
    // gives 256 + 8 = 264. A leading zero followed by a digit above 7 falls back to 0. The text
    // must have a digit after its blanks and sign, so ".5" is invalid.
    const struct {
        const char16_t* text;
        u32 flags;
        int kind;
    } cases[] = {
        {u"12h", 0, 16},
        {u"101b", 0, 2},
        {u"1F", 0, 0},
        {u"1.5", 0, 512},
        {u"17o", 0, 8},
        {u"99t", 0, 10},
        {u"1.5h", 0, 16 | 512},
        {u"  - 3", 0, 0},
        {u"x1", 0, P::numberInvalid},
        {u"-x", 0, P::numberInvalid},
        {u".5", 0, P::numberInvalid},
        {u"", 0, P::numberInvalid},
        {u"0x1F", P::ctrlCStyleNumber, 272},
        {u"0X1F", P::ctrlCStyleNumber, 272},
        {u"017", P::ctrlCStyleNumber, 264},
        {u"019", P::ctrlCStyleNumber, 0},
        {u"01A", P::ctrlCStyleNumber, 0},  // a hexadecimal digit is above 7 too
        {u"1e5", P::ctrlCStyleNumber, 512},
        {u"0.5", P::ctrlCStyleNumber, 512},
        {u"1e5", 0, 0},  // without C style, e is a digit
        {u"12h", P::ctrlNoRadixPostfix, 0},
        {u"101b", P::ctrlNoRadixPostfix, 0},
        {u"0x1F", 0, 0},  // no prefixes without C style
    };
    for (const auto& c : cases) {
        SStringParser p(c.text);
        EXPECT_EQ(p.CheckNumber(c.flags), c.kind)
            << std::u16string(c.text).size() << " " << c.flags;
        // CheckNumber only looks ahead. A caller can pass the kind on to ReadInteger or ReadReal,
        // which then start at the same place.
        EXPECT_EQ(p.GetPosition(), 0u);  // the position is restored
    }
}

TEST(ParserNumbers, ReadInteger) {
    // The kind decides the radix and where reading stops. "1019" in radix 2 takes 1, 0, 1, which
    // is 5, and leaves the 9. "377" with kind 264 is 3 * 64 + 7 * 8 + 7 = 255. With kind 512 only
    // the whole part of "1.5" is taken. 18446744073709551617 is 2^64 + 1 and wraps to 1. Since
    // "x12" gives 0 too, a zero result does not prove that a number was there.
    const struct {
        const char16_t* text;
        int kind;
        i64 value;
        const char16_t* rest;
    } cases[] = {
        {u"0x1F;", 272, 31, u";"}, {u"1Fh;", 16, 31, u";"},  // the suffix is passed
        {u"1Fh;", 272, 31, u"h;"},                           // only when it names the kind exactly
        {u"- 42", 10, -42, u""},                             // a blank between sign and digits
        {u"+7x", 0, 7, u"x"},      {u"377", 264, 255, u""},
        {u"1019", 2, 5, u"9"},     {u"101b", 2, 5, u""},
        {u"17o", 8, 15, u""},      {u"12t", 10, 12, u""},
        {u"ff", 16, 255, u""},   // hexadecimal may start with a letter
        {u"x12", 10, 0, u"12"},  // no digit: 0, the character taken is consumed
        {u"1.5", 512, 1, u".5"},   {u"18446744073709551617", 10, 1, u""},  // wraps in 64 bits
    };
    for (const auto& c : cases) {
        SStringParser p(c.text);
        EXPECT_EQ(p.ReadInteger(c.kind), c.value) << std::u16string(c.text).size();
        EXPECT_EQ(Rest(p), c.rest);
    }
}

TEST(ParserNumbers, ReadReal) {
    // Kind 0 reads decimal digits with fraction and exponent. With another radix the fraction
    // follows that radix: .8 in radix 16 is 8 / 16, and .1 in radix 2 is 1 / 2. An exponent too
    // large for a double ends in infinity, not in an error.
    const struct {
        const char16_t* text;
        int kind;
        double value;
        const char16_t* rest;
    } cases[] = {
        {u"2.5e2", 0, 250, u""},           {u"-0.125", 0, -0.125, u""},
        {u"1e-3,", 0, 0.001, u","},        {u"3.25E+1", 0, 32.5, u""},
        {u"1.8h", 16 | 512, 1.5, u""},  // radix 16: .8 is a half, and the suffix passed
        {u"0.1b", 2 | 512, 0.5, u""},      {u"7", 0, 7, u""},
        {u"1e99999999", 0, HUGE_VAL, u""},
    };
    for (const auto& c : cases) {
        SStringParser p(c.text);
        // This comparison tolerates a few units in the last place, which values such as 0.001 need
        // because they have no exact binary form.
        EXPECT_DOUBLE_EQ(p.ReadReal(c.kind), c.value) << std::u16string(c.text).size();
        EXPECT_EQ(Rest(p), c.rest);
    }
    SStringParser minus(u"-x");
    const double zero = minus.ReadReal(0);
    // Negative zero compares equal to zero, so this line alone would not notice the sign; signbit
    // does.
    EXPECT_EQ(zero, 0.0);
    EXPECT_TRUE(std::signbit(zero));  // the sign is applied to the missing number
}

TEST(ParserNumbers, Lists) {
    i64 items[4] = {};
    SStringParser a(u"1, 0x10 ,3h");
    // Blanks on both sides of a delimiter are skipped, and the last item needs no delimiter after
    // it. Each item is classified by itself, so plain, prefixed and suffixed numbers can be mixed
    // in one list.
    EXPECT_EQ(a.ReadIntegers(items, 3, P::ctrlCStyleNumber, u","), 3);
    EXPECT_EQ(items[0], 1);
    EXPECT_EQ(items[1], 16);
    EXPECT_EQ(items[2], 3);

    // A missing delimiter: the item is stored, not counted.
    SStringParser b(u"5 6");
    // The list before left a 1 here. Clearing it shows that the 5 comes from this call, although
    // the call returns 0; entries beyond the returned count may therefore have been overwritten.
    items[0] = 0;
    EXPECT_EQ(b.ReadIntegers(items, 2, 0, u","), 0);
    EXPECT_EQ(items[0], 5);
    // Without delimiters blanks separate.
    SStringParser c(u"5 6 x");
    // The x is no number and ends the list, so the result is the two items before it.
    EXPECT_EQ(c.ReadIntegers(items, 3, 0, nullptr), 2);
    EXPECT_EQ(items[1], 6);

    SStringParser hex(u"FF, 1Fh ,a;g");
    // The delimiters are a set, so a comma and a semicolon both separate. Items need no prefix, a
    // suffix h is passed over, and g ends the list because it is no hexadecimal digit.
    EXPECT_EQ(hex.ReadHexIntegers(items, 4, u",;"), 3);
    EXPECT_EQ(items[0], 255);
    EXPECT_EQ(items[1], 31);
    EXPECT_EQ(items[2], 10);

    double reals[3] = {};
    SStringParser r(u"1.5/-2/3e1");
    EXPECT_EQ(r.ReadReals(reals, 3, P::ctrlCStyleNumber, u"/"), 3);
    EXPECT_DOUBLE_EQ(reals[0], 1.5);
    EXPECT_DOUBLE_EQ(reals[1], -2);
    EXPECT_DOUBLE_EQ(reals[2], 30);
    EXPECT_EQ(r.ReadReals(nullptr, 3, 0, nullptr), 0);
}

// ---- lines ----

TEST(ParserLines, SkipLineCodes) {
    // The return value names the line break that was passed. CR LF is packed into one value,
    // 0x000D in the upper half and 0x000A in the lower; a single break gives its own code, and 0
    // means the text ended without one. LF CR is not a pair, so the CR stays as a break of its
    // own.
    const struct {
        const char16_t* text;
        u32 code;
        const char16_t* rest;
    } cases[] = {
        {u"ab\r\ncd", 0x000D000A, u"cd"}, {u"ab\rcd", 13, u"cd"}, {u"ab\ncd", 10, u"cd"},
        {u"ab\n\rcd", 10, u"\rcd"},       {u"abc", 0, u""},
    };
    for (const auto& c : cases) {
        SStringParser p(c.text);
        EXPECT_EQ(p.SkipLine(), c.code);
        EXPECT_EQ(Rest(p), c.rest);
    }
    SStringParser p(u"one\r\ntwo");
    u32 code = 0;
    // The returned line keeps its break, so joining the lines gives back the text.
    EXPECT_EQ(StringParserText(p.ReadLine(&code)), u"one\r\n");
    EXPECT_EQ(code, 0x000D000Au);
    SString line;
    // The last line has no break and returns 0 although it was read. A loop over lines must look
    // at the text or the position too, not only at this code.
    EXPECT_EQ(p.ReadLine(line), 0u);
    EXPECT_EQ(StringParserText(line), u"two");
}

TEST(ParserLines, LineAndColumn) {
    SStringParser p(u"ab\r\ncd\nxy");
    // The index is input and output: it goes in as an offset from 0 and comes back as a column
    // from 1. Offset 7 is the first character of the third line, so it becomes 1.
    int index = 7;  // the x
    SString lineText;
    EXPECT_EQ(p.GetLineAndColumn(lineText, &index), 3);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(StringParserText(lineText), u"xy");

    // The call above replaced the offset by a column, so the index is set anew.
    index = 5;  // the d
    EXPECT_EQ(p.GetLineAndColumn(lineText, &index), 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(StringParserText(lineText), u"cd\n");
    EXPECT_EQ(p.GetPosition(), 0u);  // locating does not move the parser

    int start = -1;
    EXPECT_EQ(p.GetLinePosition(4, &start), 2);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(p.GetLinePosition(1000, &start), 3);  // clipped to the text
    EXPECT_EQ(start, 7);
    SStringParser cr(u"a\rb\r\rc");
    EXPECT_EQ(cr.GetLinePosition(5, &start), 4);
}

// ---- strings, terms and expressions ----

TEST(ParserScan, SkipEnclosedHonoursEscapesPerQuote) {
    const std::u16string text = u"a\\\"b\"c";  // a \ " b " c
    SStringParser p(text.c_str());
    p.SkipEnclosed(u'"', 0);
    // SkipEnclosed starts behind the opening quote and stops on the closing one without passing
    // it. The quote at 2 is escaped, so the one at 4 closes; with the flag below, the backslash is
    // an ordinary character and the quote at 2 closes.
    EXPECT_EQ(p.GetPosition(), 4u);
    p.SetPosition(0);
    p.SkipEnclosed(u'"', P::ctrlNoEscInDQuote);
    EXPECT_EQ(p.GetPosition(), 2u);

    SStringParser q(u"a\\'b'c");
    q.SkipEnclosed(u'\'', 0);
    EXPECT_EQ(q.GetPosition(), 4u);
    q.SetPosition(0);
    q.SkipEnclosed(u'\'', P::ctrlNoEscInQuote);
    EXPECT_EQ(q.GetPosition(), 2u);
    // Other closers know no escapes.
    SStringParser r(u"a\\)b)");
    r.SkipEnclosed(u')', 0);
    EXPECT_EQ(r.GetPosition(), 2u);
    // A backslash at the end does not step past it.
    SStringParser s(u"ab\\");
    s.SkipEnclosed(u'"', 0);
    EXPECT_EQ(s.GetPosition(), 3u);
}

TEST(ParserScan, ReadEnclosedAndStringOrToken) {
    SStringParser p(u"abc\" rest");
    SString out;
    // ReadEnclosed returns the closer and, unlike SkipEnclosed, moves past it. The closer is not
    // part of the text.
    EXPECT_EQ(p.ReadEnclosed(out, u'"', 0), u'"');
    EXPECT_EQ(StringParserText(out), u"abc");
    EXPECT_EQ(Rest(p), u" rest");
    char16_t got = 1;
    // Without a closer the whole rest is returned, and only the zero in `got` tells this from a
    // closed text. It starts as 1 so that the zero must come from the call.
    EXPECT_EQ(StringParserText(p.ReadEnclosed(u'"', 0, &got)), u" rest");
    EXPECT_EQ(got, 0);

    SStringParser q(u"  'it\\'s' plain \"two words\"");
    EXPECT_TRUE(q.GetStringOrToken(out, 0));
    // The quotes are removed but the escape is kept as written, so a caller who wants the plain
    // text still has to resolve the backslash.
    EXPECT_EQ(StringParserText(out), u"it\\'s");
    EXPECT_EQ(StringParserText(q.GetStringOrToken(0)), u"plain");
    EXPECT_EQ(StringParserText(q.GetStringOrToken(0)), u"two words");
    EXPECT_FALSE(q.GetStringOrToken(out, 0));
}

TEST(ParserScan, TermsAndExpressions) {
    SStringParser p(u"f(a,b),c");
    SString out;
    // The comma inside the parentheses belongs to the nested term. The first one outside ends the
    // expression; it is returned and passed, but is not part of the text.
    EXPECT_EQ(p.ReadExpression(out, u",)", 0), u',');
    EXPECT_EQ(StringParserText(out), u"f(a,b)");
    EXPECT_EQ(Rest(p), u"c");

    // Inside brackets only the matching closer closes: the ']' within the
    // parentheses is an ordinary mark.
    SStringParser t(u" \"x)\" [a (b] c)] {d} e");
    // Terms keep their quotes and brackets, unlike the results of GetStringOrToken. The ')' inside
    // the quotes closes nothing.
    const std::u16string terms[] = {u"\"x)\"", u"[a (b] c)]", u"{d}", u"e"};
    for (const auto& term : terms)
        EXPECT_EQ(StringParserText(t.ReadTerm(0)), term);
    EXPECT_FALSE(t.ReadTerm(out, 0));

    // The closer of a bracket is returned; an unclosed one reaches the end.
    SStringParser s(u"(a)");
    EXPECT_EQ(s.SkipTerm(0), u')');
    SStringParser u(u"(a");
    EXPECT_EQ(u.SkipTerm(0), 0);
    EXPECT_EQ(u.GetPosition(), 2u);

    SStringParser e(u"a + (b, c");
    char16_t closer = 1;
    // The parenthesis is never closed, so the comma after b counts as nested and does not stop the
    // scan. The text runs to the end, and the zero closer reports that no stop character was
    // found.
    EXPECT_EQ(StringParserText(e.ReadExpression(u",", 0, &closer)), u"a + (b, c");
    EXPECT_EQ(closer, 0);
}

TEST(ParserScan, DeepNestingNeedsNoDeepStack) {
    // With one function call per level this text would need 200000 nested frames, so the open
    // brackets have to be kept off the call stack. The expected length is 2 * 200000 brackets and
    // the x.
    std::u16string deep(200000, u'(');
    deep += u"x";
    deep += std::u16string(200000, u')');
    deep += u",y";
    SStringParser p(deep.c_str());
    SString out;
    EXPECT_EQ(p.ReadExpression(out, u",", 0), u',');
    EXPECT_EQ(out.GetLength(), 400001u);
    EXPECT_EQ(Rest(p), u"y");
}

TEST(ParserScan, Matching) {
    SStringParser p(u"  ab");
    EXPECT_FALSE(p.MatchString(u"ac"));
    // A failed MatchString still leaves the leading blanks passed, whereas a failed MatchWord
    // further down puts the position back to where it was.
    EXPECT_EQ(p.GetPosition(), 2u);       // after the blanks
    EXPECT_FALSE(p.MatchString(u"abc"));  // reaches past the text
    EXPECT_TRUE(p.MatchString(u"ab"));
    EXPECT_EQ(p.GetPosition(), 4u);

    SStringParser n(u"Hello World");
    EXPECT_TRUE(n.MatchStringNoCase(u"hELLO"));
    // After "Hello" the blank is skipped and the position is on the W. The failed match consumes
    // no letters, so the next line can try the same word without regard to case.
    EXPECT_FALSE(n.MatchString(u"world"));
    EXPECT_TRUE(n.MatchStringNoCase(u"world"));

    SStringParser w(u" foo bar");
    // MatchWord compares with the complete next word, so the beginning of "foo" is not enough.
    EXPECT_FALSE(w.MatchWord(u"fo"));
    EXPECT_EQ(w.GetPosition(), 0u);  // restored
    EXPECT_TRUE(w.MatchWord(u"foo"));
    EXPECT_TRUE(w.MatchWord(u"bar"));

    SStringParser c(u"  ;x");
    EXPECT_EQ(c.ReadCharOf(u",;"), u';');
    // The x is not in the set, so it gives 0 and stays unread.
    EXPECT_EQ(c.ReadCharOf(u",;"), 0);
    EXPECT_EQ(Rest(c), u"x");
    EXPECT_EQ(c.ReadCharOf(nullptr), 0);
}

TEST(ParserScan, TokensBlanksAndSeeking) {
    SStringParser p(u"  one\ttwo  ");
    EXPECT_EQ(StringParserText(p.ReadToken()), u"one");
    SString t;
    EXPECT_TRUE(p.ReadToken(t));
    EXPECT_EQ(StringParserText(t), u"two");
    EXPECT_FALSE(p.ReadToken(t));
    // Only the end of the text is left, and SkipBlanks reports that nothing follows.
    EXPECT_FALSE(p.SkipBlanks());

    SStringParser s(u"abcabc");
    s.SetPosition(1);
    EXPECT_TRUE(s.SeekString(u"abc"));
    // The search starts at the current position, so from 1 it finds the second "abc". The position
    // ends on the start of the match, not behind it, and the failed searches below leave it there.
    EXPECT_EQ(s.GetPosition(), 3u);
    EXPECT_FALSE(s.SeekString(u"abcd"));
    EXPECT_FALSE(s.SeekString(u""));
    EXPECT_FALSE(s.SeekString(nullptr));
    EXPECT_EQ(s.GetPosition(), 3u);
}

// ---- text, positions and marks ----

TEST(ParserText, PositionsMarksAndSubStrings) {
    SStringParser p(u"hello world");
    EXPECT_EQ(p.SetPosition(100), 11u);
    EXPECT_EQ(p.CurrentChar(), 0);
    // Reading at the end returns 0 and does not advance, so repeated calls cannot run past the
    // text. A loaded text may contain zeros itself, so only the position tells the end for
    // certain.
    EXPECT_EQ(p.GetChar(), 0);
    EXPECT_EQ(p.GetPosition(), 11u);
    p.SetPosition(4);
    // The offset is relative to the position, here 4. An offset of -5 would be one before the text
    // and 7 would be its length, 11; both give 0.
    EXPECT_EQ(p.PeekChar(0), u'o');
    EXPECT_EQ(p.PeekChar(-4), u'h');
    EXPECT_EQ(p.PeekChar(-5), 0);
    EXPECT_EQ(p.PeekChar(7), 0);

    p.SetMark();
    p.SetPosition(8);
    EXPECT_EQ(StringParserText(p.GetSubStringFromMark()), u"o wo");
    // Taking the text from the mark also moves the mark to the position, so successive calls
    // return adjoining pieces.
    EXPECT_EQ(p.GetMark(), 8u);
    EXPECT_EQ(StringParserText(p.GetSubStringFrom(6)), u"wo");
    EXPECT_EQ(StringParserText(p.GetSubStringFrom(8)), u"");
    p.SetMark();
    p.SetPosition(0);
    p.SeekToMark();
    EXPECT_EQ(p.GetPosition(), 8u);

    // The second argument is a length, clipped to the text, and -1 means up to the end.
    // AttachSubString in the next test takes an end offset instead.
    EXPECT_EQ(StringParserText(p.GetSubString(6, 3)), u"wor");
    EXPECT_EQ(StringParserText(p.GetSubString(6, -1)), u"world");
    EXPECT_EQ(StringParserText(p.GetSubString(6, 100)), u"world");
    EXPECT_EQ(StringParserText(p.GetSubString(11, 1)), u"");
}

TEST(ParserText, AttachingAndCopying) {
    SString text(u"abcdef");
    SStringParser p(u"own");
    p.SetFileName(u"file.txt");
    p.AttachString(text);
    // The parser points into the buffer of `text`, so that string must stay alive and unchanged
    // for as long as it is being parsed.
    EXPECT_EQ(p.GetParsedText(), text.GetData());  // parsed in place
    EXPECT_TRUE(p.IsNull());                       // the own copy is gone
    EXPECT_EQ(p.GetPosition(), 0u);

    SStringParser sub;
    // The range is start and exclusive end, so 2 and 4 select two characters. An end of -1 or
    // beyond the text is taken as its end; a start at the end or a reversed range gives an empty
    // text instead of an error.
    sub.AttachSubString(p, 2, 4);
    EXPECT_EQ(StringParserText(sub.ReadToken()), u"cd");
    sub.AttachSubString(p, 3, -1);
    EXPECT_EQ(StringParserText(sub.ReadToken()), u"def");
    sub.AttachSubString(p, 4, 100);
    EXPECT_EQ(StringParserText(sub.ReadToken()), u"ef");
    sub.AttachSubString(p, 6, 8);
    EXPECT_EQ(sub.GetParsedLength(), 0u);
    sub.AttachSubString(p, 4, 2);
    EXPECT_EQ(sub.GetParsedLength(), 0u);
    EXPECT_EQ(sub.GetFileName(), nullptr);

    // A sub-string of a parser's own text, taken by the parser itself.
    SStringParser self(u"0123456789");
    // Source and target are the same object here, so the own text must not be released before the
    // range has been taken from it.
    self.AttachSubString(self, 3, 6);
    EXPECT_EQ(StringParserText(self.ReadToken()), u"345");

    const char16_t buffer[] = u"xyz tail";
    p.AttachText(buffer, 3);
    EXPECT_EQ(StringParserText(p.ReadToken()), u"xyz");
    // With -1 the length is found from the terminator, which takes in all 8 characters instead of
    // the 3 given before.
    p.AttachText(buffer, -1);
    EXPECT_EQ(p.GetParsedLength(), 8u);

    SStringParser owner(u"copy me");
    owner.SetPosition(5);
    SStringParser copy;
    copy.CopyFrom(owner);
    // CopyFrom makes a separate buffer for a text the parser owns, so the two parsers do not
    // depend on each other afterwards.
    EXPECT_NE(copy.GetParsedText(), owner.GetParsedText());
    EXPECT_EQ(copy.GetPosition(), 5u);
    EXPECT_EQ(StringParserText(copy.ReadToken()), u"me");

    // A parser of an attached text has no own copy: the copy gets none,
    // and its position stays within what it has.
    SStringParser attached;
    attached.AttachString(text);
    attached.SetPosition(4);
    copy.CopyFrom(attached);
    EXPECT_EQ(copy.GetParsedLength(), 0u);
    // Position 4 would lie outside the empty text, so it is brought back to 0 and GetChar below
    // has nothing to read.
    EXPECT_EQ(copy.GetPosition(), 0u);
    EXPECT_EQ(copy.GetChar(), 0);
}

// ---- class information and the virtual table ----

TEST(ParserClass, RecordsAndCasts) {
    SStringParser p(u"x");
    EXPECT_STREQ(p.GetClassName(), "SSystem::SStringParser");
    EXPECT_EQ(p.GetClassInfo(), &SStringParser::classInfo);
    EXPECT_TRUE(p.IsKindOf(&SStringParser::classInfo));
    EXPECT_TRUE(p.IsKindOf(&SSystem::SStringClassInfo));
    // The records lead from the parser to the string and not to NBXObject, so casts to the object
    // root return null.
    EXPECT_FALSE(p.IsKindOf(&NBXObject::classInfo));
    EXPECT_EQ(p.DynamicCast(&SStringParser::classInfo), &p);
    EXPECT_EQ(p.DynamicCast(&SSystem::SStringClassInfo), static_cast<SString*>(&p));
    // The string record is recognised by its name.
    const NBXClassInfo lookalike = {"SSystem::SString", nullptr, nullptr};
    // This record has another address than the real string record, so comparing pointers alone
    // would not find it.
    EXPECT_EQ(p.DynamicCast(&lookalike), static_cast<SString*>(&p));
    EXPECT_EQ(p.DynamicCast(&NBXObject::classInfo), nullptr);
    EXPECT_EQ(p.DynamicCast(nullptr), nullptr);
}

// A tokeniser that takes digits one at a time: every operation built on
// SkipTokenChars follows it.
class DigitTokeniser : public SStringParser {
public:
    using SStringParser::SStringParser;
    int SkipTokenChars() override {
        const char16_t c = CurrentChar();
        if (c >= u'0' && c <= u'9') {
            GetChar();
            // The 7 comes back unchanged from ReadWord, which shows that the result was produced
            // by this override. The base class would have taken "123" as one word.
            return 7;
        }
        return SStringParser::SkipTokenChars();
    }
};

TEST(ParserClass, OperationsGoThroughTheTable) {
    DigitTokeniser t(u"123 ab");
    SString word;
    EXPECT_EQ(t.ReadWord(word), 7);
    EXPECT_EQ(StringParserText(word), u"1");
    // ReadTerm and MatchWord also see one digit at a time: the term is "2", and only "3" is left
    // to match.
    EXPECT_EQ(StringParserText(t.ReadTerm(0)), u"2");
    EXPECT_TRUE(t.MatchWord(u"3"));
    EXPECT_EQ(t.ReadWord(word), P::tokenNormal);
    EXPECT_EQ(StringParserText(word), u"ab");
}

// ---- loading ----

// Hands out its bytes in pieces of at most `piece` bytes.
class PieceStream : public SSystem::SInputStream {
public:
    PieceStream(std::string bytes, u32 piece) : bytes_(std::move(bytes)), piece_(piece) {}
    u32 Read(void* buffer, u32 bytes) override {
        // Every call is counted, including one that returns no bytes, so a test can tell how far
        // the loader went on reading.
        ++reads;
        u32 n = static_cast<u32>(bytes_.size() - at_);
        n = std::min({n, bytes, piece_});
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return n;
    }
    int reads = 0;

private:
    std::string bytes_;
    std::size_t at_ = 0;
    u32 piece_;
};

TEST(ParserLoad, ReadsTheStreamAndGuessesTheEncoding) {
    // An encoding of -1 asks for a guess, and any other value is used as given. Rows containing a
    // zero byte pass their length, because a string built from a plain literal would end at the
    // zero. The zero stays in the parsed text; only Ctrl-Z ends it.
    const struct {
        std::string bytes;
        int encoding;
        std::u16string text;
    } cases[] = {
        {"plain text", -1, u"plain text"},
        {"\x82\xA0\x41", -1, u"\u3042A"},                // Shift_JIS guessed
        {"\xA4\xA2\x41", -1, u"\u3042A"},                // EUC-JP guessed
        {std::string("\xFF\xFE\x41\x00", 4), -1, u"A"},  // UTF-16 mark
        {"\xF0\x41", -1, u"\uFFFDA"},                    // no guess: UTF-8
        {"\x82\xA0\x41", 3, u"?A"},  // the encoding given wins: 82 A0 is no EUC character
        {std::string("a\0b\x1A junk", 9), -1, std::u16string(u"a\0b", 3)},  // Ctrl-Z ends
        {"", -1, u""},
    };
    for (const auto& c : cases) {
        PieceStream stream(c.bytes, 1024);
        SStringParser p;
        p.SetPosition(0);
        EXPECT_EQ(p.LoadStream(&stream, c.encoding), 0);
        // The parsed text may be null after an empty load, and a string must not be built from a
        // null pointer, so an empty literal takes its place.
        EXPECT_EQ(std::u16string(p.GetParsedText() ? p.GetParsedText() : u"", p.GetParsedLength()),
                  c.text)
            << c.bytes;
        EXPECT_EQ(p.GetPosition(), 0u);
    }
}

TEST(ParserLoad, ReadsPieceByPieceUpToCtrlZ) {
    std::string big(5000, 'x');
    big[3000] = 0x1A;
    PieceStream stream(big, 700);
    SStringParser p;
    EXPECT_EQ(p.LoadStream(&stream, 1), 0);
    EXPECT_EQ(p.GetParsedLength(), 3000u);
    // The reads end at 700, 1400, 2100, 2800 and 3500, so the Ctrl-Z at 3000 arrives with the
    // fifth. The 1500 bytes behind that are not requested.
    EXPECT_EQ(stream.reads, 5);  // the read holding Ctrl-Z is the last

    PieceStream empty("", 10);
    EXPECT_EQ(p.LoadStream(&empty, -1), 0);
    // Loading an empty stream replaces the 3000 characters from before instead of keeping them.
    EXPECT_EQ(p.GetParsedLength(), 0u);
    // A null stream returns 0 just like a successful load, while LoadFile below returns 1 for a
    // null path.
    EXPECT_EQ(p.LoadStream(nullptr, -1), 0);
}

TEST(ParserLoad, LoadFileStoresThePath) {
    const nbx_test::ScratchFolder folder(u"nbx_string_parser");
    const std::u16string wide = folder / u"text.txt";
    // The first three bytes are U+3042 in UTF-8, so the token read below shows that encoding 1 was
    // applied to the file's bytes.
    nbx_test::ScratchFolder::WriteFile(folder.PathOf(u"text.txt"), "\xE3\x81\x82 line\r\nnext");
    SStringParser p;
    EXPECT_EQ(p.LoadFile(wide.c_str(), 1), 0);
    EXPECT_EQ(StringParserText(p.ReadToken()), u"\u3042");
    ASSERT_NE(p.GetFileName(), nullptr);
    EXPECT_EQ(std::u16string(p.GetFileName()), wide);
    // The file is removed so that the same path, which has just worked, fails in the next load.
    std::filesystem::remove(folder.PathOf(u"text.txt"));

    SStringParser missing;
    EXPECT_EQ(missing.LoadFile(wide.c_str(), -1), 1);
    // The path is stored only when loading succeeds, so after a failure there is no file name.
    EXPECT_EQ(missing.GetFileName(), nullptr);
    EXPECT_EQ(missing.LoadFile(nullptr, -1), 1);
}

}  // namespace
