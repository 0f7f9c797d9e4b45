/*
 * Checks the observable behaviour of SString against exact values: buffer sizes, comparison
 * results, path parts, number texts and replacements, down to what is left after a failed
 * allocation. Tests run on a fixture whose hooks record live buffers and can make requests fail,
 * so ownership is checked along with the text. Most groups walk a table of cases and name the
 * failing index with SCOPED_TRACE. StringText turns a result into a std::u16string for comparing.
 * Two distinctions run through the tests: a null string is not a buffered empty one, and capacity
 * counts the terminating 0 unit while length does not.
 */
#include "runtime/string/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/platform/platform.h"
#include "runtime/tests/counting_hooks.h"

namespace {

using SSystem::SString;

// Builds the copy from pointer and length instead of up to the first 0 unit, so a wrong length or
// a 0 unit inside the text shows up as a mismatch.
std::u16string StringText(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Every buffer must come from the allocator words and be back by the end.
using StringTest = nbx_test::CountedBuffersTest;

// ---- construction, storage and sizing ----

TEST_F(StringTest, BuffersComeFromTheHooksAndAreSizedExactly) {
    SString s(u"hello");
    EXPECT_TRUE(hooks.IsLive(s.GetData()));
    EXPECT_EQ(s.GetLength(), 5u);
    // Five units and the terminator make 6, and the allocator is asked for those 6 units and no
    // slack.
    EXPECT_EQ(s.GetCapacity(), 6u);
    EXPECT_EQ(hooks.LastRequest(), 6 * sizeof(char16_t));
    EXPECT_EQ(s.GetData()[5], 0);

    // Appending one unit at a time grows to exactly length + 1 each time.
    SString grown;
    for (u32 n = 1; n <= 20; ++n) {
        ASSERT_TRUE(grown.AppendChar(u'x'));
        EXPECT_EQ(grown.GetCapacity(), n + 1);
        EXPECT_EQ(grown.GetData()[n], 0);
    }
    // Never shrunk: a shorter text reuses the buffer.
    const char16_t* buffer = grown.GetData();
    EXPECT_NE(grown.Assign(u"ab"), nullptr);
    EXPECT_EQ(grown.GetData(), buffer);
    EXPECT_EQ(grown.GetCapacity(), 21u);
    EXPECT_EQ(StringText(grown), u"ab");
    // Narrow conversions go through the hooks as well.
    SSystem::SArray<unsigned char> narrow;
    // The converted bytes live in the caller's array; the string itself is left alone.
    ASSERT_NE(grown.ToAnsi(narrow), nullptr);
    EXPECT_TRUE(hooks.IsLive(narrow.GetData()));
}

TEST_F(StringTest, NullAndBufferedEmptyStayDistinct) {
    SString null;
    EXPECT_TRUE(null.IsNull());
    SString copyOfNull(null);
    EXPECT_TRUE(copyOfNull.IsNull());
    SString assignedNull;
    // Assign returns the buffer, so nullptr is the normal result for a null source. A failed
    // allocation returns nullptr too, but then the old text stays; here the string ends up null.
    EXPECT_EQ(assignedNull.Assign(null), nullptr);
    EXPECT_TRUE(assignedNull.IsNull());

    SString empty(u"");
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(empty.GetLength(), 0u);
    SString copyOfEmpty(empty);
    EXPECT_FALSE(copyOfEmpty.IsNull());
    SString assignedEmpty;
    EXPECT_NE(assignedEmpty.Assign(empty), nullptr);
    EXPECT_FALSE(assignedEmpty.IsNull());
    EXPECT_EQ(assignedEmpty.GetData()[0], 0);
    // IsEqual looks at the content, so a null and an empty string are equal; IsNull is what tells
    // them apart.
    EXPECT_TRUE(empty.IsEqual(null));

    // A null source frees the buffer.
    SString s(u"text");
    EXPECT_EQ(s.Assign(null), nullptr);
    EXPECT_TRUE(s.IsNull());
    EXPECT_EQ(s.GetCapacity(), 0u);
    // The cast gives the null pointer a definite type, so the call goes to the wide text form of
    // Assign.
    EXPECT_EQ(s.Assign(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_TRUE(s.IsNull());
}

TEST_F(StringTest, ConstructorsAndMoves) {
    EXPECT_EQ(StringText(SString(u"abcdef", 3)), u"abc");
    EXPECT_EQ(StringText(SString("narrow")), u"narrow");
    // The arguments after the value are width and radix; width 0 means as many digits as the
    // number needs.
    EXPECT_EQ(StringText(SString(i64{-42}, 0, 10)), u"-42");
    EXPECT_EQ(StringText(SString(0.25)), u"0.25");
    SString a(u"moved");
    const char16_t* buffer = a.GetData();
    SString b(std::move(a));
    // The same address proves that the move handed the buffer over. A copy would have had to sit
    // at another address, as the old buffer would still be in use.
    EXPECT_EQ(b.GetData(), buffer);
    SString c;
    c = std::move(b);
    EXPECT_EQ(StringText(c), u"moved");
    c = u"other";
    EXPECT_EQ(StringText(c), u"other");
}

TEST_F(StringTest, BufferAccess) {
    SString s;
    // The argument counts text units, and room for the terminator is added: 10 gives a capacity of
    // 11. The length stays 0 until ReleaseBuffer or SetLength sets it.
    char16_t* buffer = s.GetBuffer(10);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(s.GetCapacity(), 11u);
    EXPECT_EQ(s.GetLength(), 0u);
    buffer[0] = u'a';
    buffer[1] = u'b';
    buffer[2] = 0;
    // Without an argument the length is found by looking for the first 0 unit, here at index 2.
    // Writing through the buffer alone does not update the length.
    s.ReleaseBuffer();
    EXPECT_EQ(StringText(s), u"ab");
    // Without a 0 unit the length stops at the buffer's last unit.
    for (int i = 0; i < 11; ++i)
        buffer[i] = u'z';
    // All 11 units are 'z' now, so the search finds no 0. The length becomes 11 - 1 = 10 and the
    // last 'z' is overwritten by the terminator.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 10u);
    EXPECT_EQ(buffer[10], 0);
    // A length larger than the buffer is cut to capacity - 1, again 10.
    s.ReleaseBuffer(100);
    EXPECT_EQ(s.GetLength(), 10u);
    s.ReleaseBuffer(3);
    EXPECT_EQ(StringText(s), u"zzz");

    ASSERT_TRUE(s.SetLength(5));
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(s.GetData()[5], 0);
    EXPECT_FALSE(s.SetLength(-1));
    // Unlike GetBuffer, Reserve takes the whole size with the terminator included: 50 gives a
    // capacity of 50, not 51. Length survives the growth.
    ASSERT_TRUE(s.Reserve(50));
    EXPECT_EQ(s.GetCapacity(), 50u);
    EXPECT_EQ(s.GetLength(), 5u);

    SString t(u"abc");
    EXPECT_EQ(t.GetAt(0), u'a');
    // Index 3 is the length of "abc"; it and negative indices read as 0 instead of failing.
    // GetAtFromEnd counts back from the last unit, so 0 is 'c' and 3 is already outside.
    EXPECT_EQ(t.GetAt(3), 0);
    EXPECT_EQ(t.GetAt(-1), 0);
    EXPECT_EQ(t.GetAtFromEnd(0), u'c');
    EXPECT_EQ(t.GetAtFromEnd(2), u'a');
    EXPECT_EQ(t.GetAtFromEnd(3), 0);
}

TEST_F(StringTest, AssignPartInsideTheOwnBuffer) {
    SString s(u"hello world");
    const char16_t* buffer = s.GetData();
    // A count of -1 takes the rest of the text. The source starts 6 units into the string's own
    // buffer, so the text is moved to the front and the buffer kept; replacing the buffer first
    // would lose the source.
    EXPECT_NE(s.AssignPart(s.GetData() + 6, -1), nullptr);
    EXPECT_EQ(StringText(s), u"world");
    EXPECT_EQ(s.GetData(), buffer);
    // A count reaching past the buffer is clipped to it.
    SString t(u"hello world");
    EXPECT_NE(t.AssignPart(t.GetData() + 6, 1000), nullptr);
    EXPECT_EQ(StringText(t), u"world");
    EXPECT_EQ(t.GetCapacity(), 12u);
    // From another text: a plain assignment.
    SString u;
    EXPECT_NE(u.AssignPart(u"abcdef", 2), nullptr);
    EXPECT_EQ(StringText(u), u"ab");
    EXPECT_EQ(StringText(SString::ConstructFromPart(u"xyz", 2)), u"xy");
    // Assign of a text inside the buffer that must grow stays correct.
    SString v(u"abc");
    // Source and target overlap: "bc" sits at indices 1 and 2 and has to land at 0 and 1.
    EXPECT_NE(v.Assign(v.GetData() + 1, 2), nullptr);
    EXPECT_EQ(StringText(v), u"bc");
}

TEST_F(StringTest, AppendingAndConcatenation) {
    SString s(u"ab");
    // The source is the string itself. "ab" has a capacity of 3 and "abab" needs 5, so the buffer
    // grows while its old content is still to be read.
    EXPECT_TRUE(s.Append(s));
    EXPECT_EQ(StringText(s), u"abab");
    // Same danger through a raw pointer: index 3 is the last 'b', and the exactly sized buffer of
    // 5 units has to grow to 6 before it can be appended.
    EXPECT_TRUE(s.Append(s.GetData() + 3));
    EXPECT_EQ(StringText(s), u"ababb");
    // A null text counts as nothing to append, which is a success and not a failure.
    EXPECT_TRUE(s.Append(static_cast<const char16_t*>(nullptr)));
    EXPECT_TRUE(s.AppendBackslash());
    EXPECT_TRUE(s.AppendAnsi("x"));
    EXPECT_TRUE(s.AppendAnsi(nullptr));
    EXPECT_EQ(StringText(s), u"ababb\\x");
    SString empty;
    EXPECT_TRUE(s.Append(empty));
    EXPECT_EQ(StringText(s), u"ababb\\x");

    SString base(u"dir");
    // The Concat forms return a new string; base is checked at the end to be unchanged.
    EXPECT_EQ(StringText(base.Concat(SString(u"/f"))), u"dir/f");
    EXPECT_EQ(StringText(base.ConcatWide(u"!")), u"dir!");
    EXPECT_EQ(StringText(base.ConcatAnsi("?")), u"dir?");
    EXPECT_EQ(StringText(base), u"dir");
}

TEST_F(StringTest, NarrowText) {
    SString s("plain ASCII");
    SSystem::SArray<unsigned char> out;
    const char* narrow = s.ToAnsi(out);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "plain ASCII");
    // ToAnsi leaves the terminator out of the array's length but has room for it, so 11 bytes need
    // a capacity of at least 12. ToAnsiArray counts it, which makes the length 12 for the same
    // text.
    EXPECT_EQ(out.GetLength(), 11u);
    EXPECT_GE(out.GetCapacity(), 12u);

    SSystem::SArray<unsigned char> withTerminator;
    s.ToAnsiArray(withTerminator);
    EXPECT_EQ(withTerminator.GetLength(), 12u);
    EXPECT_EQ(withTerminator[11], 0);

    SString null;
    // A null string also clears an array that was filled before, so no stale bytes remain. An
    // empty string differs: it gives a usable pointer with length 0.
    EXPECT_EQ(null.ToAnsi(out), nullptr);
    EXPECT_EQ(out.GetData(), nullptr);
    EXPECT_EQ(null.ToAnsiArray(withTerminator).GetLength(), 0u);

    SString empty(u"");
    ASSERT_NE(empty.ToAnsi(out), nullptr);
    EXPECT_EQ(out.GetLength(), 0u);

    SString part;
    EXPECT_NE(part.AssignAnsi("abcdef", 3), nullptr);
    EXPECT_EQ(StringText(part), u"abc");
    // A null narrow text turns the string into a null one, dropping the "abc" it held.
    EXPECT_EQ(part.AssignAnsi(nullptr), nullptr);
    EXPECT_TRUE(part.IsNull());

    // The expected bytes are UTF-8, so they hold only when that is the ANSI code page (65001).
    // There U+00E9 takes two bytes and U+3042 three.
    if (nbx::platform::AnsiCodePage() == 65001) {
        SString accented(u"\u00e9\u3042");
        EXPECT_STREQ(accented.ToAnsi(out), "\xC3\xA9\xE3\x81\x82");
        SString back("\xC3\xA9\xE3\x81\x82");
        EXPECT_EQ(StringText(back), u"\u00e9\u3042");
    }
}

// ---- comparison ----

struct CompareCase {
    const char16_t* a;  // null: a null string
    const char16_t* b;
    // The exact return value, not just its sign. Many mismatches return the difference of the two
    // units, such as 'a' - 'A' = 0x20.
    int compare;
    int compareNoCase;
};

// Between two strings the length decides first: "b" against "aa" gives 1 - 2 = -1, and "abcd"
// against null gives 4 - 0 = 4. With equal lengths the first differing units are subtracted.
// Ignoring case folds to upper case, as "ab[" against "ABC" shows: '[' - 'C' is positive, while
// '[' - 'c' would be negative. So this order is not alphabetical.
TEST_F(StringTest, CompareTable) {
    const CompareCase cases[] = {
        {u"b", u"aa", -1, -1},  // shorter first
        {u"abc", u"abd", -1, -1},
        {u"abd", u"abc", 1, 1},
        {u"abc", u"abc", 0, 0},
        {u"abc", u"ABC", 0x20, 0},
        {u"ab[", u"ABC", 0x20, '[' - 'C'},
        {u"\xFFFF", u"a", 0xFFFF - 'a', 0xFFFF - 'A'},  // units are unsigned
        {nullptr, u"", 0, 0},
        {nullptr, u"a", -1, -1},
        {u"abcd", nullptr, 4, 4},
    };
    for (const CompareCase& c : cases) {
        SString a(c.a), b(c.b);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(a.Compare(b), c.compare);
        EXPECT_EQ(a.CompareNoCase(b), c.compareNoCase);
        // Equality has to agree with Compare returning 0, also for null against empty.
        EXPECT_EQ(a.IsEqual(b), c.compare == 0);
        EXPECT_EQ(a.NotEquals(b), c.compare != 0);
    }
}

// Against a plain text the order is lexicographic, so "b" is greater than "aa" here, the reverse
// of Compare. The two ends are treated differently: if the text goes on, the result is a flat -1,
// but if the string goes on, its next unit is compared with the terminator, giving 'b' - 0 for
// "ab" against "a".
TEST_F(StringTest, CompareWithTextTable) {
    const CompareCase cases[] = {
        {u"ab", u"abc", -1, -1},                       // the text continues
        {u"ab", u"a", 'b', 'B'},                       // the text's terminator takes part
        {u"ab", u"ab", 0, 0},    {u"b", u"aa", 1, 1},  // lexicographic, not by length
        {u"ab", u"AB", 0x20, 0}, {u"", u"", 0, 0},
        {u"", u"a", -1, -1},     {u"a", nullptr, 1, 1},    // null text
        {u"", nullptr, 0, 0},    {nullptr, u"a", -1, -1},  // null own buffer
        {nullptr, u"", 0, 0},    {nullptr, nullptr, 0, 0},
    };
    for (const CompareCase& c : cases) {
        SString a(c.a);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(a.CompareWide(c.b), c.compare);
        EXPECT_EQ(a.CompareWideNoCase(c.b), c.compareNoCase);
    }
    // A 0 unit inside the string meets the text's end: the string is longer
    // (and nothing past the text's terminator is read).
    SString withNul(u"a\0b", 3);
    EXPECT_EQ(withNul.CompareWide(u"a"), 1);
    EXPECT_EQ(withNul.CompareAscii("a"), 1);
}

TEST_F(StringTest, CompareAsciiReadsSignedBytes) {
    SString s(u"\u00C3");
    // The byte is widened as a negative number, so the difference is 195 - (-61) = 256 and U+00C3
    // does not match the byte 0xC3. Equality can be relied on only for 7-bit text.
    EXPECT_EQ(s.CompareAscii("\xC3"), 0xC3 + 61);  // 0xC3 as a signed byte is -61
    SString t(u"abc");
    EXPECT_EQ(t.CompareAscii("abc"), 0);
    EXPECT_EQ(t.CompareAscii("abcd"), -1);
    EXPECT_EQ(t.CompareAscii("abb"), 1);
    EXPECT_EQ(t.CompareAscii(nullptr), 1);
    EXPECT_EQ(SString().CompareAscii("x"), -1);
}

// The result is 0 when the string starts with the given text, and an empty or null prefix fits
// everything here. If the string ends first, its end counts as 0: "ab" against "abc" gives 0 -
// 'c'. A null string behaves like an empty one.
TEST_F(StringTest, PrefixTable) {
    const CompareCase cases[] = {
        {u"abc", u"ab", 0, 0},       {u"abc", u"", 0, 0},         {u"abc", nullptr, 0, 0},
        {u"abc", u"abd", -1, -1},    {u"ab", u"abc", -'c', -'C'}, {u"abc", u"AB", 0x20, 0},
        {nullptr, u"x", -'x', -'X'}, {nullptr, nullptr, 0, 0},
    };
    for (const CompareCase& c : cases) {
        SString a(c.a);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(a.ComparePrefix(c.b), c.compare);
        EXPECT_EQ(a.ComparePrefixNoCase(c.b), c.compareNoCase);
    }
}

// Argument order matters for null: an empty left text against null gives 1, but null against an
// empty text gives 0. A text that ends early takes part with its terminator on both sides, so "a"
// against "ab" gives -'b' and not the flat -1 of CompareWide.
TEST_F(StringTest, CompareStringsTable) {
    const CompareCase cases[] = {
        {nullptr, nullptr, 0, 0}, {u"", nullptr, 1, 1},      {u"a", nullptr, 1, 1},
        {nullptr, u"", 0, 0},     {nullptr, u"a", -1, -1},   {u"ab", u"ac", -1, -1},
        {u"ab", u"a", 'b', 'B'},  {u"a", u"ab", -'b', -'B'}, {u"aB", u"Ab", 0x20, 0},
        {u"same", u"same", 0, 0},
    };
    for (const CompareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(SString::CompareStrings(c.a, c.b), c.compare);
        EXPECT_EQ(SString::CompareStringsNoCase(c.a, c.b), c.compareNoCase);
    }
}

// ---- search and sub-strings ----

TEST_F(StringTest, SearchAndSubStrings) {
    SString s(u"a.b.c");
    EXPECT_EQ(s.FindChar(u'.'), 1);
    // The start index is where the search begins, but the result is still counted from the start
    // of the string. A start at the length or below 0 finds nothing.
    EXPECT_EQ(s.FindChar(u'.', 2), 3);
    EXPECT_EQ(s.FindChar(u'.', 4), -1);
    EXPECT_EQ(s.FindChar(u'a', 5), -1);
    EXPECT_EQ(s.FindChar(u'a', -1), -1);
    EXPECT_EQ(s.Find(u"b.c"), 2);
    EXPECT_EQ(s.Find(u".", 2), 3);
    EXPECT_EQ(s.Find(u"x"), -1);
    // An empty text is found right at the start index, provided that index lies inside the string;
    // at the end, or in a null string, the result is -1.
    EXPECT_EQ(s.Find(u"", 2), 2);
    EXPECT_EQ(s.Find(u"", 5), -1);
    EXPECT_EQ(SString().Find(u""), -1);

    EXPECT_EQ(StringText(s.Left(3)), u"a.b");
    EXPECT_EQ(StringText(s.Left(99)), u"a.b.c");
    // A negative count means the whole string, as does one that is too large.
    EXPECT_EQ(StringText(s.Left(-1)), u"a.b.c");
    // Left(0) gives a buffered empty string, and only a null source gives a null result. Middle
    // differs: a start at the end or below 0 gives null.
    EXPECT_FALSE(s.Left(0).IsNull());
    EXPECT_TRUE(SString().Left(3).IsNull());
    EXPECT_EQ(StringText(s.Middle(2)), u"b.c");
    EXPECT_EQ(StringText(s.Middle(2, 1)), u"b");
    EXPECT_EQ(StringText(s.Middle(2, 100)), u"b.c");
    EXPECT_TRUE(s.Middle(5).IsNull());
    EXPECT_TRUE(s.Middle(-1, 2).IsNull());
}

// ---- in-place edits ----

TEST_F(StringTest, InPlaceEdits) {
    // Case changes touch ASCII letters: the 'z' turns into 'Z' and back, while U+00E9 next to it
    // stays.
    SString s(u"Mixed 123 \u00e9z");
    s.MakeUpper();
    EXPECT_EQ(StringText(s), u"MIXED 123 \u00e9Z");
    s.MakeLower();
    EXPECT_EQ(StringText(s), u"mixed 123 \u00e9z");

    SString blanks(u"   ");
    const char16_t* buffer = blanks.GetData();
    blanks.TrimLeft();
    // Trimming away everything leaves an empty string in the same buffer, not a null one.
    EXPECT_EQ(blanks.GetLength(), 0u);
    EXPECT_EQ(blanks.GetData(), buffer);
    SString tail(u"a \t");
    tail.TrimRight();
    EXPECT_EQ(StringText(tail), u"a");
    EXPECT_EQ(tail.GetData()[1], 0);
    // Trimming removes control units such as U+0001 as well as blanks, and the blank between 'x'
    // and 'y' stays.
    SString both(u"\n x y\x01");
    both.TrimLeft();
    both.TrimRight();
    EXPECT_EQ(StringText(both), u"x y");

    SString r(u"abc");
    r.Reverse();
    EXPECT_EQ(StringText(r), u"cba");
}

// The sign of the count chooses the direction: "ab" with -2 is reversed and repeated twice, giving
// "baba". A count of 0 succeeds and leaves a null string.
TEST_F(StringTest, RepeatTable) {
    struct Case {
        const char16_t* text;
        int n;
        const char16_t* expected;  // null: a null string
    } cases[] = {
        {u"ab", 3, u"ababab"}, {u"ab", -2, u"baba"}, {u"ab", 1, u"ab"},
        {u"ab", -1, u"ba"},    {u"ab", 0, nullptr},  {u"", 4, u""},
    };
    for (const Case& c : cases) {
        SString s(c.text);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_TRUE(s.Repeat(c.n));
        EXPECT_EQ(s.IsNull(), c.expected == nullptr);
        if (c.expected) {
            EXPECT_EQ(StringText(s), c.expected);
        }
        // The exact size is required for positive counts. After a count of 0 there is no buffer,
        // so length + 1 would not hold.
        if (c.n > 0) {
            EXPECT_EQ(s.GetCapacity(), s.GetLength() + 1);
        }
    }
    SString t(u"xy");
    // Repeated works on a copy, whereas Repeat changes the string itself.
    EXPECT_EQ(StringText(t.Repeated(2)), u"xyxy");
    EXPECT_EQ(StringText(t), u"xy");
}

// ---- paths ----

struct PathCase {
    const char16_t* path;
    // Index just after the last separator, or 0 without one. A path ending in a separator gives
    // its length, as "dir/" does with 4.
    int nameIndex;
    // Index just after the last dot of the name, or the path's length without one. Dots in the
    // directory do not count: "a.b\\c" gives 5. "dir\\name." gives its length 9 too, so the index
    // alone does not tell an empty extension from a missing one.
    int extensionIndex;
    // Keeps its trailing separator, so directory and file name can be joined again directly.
    const char16_t* directory;
    const char16_t* title;
    // Includes the colon, and is empty when a separator comes before the colon, as in "x\\C:y".
    const char16_t* drive;
};

TEST_F(StringTest, PathPartsTable) {
    const PathCase cases[] = {
        {u"dir\\name.ext", 4, 9, u"dir\\", u"name", u""},
        {u"dir\\name.", 4, 9, u"dir\\", u"name", u""},
        {u"a.b\\c", 4, 5, u"a.b\\", u"c", u""},
        {u"C:\\x\\y.tar.gz", 5, 11, u"C:\\x\\", u"y.tar", u"C:"},
        {u"res://host/f.txt", 11, 13, u"res://host/", u"f", u"res:"},
        {u"plain", 0, 5, u"", u"plain", u""},
        {u"dir/", 4, 4, u"dir/", u"", u""},
        {u"a|b.c", 2, 4, u"a|", u"b", u""},  // the extra separator
        {u"x\\C:y", 2, 5, u"x\\", u"C:y", u""},
    };
    for (const PathCase& c : cases) {
        SString s(c.path);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // '|' is passed for each row as an additional separator; slash and backslash count in any
        // case.
        EXPECT_EQ(s.FindFileNameIndex(u'|'), c.nameIndex);
        EXPECT_EQ(s.FindFileExtensionIndex(u'|'), c.extensionIndex);
        EXPECT_EQ(StringText(s.GetFileDirectory(u'|')), c.directory);
        EXPECT_EQ(StringText(s.GetFileTitle(u'|')), c.title);
        EXPECT_EQ(StringText(s.GetPathDrive(u'|')), c.drive);
    }
}

TEST_F(StringTest, CombinePathTable) {
    struct Case {
        const char16_t* base;
        const char16_t* relative;
        // Put between the two parts if the base does not already end in a separator. "a/b/" keeps
        // its slash although a backslash is passed, and an empty base gets none.
        char16_t extra;
        const char16_t* expected;
    } cases[] = {
        {u"C:\\data", u"x.txt", u'\\', u"C:\\data\\x.txt"},
        {u"C:\\data", u"D:\\y", u'\\', u"D:\\y"},
        {u"C:\\data", u"\\z", u'\\', u"C:\\z"},
        {u"C:\\data", u"/z", u'\\', u"C:/z"},
        {u"res://host/a/", u"/b", u'/', u"res://b"},
        {u"res://host/a", u"c", u'/', u"res://host/a/c"},
        {u"http://h/x", u"ftp://y", u'/', u"ftp://y"},
        {u"C:\\data\\", u"x", u'\\', u"C:\\data\\x"},
        {u"a/b/", u"c", u'\\', u"a/b/c"},
        {u"a", u"b", u'/', u"a/b"},
        {u"", u"x", u'\\', u"x"},
        {u"dir", u"", u'\\', u"dir"},
        {u"dir", nullptr, u'\\', u"dir"},
        {u"rel\\path", u"\\root", u'\\', u"\\root"},
        {u"a", u"sub\\c:d", u'\\', u"a\\sub\\c:d"},  // ':' after a separator
    };
    for (const auto& c : cases) {
        SString base(c.base);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(StringText(base.CombinePath(c.relative, c.extra)), c.expected);
    }
    // A separator is added before "*.*" only when one is missing, and a null path gives the bare
    // pattern.
    EXPECT_EQ(StringText(SString(u"C:\\d").GetWildcardPath()), u"C:\\d\\*.*");
    EXPECT_EQ(StringText(SString(u"C:\\d\\").GetWildcardPath()), u"C:\\d\\*.*");
    EXPECT_EQ(StringText(SString(u"d/").GetWildcardPath()), u"d/*.*");
    EXPECT_EQ(StringText(SString().GetWildcardPath()), u"*.*");
}

// ---- numbers ----

TEST_F(StringTest, SetIntegerTable) {
    struct Case {
        i64 value;
        // The exact number of units, sign included: -5 in 4 units is "-005". A smaller width drops
        // leading digits, so 1234 in 2 units becomes "34" and -7 in 1 unit only "-". Zero or a
        // negative width means as many as needed.
        int width;
        int radix;
        const char16_t* expected;
    } cases[] = {
        {-5, 4, 10, u"-005"},
        {255, 0, 16, u"FF"},
        {1234, 2, 10, u"34"},
        {0, 0, 10, u"0"},
        {9, 0, 10, u"9"},
        {10, 0, 10, u"10"},
        {35, 0, 36, u"Z"},
        {5, 0, 2, u"101"},
        {-1, 0, 16, u"-1"},
        {-7, 1, 10, u"-"},
        {7, 3, 10, u"007"},
        {INT64_MAX, 0, 10, u"9223372036854775807"},
        {INT64_MIN, 0, 10, u"-9223372036854775808"},
        {INT64_MIN, 0, 16, u"-8000000000000000"},
        {-1, -3, 10, u"-1"},
    };
    for (const auto& c : cases) {
        SString s;
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_TRUE(s.SetInteger(c.value, c.width, c.radix));
        EXPECT_EQ(StringText(s), c.expected);
        // Short results get the same 72 units. That covers the longest unpadded one, INT64_MIN in
        // radix 2: a sign, 64 digits and the terminator make 66.
        EXPECT_EQ(s.GetCapacity(), 72u);
    }
    SString binary;
    // The magnitude of INT64_MIN is 2^63, one more than an i64 can hold, so negating it as a
    // signed value would not work.
    ASSERT_TRUE(binary.SetInteger(INT64_MIN, 0, 2));
    EXPECT_EQ(StringText(binary), u"-1" + std::u16string(63, u'0'));
    SString wide;
    ASSERT_TRUE(wide.SetInteger(42, 80, 10));
    // A width beyond the usual buffer enlarges it to exactly 80 + 1 units.
    EXPECT_EQ(wide.GetCapacity(), 81u);
    EXPECT_EQ(StringText(wide), std::u16string(78, u'0') + u"42");
    // Radices without digits for them are refused and change nothing.
    SString kept(u"kept");
    EXPECT_FALSE(kept.SetInteger(5, 0, 1));
    EXPECT_FALSE(kept.SetInteger(5, 0, 0));
    EXPECT_FALSE(kept.SetInteger(5, 0, 37));
    EXPECT_EQ(StringText(kept), u"kept");
}

TEST_F(StringTest, SetHexTable) {
    struct Case {
        u64 value;
        // The exact number of digits, padded with zeros or cut to the low ones: 0xABCDEF with 2
        // gives "EF". Zero or less writes the value without padding.
        int digits;
        const char16_t* expected;
    } cases[] = {
        {0, 0, u"0"},
        {0x1F, 4, u"001F"},
        {0x10, 0, u"10"},
        {0xF, 0, u"F"},
        {0xABCDEF, 2, u"EF"},
        {UINT64_MAX, 0, u"FFFFFFFFFFFFFFFF"},
        {0x123456789ABCDEF0, -1, u"123456789ABCDEF0"},
        {0xAB, 18,
         u"00000000000000"
         u"00AB"},
    };
    for (const auto& c : cases) {
        SString s;
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_TRUE(s.SetHex(c.value, c.digits));
        EXPECT_EQ(StringText(s), c.expected);
    }
    SString many;
    // More digits than the 16 a u64 can fill are all padding, so the buffer has to follow the
    // digit count.
    ASSERT_TRUE(many.SetHex(0x1, 40));
    EXPECT_EQ(StringText(many), std::u16string(39, u'0') + u"1");
}

// A positive digit count is kept exactly, so 2.5 with 2 gives "2.50". With 0 the fraction is
// rounded to 9 digits and loses its trailing zeros, but the point stays: 3.0 gives "3.", and
// 0.9999999999 rounds up to "1.". Values that are too large, infinite or not a number give "0.0"
// whatever the count; -1e30 keeps its sign, while -0.0 has none.
TEST_F(StringTest, SetRealTable) {
    struct Case {
        double value;
        int digits;
        const char16_t* expected;
    } cases[] = {
        {2.5, 2, u"2.50"},
        {0.125, 0, u"0.125"},
        {3.0, 0, u"3."},
        {-1.5, 1, u"-1.5"},
        {1.0 / 3.0, 0, u"0.333333333"},
        {2.0 / 3.0, 0, u"0.666666667"},
        {0.5, 0, u"0.5"},
        {1.0, 3, u"1.000"},
        {123456789.125, 3, u"123456789.125"},
        {0.9999999999, 0, u"1."},
        {-0.0, 0, u"0."},
        {1e30, 2, u"0.0"},
        {-1e30, 2, u"-0.0"},
        {std::numeric_limits<double>::quiet_NaN(), 0, u"0.0"},
        {std::numeric_limits<double>::infinity(), 0, u"0.0"},
        {5.0, 20, u"5.00000000000000000000"},
    };
    for (const auto& c : cases) {
        SString s;
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ASSERT_TRUE(s.SetReal(c.value, c.digits));
        EXPECT_EQ(StringText(s), c.expected);
    }
}

TEST_F(StringTest, SetRealIgnoresTheOldContents) {
    // Without a digit count the fraction always has up to 9 digits, however
    // long the string was before.
    SString s(u"a long previous text");
    ASSERT_TRUE(s.SetReal(0.1234567, 0));
    EXPECT_EQ(StringText(s), u"0.1234567");
    ASSERT_TRUE(s.SetReal(1.0 / 3.0, 0));
    EXPECT_EQ(StringText(s), u"0.333333333");
}

TEST_F(StringTest, SetRealNeverWritesADigitOfTen) {
    // For these whole numbers the scaled value rounds just below the next
    // integer while the fraction rounds up to the full scale: the fraction
    // must carry into the integer part instead of becoming a digit of ten.
    struct Case {
        double value;
        const char16_t* expected;
    } cases[] = {
        {7349883045.0, u"7349883045."},
        {6754454549.0, u"6754454549."},
        {4633402129.0, u"4633402129."},
    };
    for (const auto& c : cases) {
        SString s;
        ASSERT_TRUE(s.SetReal(c.value, 0));
        EXPECT_EQ(StringText(s), c.expected);
        // With 9 digits asked for, the carry has to work the same way, and the nine zeros are
        // written instead of being dropped after the point.
        ASSERT_TRUE(s.SetReal(c.value, 9));
        EXPECT_EQ(StringText(s), std::u16string(c.expected) + u"000000000");
    }
}

TEST_F(StringTest, ParseIntegerTable) {
    struct Case {
        const char16_t* text;
        int radix;
        // Without it a sign is an invalid unit, so "-5" fails before any digit is read.
        bool allowSign;
        // Digits read before an invalid unit still count: "12x" gives 12 with an error. If there
        // were none, the value is INT64_MIN. That is also the valid result for
        // "-9223372036854775808", so only the error flag tells the two apart. Blanks are skipped
        // even between digits, and overflow is no error.
        i64 value;
        bool error;
    } cases[] = {
        {u" -12 ", 10, true, -12, false},
        {u"12x", 10, true, 12, true},
        {u"", 10, true, INT64_MIN, true},
        {u"1 2", 10, true, 12, false},
        {u"+5", 10, true, 5, false},
        {u"-", 10, true, INT64_MIN, true},
        {u"--5", 10, true, INT64_MIN, true},
        {u"5-", 10, true, 5, true},
        {u"-5", 10, false, INT64_MIN, true},
        {u"ff", 16, true, 255, false},
        {u"FG", 16, true, 15, true},
        {u"a", 10, true, INT64_MIN, true},
        {u"   ", 10, true, INT64_MIN, true},
        {u"9223372036854775807", 10, true, INT64_MAX, false},
        {u"-9223372036854775808", 10, true, INT64_MIN, false},
        {u"18446744073709551617", 10, true, 1, false},  // wraps
    };
    for (const auto& c : cases) {
        SString s(c.text);
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Starts as the opposite of the expected flag, so a call that failed to write it would be
        // noticed.
        bool error = !c.error;
        EXPECT_EQ(s.ParseInteger(c.radix, c.allowSign, &error), c.value);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(s.ParseInteger(c.radix, c.allowSign, nullptr), c.value);
    }
    bool error = false;
    EXPECT_EQ(SString().ParseInteger(10, true, &error), INT64_MIN);
    EXPECT_TRUE(error);
}

// Reading stops at the first unit that does not fit and keeps the value so far, with no error
// reported: "1.2.3" gives 1.2 and "abc" gives 0.0. Exponents are not understood, so "1e5" is 1.0.
// Blanks are skipped inside the number as well.
TEST_F(StringTest, ParseRealTable) {
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = {
        {u"-1.25", -1.25}, {u"1.2.3", 1.2}, {u"1e5", 1.0},   {u"", 0.0},  {u" 2 . 5", 2.5},
        {u"+.5", 0.5},     {u"abc", 0.0},   {u"12x3", 12.0}, {u"-", 0.0}, {u"3-4", 3.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_DOUBLE_EQ(SString(c.text).ParseReal(), c.value);
    }
}

TEST_F(StringTest, NumbersRoundTrip) {
    for (i64 v : {i64{0}, i64{1}, i64{-1}, i64{123456789}, i64{-987654321012}, INT64_MAX}) {
        for (int radix : {10, 16}) {
            SString s(v, 0, radix);
            // Starts as true, so a successful parse has to clear it.
            bool error = true;
            EXPECT_EQ(s.ParseInteger(radix, true, &error), v) << v << " radix " << radix;
            EXPECT_FALSE(error);
        }
    }
}

// ---- replacement ----

TEST_F(StringTest, ReplaceByTable) {
    SString::ReplacePair pairs[] = {{u"<", u"&lt;"}, {u"&", u"&amp;"}};
    // ReplaceByTable finds entries by binary search, so the table must be sorted first. '&' comes
    // before '<', which swaps the two entries.
    SString::SortReplaceTable(pairs, 2);
    EXPECT_EQ(std::u16string(pairs[0].from), u"&");
    // Replacements are not searched again: the '&' in the "&lt;" written for '<' stays as it is,
    // and only the one from the source becomes "&amp;".
    EXPECT_EQ(StringText(SString(u"a<&").ReplaceByTable(pairs, 2)), u"a&lt;&amp;");
    EXPECT_EQ(StringText(SString(u"none").ReplaceByTable(pairs, 2)), u"none");
    EXPECT_TRUE(SString().ReplaceByTable(pairs, 2).IsNull());

    // The entry the binary search meets first wins, not the longest.
    SString::ReplacePair overlapping[] = {{u"ab", u"2"}, {u"a", u"1"}, {u"b", u"3"}};
    SString::SortReplaceTable(overlapping, 3);
    // Sorted, the entries are "a", "ab", "b". With three the search starts at "ab", which matches.
    // With two it starts at "a", so 'a' becomes "1" and the 'b' after it finds no entry.
    EXPECT_EQ(StringText(SString(u"ab").ReplaceByTable(overlapping, 3)), u"2");
    EXPECT_EQ(StringText(SString(u"ab").ReplaceByTable(overlapping, 2)), u"1b");
    // A null `to` removes the match.
    SString::ReplacePair removing[] = {{u"x", nullptr}};
    EXPECT_EQ(StringText(SString(u"axbx").ReplaceByTable(removing, 1)), u"ab");
    // Empty and null `from` entries never match (and cannot loop).
    SString::ReplacePair odd[] = {{u"", u"E"}, {nullptr, u"N"}, {u"q", u"Q"}};
    SString::SortReplaceTable(odd, 3);
    EXPECT_EQ(StringText(SString(u"aqa").ReplaceByTable(odd, 3)), u"aQa");
}

TEST_F(StringTest, SortReplaceTableOrdersByFrom) {
    SString::ReplacePair pairs[] = {{u"b", u"1"}, {u"ab", u"2"}, {nullptr, u"3"},
                                    {u"a", u"4"}, {u"", u"5"},   {u"B", u"6"}};
    SString::SortReplaceTable(pairs, 6);
    for (int i = 1; i < 6; ++i) {
        // Not strictly less, because null and "" stand next to each other and compare as 0. The
        // order is by unit value, so "B" comes before "a".
        EXPECT_LE(SString::CompareStrings(pairs[i - 1].from, pairs[i].from), 0) << i;
    }
    EXPECT_EQ(pairs[0].from, nullptr);
    EXPECT_EQ(std::u16string(pairs[5].from), u"b");
}

// ---- failures ----

TEST_F(StringTest, FailedAllocationsLeaveTheStringAsItWas) {
    SString s(u"abc");
    // The requested failure only takes effect if the next step allocates. Each text here is
    // therefore too long for the capacity of 4.
    hooks.FailNext(1);
    EXPECT_FALSE(s.Append(u"defghijk"));
    EXPECT_EQ(StringText(s), u"abc");
    hooks.FailNext(1);
    EXPECT_EQ(s.Assign(u"longer text"), nullptr);
    EXPECT_EQ(StringText(s), u"abc");
    hooks.FailNext(1);
    EXPECT_FALSE(s.Repeat(-3));
    EXPECT_EQ(StringText(s), u"abc");
    hooks.FailNext(1);
    // A constructor has no result to report a failure with, so a copy that got no memory is a null
    // string. Callers have to check IsNull.
    SString copy(s);
    EXPECT_TRUE(copy.IsNull());
    hooks.FailNext(1);
    EXPECT_FALSE(SString().SetInteger(1, 0, 10));
    hooks.FailNext(1);
    EXPECT_EQ(s.GetBuffer(100), nullptr);
    EXPECT_EQ(s.GetCapacity(), 4u);
}

TEST_F(StringTest, SizesThatCannotBeRepresentedFail) {
    SString s(u"abcd");
    // These sizes have to be refused by the size calculation, with no failure requested from the
    // hooks: 4 units times 0x7FFFFFFF does not fit an int.
    EXPECT_FALSE(s.Repeat(0x7FFFFFFF));
    // This is the smallest int, whose magnitude does not fit an int, so simply negating the count
    // would overflow.
    EXPECT_FALSE(s.Repeat(-0x7FFFFFFF - 1));
    EXPECT_EQ(StringText(s), u"abcd");
    // The count itself is a valid int, but adding one for the terminator would overflow.
    EXPECT_EQ(s.GetBuffer(0x7FFFFFFF), nullptr);
    EXPECT_FALSE(s.SetLength(0x7FFFFFFF));
    EXPECT_FALSE(s.SetReal(1.0, 0x7FFFFFFF));
    EXPECT_EQ(StringText(s), u"abcd");
}

}  // namespace
