/*
 * Pins down the exact results of EString and EWideString: buffer capacities, comparison values,
 * parsed and formatted numbers, and joined paths. Each test builds its own strings, so nothing is
 * shared between tests and their order does not matter. Many tests walk a table of rows, and the
 * StringText overloads turn a result into a standard string for comparison. Capacity counts
 * characters without the terminator, and the expected value depends on which operation created the
 * buffer, so a change to one growth rule shows up in several tests.
 */
#include "base/string/string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Built from the stored length and not from the terminator, so a wrong length or a stray zero
// inside the text shows up in the comparison. It also works for a string without a buffer, because
// GetText then still yields an empty text.
std::u16string StringText(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}
std::string StringText(const EString& s) {
    return std::string(s.GetText(), s.GetLength());
}

// ---- class records ----

TEST(StringTest, ClassRecordsNameTheConcreteClasses) {
    // The address of the static classInfo record serves as the identity of a class. IsKindOf
    // therefore accepts a string's own record and that of NBXObject, but not that of the sibling
    // string class.
    EString narrow("x");
    EWideString wide(u"x");
    EXPECT_STREQ(narrow.GetClassName(), "EString");
    EXPECT_STREQ(wide.GetClassName(), "EWideString");
    EXPECT_TRUE(narrow.IsKindOf(&EString::classInfo));
    EXPECT_TRUE(narrow.IsKindOf(&NBXObject::classInfo));
    EXPECT_FALSE(narrow.IsKindOf(&EWideString::classInfo));
    EXPECT_EQ(EString::classInfo.base, &NBXObject::classInfo);
    EXPECT_EQ(EWideString::classInfo.base, &NBXObject::classInfo);
    // Through the base pointer only the runtime class can decide the cast: the matching class
    // gives the same address back, the other one gives null.
    NBXObject* object = &wide;
    EXPECT_EQ(nbxCast<EWideString>(object), &wide);
    EXPECT_EQ(nbxCast<EString>(object), nullptr);
}

// ---- growth and buffer management ----

template <class S>
std::vector<u32> CapacitiesWhileAppending(typename S::CharType c, int count) {
    // Starts without a buffer, so the first recorded capacity is the one that the first character
    // brings about.
    S s;
    std::vector<u32> seen;
    for (int i = 0; i < count; ++i) {
        s.Append(c);
        // Records a capacity only when it changes. The result lists the growth steps but not the
        // length at which each one happened.
        if (seen.empty() || seen.back() != s.GetCapacity())
            seen.push_back(s.GetCapacity());
    }
    return seen;
}

TEST(StringTest, AppendingOneByOneGrowsByHalfPlusOne) {
    // Each step is n + n/2 + 1 in integer division, starting from n = 1 and then using the
    // previous capacity as n: 1 gives 2, 2 gives 4, 4 gives 7, 7 gives 11, and 92 gives 139, which
    // is enough for all 100 characters. Both widths must grow alike because capacity is counted in
    // characters, not in bytes.
    const std::vector<u32> expected = {2, 4, 7, 11, 17, 26, 40, 61, 92, 139};
    EXPECT_EQ(CapacitiesWhileAppending<EString>('x', 100), expected);
    EXPECT_EQ(CapacitiesWhileAppending<EWideString>(u'x', 100), expected);
}

TEST(StringTest, AppendedTextStaysTerminated) {
    EString s;
    std::string reference;
    for (int i = 0; i < 300; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        s.Append(c);
        reference.push_back(c);
        // These checks use ASSERT so that the loop stops at the first bad length instead of
        // reading a wrong position in the following rounds.
        ASSERT_EQ(s.GetLength(), reference.size());
        ASSERT_EQ(s.GetBuffer()[s.GetLength()], '\0');
        // Says that the length may equal the capacity but not exceed it. The terminator then sits
        // at index capacity, one place beyond the counted characters.
        ASSERT_LT(s.GetLength(), s.GetCapacity() + 1);
    }
    EXPECT_EQ(StringText(s), reference);
}

TEST(StringTest, ConstructorsFollowTheCapacityRules) {
    struct Row {
        const char* text;
        i32 length;
        bool hasBuffer;
        u32 capacity;
        const char* expected;
    };
    // With a length of -1 the text is measured, otherwise the given length is used: 3 characters
    // of "abcdef" give 3 + 1 + 1 = 5. The null row carries a length of 4 to show that the length
    // is ignored when there is no text.
    const Row rows[] = {
        {"abcdef", -1, true, 10, "abcdef"},  // 6 + 3 + 1
        {"abcdef", 3, true, 5, "abc"},
        {"abc", 0, false, 0, ""},
        {nullptr, 4, false, 0, ""},
        {"", -1, false, 0, ""},  // a length of 0 leaves the buffer null
    };
    for (const Row& row : rows) {
        EString s(row.text, row.length);
        EXPECT_EQ(s.GetBuffer() != nullptr, row.hasBuffer) << row.text << " " << row.length;
        EXPECT_EQ(s.GetCapacity(), row.capacity) << row.length;
        EXPECT_EQ(StringText(s), row.expected);
    }
    // The one-argument form gives an empty text a buffer of capacity 1.
    EString empty("");
    EXPECT_NE(empty.GetBuffer(), nullptr);
    EXPECT_EQ(empty.GetCapacity(), 1u);
    // Null is told apart from the empty text here: it leaves no buffer at all, yet GetText still
    // returns something readable.
    EString none(static_cast<const char*>(nullptr));
    EXPECT_EQ(none.GetBuffer(), nullptr);
    EXPECT_STREQ(none.GetText(), "");

    EWideString joined(u"ab", EWideString(u"cd"));
    EXPECT_EQ(StringText(joined), u"abcd");
}

TEST(StringTest, CopyGetsExactlyTheSourceLength) {
    // The text constructor leaves room to grow, 5 + 2 + 1 = 8, while the copy constructor takes
    // just the 5 characters. An empty source still yields a buffer, because the capacity does not
    // go below 1.
    EString source("hello");  // capacity 8
    EString copy(source);
    EXPECT_EQ(copy.GetCapacity(), 5u);
    EXPECT_EQ(StringText(copy), "hello");
    EXPECT_NE(copy.GetBuffer(), source.GetBuffer());
    const EString empty;
    EString emptyCopy(empty);
    EXPECT_EQ(emptyCopy.GetLength(), 0u);
    EXPECT_EQ(emptyCopy.GetCapacity(), 1u);
}

TEST(StringTest, AssigningTextAlwaysResizes) {
    EWideString s;
    // Makes the buffer far larger than needed, so that the following check can tell a resize from
    // a reuse of the old buffer.
    s.AllocBuffer(100);
    s.Assign(u"abcd");
    EXPECT_EQ(s.GetCapacity(), 7u);  // 4 + 2 + 1, even though it was larger
    EXPECT_EQ(StringText(s), u"abcd");

    // Null to an empty string without buffer changes nothing.
    EWideString none;
    none.Assign(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(none.GetBuffer(), nullptr);
    // Null to a filled string empties it.
    s.Assign(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 1u);

    // The string's own buffer changes nothing.
    EString own("text");
    own.AllocBuffer(50);
    // The pointer passed in is the start of the string's own buffer. A resize would bring the
    // capacity down to 4 + 2 + 1 = 7, so the 50 shows that nothing was done.
    own.Assign(own.GetBuffer());
    EXPECT_EQ(own.GetCapacity(), 50u);
    EXPECT_EQ(StringText(own), "text");
}

TEST(StringTest, AssigningAPartOfItselfKeepsTheCharacters) {
    EString s("0123456789abcdefghijklmnopqrstuvwxyz");
    // The source lies inside the buffer that the assignment replaces, so its characters must be
    // taken over before the old buffer goes. Index 30 is the letter u, which leaves 6 characters
    // and a capacity of 6 + 3 + 1 = 10.
    s.Assign(s.GetBuffer() + 30);
    EXPECT_EQ(StringText(s), "uvwxyz");
    EXPECT_EQ(s.GetCapacity(), 10u);

    EWideString w(u"0123456789");
    // The source ends at the very terminator that the first appended character overwrites. Its
    // length has to be known before copying; a copy that ran until it met a zero would not find
    // one.
    w.Append(w.GetBuffer() + 5);
    EXPECT_EQ(StringText(w), u"012345678956789");
    // Here the string is its own source and doubles from 15 to 30 characters, so the buffer must
    // grow while the text is still being read from it.
    w.Append(w);
    EXPECT_EQ(StringText(w), u"012345678956789012345678956789");
}

TEST(StringTest, AssigningAStringUsesItsLengthPlusOne) {
    EString source("abcdef");
    EString target;
    // Another rule than for plain text: 6 + 1 = 7, where assigning the same characters through a
    // pointer would give 6 + 3 + 1 = 10.
    target.Assign(source);
    EXPECT_EQ(target.GetCapacity(), 7u);
    EXPECT_EQ(StringText(target), "abcdef");

    // An empty source only cuts an owned buffer.
    target.AllocBuffer(40);
    target.Assign(EString());
    EXPECT_EQ(target.GetCapacity(), 40u);
    EXPECT_EQ(target.GetLength(), 0u);
    EXPECT_EQ(target.GetBuffer()[0], '\0');

    EString self("same");
    self.AllocBuffer(20);
    // Through a reference, as a self-assignment in real code comes.
    const EString& same = self;
    // A self-assignment must leave the string as it is. Both the enlarged capacity of 20 and the
    // text have to survive.
    self = same;
    EXPECT_EQ(self.GetCapacity(), 20u);
    EXPECT_EQ(StringText(self), "same");
}

TEST(StringTest, AllocBufferSetsTheExactCapacity) {
    EString s("abcdefghij");
    // A capacity of 1 still holds one character, since the terminator is not counted. That is why
    // "a" remains and not an empty text.
    s.AllocBuffer(0);
    EXPECT_EQ(s.GetCapacity(), 1u);  // at least 1
    // Shrinking below the text cuts it so that it stays terminated.
    EXPECT_EQ(StringText(s), "a");
    s.AllocBuffer(30);
    EXPECT_EQ(s.GetCapacity(), 30u);
    EXPECT_EQ(StringText(s), "a");
    s.FreeBuffer();
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.GetLength(), 0u);
    EXPECT_EQ(s.GetCapacity(), 0u);
}

TEST(StringTest, ImpossibleSizesLeaveTheStringUnchanged) {
    EString s("abc");
    const u32 capacity = s.GetCapacity();
    // One more place for the terminator would carry this count past 32 bits to 0, so the request
    // has to be refused before any size is worked out from it.
    s.AllocBuffer(0xFFFFFFFFu);
    EXPECT_EQ(s.GetCapacity(), capacity);
    EXPECT_EQ(StringText(s), "abc");
    // A length that cannot be added to the string's own is refused before a
    // byte of the text is read.
    s.Append("xyz", 0xFFFFFFFFu);
    EXPECT_EQ(StringText(s), "abc");
    EXPECT_EQ(s.GetCapacity(), capacity);
}

TEST(StringTest, BorrowedTextIsCopiedBeforeItChanges) {
    char text[] = "borrowed";
    EString s;
    // A borrowed string points straight at the caller's array, which must therefore outlive it. It
    // has a buffer but a capacity of 0, so capacity alone does not tell whether there is text.
    s.Borrow(text, 8);
    EXPECT_TRUE(s.IsBorrowed());
    EXPECT_EQ(s.GetCapacity(), 0u);
    EXPECT_EQ(s.GetBuffer(), text);
    s.Append('!');
    EXPECT_FALSE(s.IsBorrowed());
    EXPECT_EQ(StringText(s), "borrowed!");
    EXPECT_STREQ(text, "borrowed");

    EString cut;
    cut.Borrow(text, 8);
    // Cutting in place would write a terminator into the caller's array at index 3. The string
    // must take its own copy first, and the check of text below proves that it did.
    cut.SetLength(3);
    EXPECT_EQ(StringText(cut), "bor");
    EXPECT_STREQ(text, "borrowed");

    EString shrunk;
    shrunk.Borrow(text, 8);
    // The new buffer is smaller than the borrowed text, so only the first 4 of the 8 characters
    // come along.
    shrunk.AllocBuffer(4);
    EXPECT_EQ(StringText(shrunk), "borr");
}

TEST(StringTest, SetLengthCutsOrMeasures) {
    EString s;
    s.AllocBuffer(10);
    // Writes behind the string's back, which leaves the stored length stale. SetLength(-1) then
    // measures up to the first zero, so the "zz" after it does not count.
    std::memcpy(s.GetBuffer(), "abc\0zz", 6);
    s.SetLength(-1);
    EXPECT_EQ(s.GetLength(), 3u);
    s.SetLength(2);
    EXPECT_EQ(StringText(s), "ab");
    s.SetLength(11);  // past the capacity: refused
    EXPECT_EQ(s.GetLength(), 2u);
    // A buffer filled to the brim without terminator measures its capacity.
    std::memset(s.GetBuffer(), 'q', 10);
    s.SetLength(-1);
    EXPECT_EQ(s.GetLength(), 10u);
    // Index 10 is inside the allocation, because a buffer has one place more than its capacity.
    // The measuring has to stop there and put the terminator back.
    EXPECT_EQ(s.GetBuffer()[10], '\0');
    EString none;
    // Without a buffer there is no room for any character, so the length stays 0 and nothing is
    // allocated.
    none.SetLength(5);
    EXPECT_EQ(none.GetLength(), 0u);
}

TEST(StringTest, MoveTakesTheBuffer) {
    EWideString a(u"moved");
    // Kept so that the test can tell a buffer handed over from one that was copied; equal text
    // alone would not show the difference.
    const char16_t* buffer = a.GetBuffer();
    EWideString b(std::move(a));
    EXPECT_EQ(b.GetBuffer(), buffer);
    EXPECT_EQ(a.GetBuffer(), nullptr);  // NOLINT(bugprone-use-after-move)
    EWideString c(u"other");
    // The target already owns a buffer of its own here, unlike in the move construction above.
    c = std::move(b);
    EXPECT_EQ(StringText(c), u"moved");
}

TEST(StringTest, ConcatenateLeavesTheStringAlone) {
    EString s("abc");
    EString t = s.Concatenate("def");
    EXPECT_EQ(StringText(s), "abc");
    EXPECT_EQ(StringText(t), "abcdef");
    EWideString w(u"x");
    EXPECT_EQ(StringText(w.Concatenate(EWideString(u"yz"))), u"xyz");
    EXPECT_EQ(StringText(EString().Concatenate(static_cast<const char*>(nullptr))), "");
}

// ---- comparison ----

TEST(StringTest, NarrowCompareUsesSignedBytes) {
    struct Row {
        const char* string;
        const char* text;
        int expected;
    };
    // The result is the difference of the first characters that differ, with the end of a text
    // counting as 0: "ab" against "abc" gives 0 - 'c' = -99. Null compares like the empty text.
    // The byte 0x80 counts as -128, so against 'a' the result is -128 - 97 = -225. The expected
    // values are written as plain integers, so they do not depend on whether char is signed on the
    // platform.
    const Row rows[] = {
        {"", nullptr, 0},
        {"", "", 0},
        {"", "a", -97},
        {"abc", nullptr, 'a'},
        {"abc", "abc", 0},
        {"abc", "abd", 'c' - 'd'},
        {"ab", "abc", -'c'},
        {"abc", "ab", 'c'},
        {"\x80", "a", -128 - 'a'},  // signed: 0x80 sorts below 'a'
        {"a", "\xC0", 'a' + 64},
    };
    for (const Row& row : rows) {
        EString s(row.string);
        EXPECT_EQ(s.Compare(row.text), row.expected) << row.string;
    }
    EString none;
    // A string without a buffer must compare just like one that holds an empty text.
    EXPECT_EQ(none.Compare("a"), -97);
    EXPECT_EQ(none.Compare(static_cast<const char*>(nullptr)), 0);
    EXPECT_TRUE(EString("x") == "x");
    EXPECT_TRUE(EWideString(u"ab") == EWideString(u"ab"));
    EXPECT_FALSE(EWideString(u"ab") == u"abc");
}

TEST(StringTest, WideCompareUsesUnsignedUnits) {
    // Read as a signed 16-bit value, 0x8000 would be negative and sort below 'a'. Wide units are
    // compared unsigned, the opposite of the narrow strings.
    EXPECT_GT(EWideString(u"\u8000").Compare(u"a"), 0);
    EXPECT_EQ(EWideString(u"ab").Compare(u"abc"), -u'c');
    EXPECT_EQ(EWideString(u"abc").Compare(EWideString(u"abc")), 0);
    EXPECT_EQ(EWideString().Compare(u"b"), -u'b');
    EXPECT_EQ(EWideString(u"b").Compare(static_cast<const char16_t*>(nullptr)), u'b');
    EXPECT_LT(EWideString(u"B").Compare(u"a"), 0);  // case-sensitive
}

TEST(StringTest, CompareNoCaseFoldsOnlyAsciiLetters) {
    struct Row {
        const char* string;
        const char* text;
        int expected;
    };
    // Letters are folded to upper case before the subtraction, so 'c' against 'D' gives 'C' - 'D'
    // = -1. '[' and '{' lie 32 apart just as a letter's two cases do, so folding by a bit mask
    // alone would make them equal. What is left over when one text ends is reported unfolded: "ab"
    // against "ABc" gives -'c', not -'C'.
    const Row rows[] = {
        {"abc", "ABD", 'C' - 'D'}, {"abc", "ABC", 0}, {"Hello", "hELLO", 0},
        {"[", "{", '[' - '{'},      // not letters: no folding
        {"\xE0", "a", 0xE0 - 'A'},  // unsigned after folding
        {"ab", "ABc", -'c'},       {"", "x", -'x'},   {"x", nullptr, 'x'},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EString(row.string).CompareNoCase(row.text), row.expected) << row.string;
    }
}

TEST(StringTest, WideNoCaseCompareOfTwoTexts) {
    EXPECT_EQ(nbxCompareWideNoCase(u"Attr", u"aTTR"), 0);
    EXPECT_EQ(nbxCompareWideNoCase(nullptr, u""), 0);
    EXPECT_EQ(nbxCompareWideNoCase(u"", nullptr), 0);
    // With a null text the other side's first character comes back unfolded, whereas in the next
    // check the surplus 'b' comes back as 'B'. Callers should rely on the sign and not on the
    // exact value.
    EXPECT_EQ(nbxCompareWideNoCase(nullptr, u"a"), -u'a');
    EXPECT_EQ(nbxCompareWideNoCase(u"ab", u"a"), u'B');
    EXPECT_EQ(nbxCompareWideNoCase(u"abc", u"ABD"), u'C' - u'D');
    EXPECT_GT(nbxCompareWideNoCase(u"\u00E9", u"E"), 0);  // only a-z fold
}

// ---- searching and parts ----

TEST(StringTest, FindAndCharacterAccess) {
    EString s("hello world");
    EXPECT_EQ(s.Find("o"), 4);
    EXPECT_EQ(s.Find("world"), 6);
    EXPECT_EQ(s.Find("worlds"), -1);
    EXPECT_EQ(s.Find("xyz"), -1);
    EXPECT_EQ(EString().Find("a"), -1);
    // An empty string finds nothing, not even the empty text, so the result is -1 and not 0.
    EXPECT_EQ(EString("").Find(""), -1);
    EXPECT_EQ(s.GetAt(4), 'o');
    // Index 11 is the length of the text, the place of the terminator. A string without a buffer
    // answers with the same zero.
    EXPECT_EQ(s.GetAt(11), '\0');
    EXPECT_EQ(EString().GetAt(0), '\0');

    EWideString w(u"a.b.c");
    EXPECT_EQ(w.Find(u'.'), 1);
    // The second argument is the index where the search starts, while the result still counts from
    // the beginning of the string. A start at or past the end, such as 5 or 99 here, finds
    // nothing.
    EXPECT_EQ(w.Find(u'.', 2), 3);
    EXPECT_EQ(w.Find(u'.', 4), -1);
    EXPECT_EQ(w.Find(u'a', 5), -1);
    EXPECT_EQ(w.Find(u'a', 99), -1);
}

TEST(StringTest, MiddleAndLeftClampToTheString) {
    struct Row {
        u32 start;
        i32 count;
        const char16_t* expected;
    };
    // A count of -1 means up to the end. A start at or past the end gives an empty string, and a
    // count that is too large is cut: from index 3 only 2 of the 10 wanted units are left.
    const Row rows[] = {
        {2, -1, u"cde"}, {5, -1, u""}, {9, 2, u""}, {1, 2, u"bc"}, {3, 10, u"de"}, {0, 0, u""},
    };
    EWideString s(u"abcde");
    for (const Row& row : rows) {
        EXPECT_EQ(StringText(s.Middle(row.start, row.count)), row.expected) << row.start;
    }
    EXPECT_EQ(StringText(s.Left(2)), u"ab");
    EXPECT_EQ(StringText(s.Left(50)), u"abcde");
    EXPECT_EQ(StringText(s.Left(0)), u"");
    EXPECT_EQ(StringText(EString("xyz").Middle(1)), "yz");
    EXPECT_EQ(StringText(EString("xyz").Left(1)), "x");
}

TEST(StringTest, DirectoryPartEndsAtTheLastSeparator) {
    // Both kinds of slash count as separators and the last one wins, whichever it is. It stays in
    // the result, so a file name can be appended directly.
    EXPECT_EQ(StringText(EString("dir\\sub/file.txt").GetDirectoryPart()), "dir\\sub/");
    EXPECT_EQ(StringText(EString("file.txt").GetDirectoryPart()), "");
    EXPECT_EQ(StringText(EString("C:\\").GetDirectoryPart()), "C:\\");
    EXPECT_EQ(StringText(EString().GetDirectoryPart()), "");
}

// ---- numbers ----

TEST(StringTest, HexadecimalIsEightUpperCaseDigits) {
    EString s;
    // Only the low 32 bits are written, so the upper half 1234ABCD is dropped. Smaller values are
    // padded with zeros to eight digits.
    s.SetHexNumber(0x1234ABCD5678EF01ull);
    EXPECT_EQ(StringText(s), "5678EF01");
    EXPECT_EQ(s.GetCapacity(), 32u);
    s.SetHexNumber(0xA);
    EXPECT_EQ(StringText(s), "0000000A");
    EXPECT_EQ(StringText(EWideString(0xDEADBEEFu, EWideString::Hexadecimal)), u"DEADBEEF");
}

TEST(StringTest, DecimalNumbers) {
    struct Row {
        i64 value;
        const char16_t* expected;
    };
    // The smallest i64 has a magnitude that does not fit i64, so simply negating the value before
    // writing its digits would overflow. It is also the longest result, at 20 characters, and fits
    // the fixed capacity of 32.
    const Row rows[] = {
        {0, u"0"},
        {-5, u"-5"},
        {1234567890123ll, u"1234567890123"},
        {std::numeric_limits<i64>::min(), u"-9223372036854775808"},
        {std::numeric_limits<i64>::max(), u"9223372036854775807"},
    };
    for (const Row& row : rows) {
        EWideString s;
        s.SetNumber(row.value);
        EXPECT_EQ(StringText(s), row.expected);
        EXPECT_EQ(s.GetCapacity(), 32u);
    }
    EXPECT_EQ(StringText(EWideString(-42)), u"-42");
    EXPECT_EQ(StringText(EWideString(std::numeric_limits<i32>::min())), u"-2147483648");
}

TEST(StringTest, RealNumbersKeepUpToNineFractionDigits) {
    struct Row {
        double value;
        const char* expected;
    };
    // Trailing zeros are dropped but the point stays, so 1.0 becomes "1.". Rounding happens at the
    // ninth fraction digit: 1e-10 vanishes and 3.9999999999 carries over to "4.". Values that are
    // too large and NaN give "0.0", with the sign kept for -1e30. 9223372036 is the largest whole
    // number that still fits i64 after multiplication by 10^9.
    const Row rows[] = {
        {-0.5, "-0.5"},
        {1e30, "0.0"},
        {-1e30, "-0.0"},
        {1.0, "1."},
        {2.25, "2.25"},
        {0.0, "0."},
        {0.1, "0.1"},
        {123.456, "123.456"},
        {0.000000001, "0.000000001"},
        {1e-10, "0."},
        {3.9999999999, "4."},
        {std::nan(""), "0.0"},
        {9223372036.0, "9223372036."},
    };
    for (const Row& row : rows) {
        EString s;
        s.SetRealNumber(row.value);
        EXPECT_EQ(StringText(s), row.expected) << row.value;
        EXPECT_EQ(s.GetCapacity(), 32u);
    }
    EXPECT_EQ(StringText(EWideString(2.25)), u"2.25");
}

TEST(StringTest, ToIntegerScansDigitsSignsAndBlanks) {
    struct Row {
        const char16_t* text;
        int radix;
        bool signs;
        i32 expected;
        bool error;
    };
    // The result when no digit was read. It differs from 0, which is a valid number.
    const i32 kNone = std::numeric_limits<i32>::min();  // 0x80000000
    // Blanks are skipped even between digits, so "1 2 3" is 123. A character that is no digit ends
    // the scan quietly, as in "12x". A hexadecimal digit too large for the radix also ends it but
    // sets the error: "108" in radix 8 stops at the 8 and returns octal 10, which is 8.
    const Row rows[] = {
        {u" -12 ", 10, true, -12, false},
        {u"12x", 10, true, 12, false},
        {u"1F", 10, true, 1, true},
        {u"", 10, true, kNone, true},
        {u"1F", 16, false, 31, false},
        {u"7fffffff", 16, false, 0x7FFFFFFF, false},
        {u"1 2 3", 10, false, 123, false},
        {u"+5", 10, false, kNone, true},  // a sign where none is allowed ends the scan
        {u"--5", 10, true, kNone, true},  // one sign only
        {u"5-", 10, true, 5, false},      // a sign after a digit ends the scan
        {u"-", 10, true, kNone, true},
        {u"x", 10, true, kNone, true},
        {u"777", 8, true, 511, false},
        {u"108", 8, true, 8, true},
        {u"101", 2, true, 5, false},
        {u"-ff", 16, true, -255, false},
    };
    for (const Row& row : rows) {
        // Starts as the opposite of the expected flag, so a call that leaves the flag untouched
        // fails the row in either case.
        bool error = !row.error;
        EXPECT_EQ(EWideString(row.text).ToInteger(row.radix, row.signs, &error), row.expected)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
        EXPECT_EQ(error, row.error);
    }
    // The error flag is optional; null is accepted for it.
    EXPECT_EQ(EWideString(u"9").ToInteger(10, true, nullptr), 9);
}

TEST(StringTest, DetectRadixReadsTheSuffix) {
    struct Row {
        const char16_t* text;
        bool point;
        int expected;
    };
    // The suffix h means 16 and o means 8, in either case and after blanks; without one the answer
    // is 10. At least one digit is required, hence -1 for "h" and ".h". There is no suffix for
    // binary, so "10b" is decimal. The flag lets the scan go past a point: ".5h" needs it to reach
    // its suffix.
    const Row rows[] = {
        {u"1Fh", false, 16}, {u"17o", false, 8},  {u"123", false, 10}, {u"h", false, -1},
        {u"", false, -1},    {u"-12", false, 10}, {u"1.5", true, 10},  {u".5h", true, 16},
        {u".h", true, -1},   {u"1.5", false, 10}, {u"10b", false, 10}, {u" 7 O", false, 8},
        {u"x", false, -1},   {u"-", false, -1},   {u"FFH", false, 16}, {u"12z", false, 10},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(EWideString(row.text).DetectRadix(row.point), row.expected)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
    }
}

TEST(StringTest, ToRealAddsFractionDigits) {
    struct Row {
        const char16_t* text;
        int radix;
        double expected;
        bool error;
    };
    // Each fraction digit counts for its value divided by the matching power of the radix: "ff.8"
    // is 255 + 8/16 = 255.5, and "1.1" in radix 2 is 1 + 1/2. A second point ends the scan without
    // an error. Without any digit the result is 0 with the error set, unlike ToInteger, which
    // returns its special value.
    const Row rows[] = {
        {u"1.5", 10, 1.5, false},     {u"-2.25", 10, -2.25, false}, {u"1F", 10, 1, true},
        {u"", 10, 0, true},           {u"ff.8", 16, 255.5, false},  {u"1.2.3", 10, 1.2, false},
        {u" 3 ", 10, 3, false},       {u".", 10, 0, true},          {u"+.5", 10, 0.5, false},
        {u"0.125", 10, 0.125, false}, {u"1.1", 2, 1.5, false},
    };
    for (const Row& row : rows) {
        bool error = !row.error;
        EXPECT_DOUBLE_EQ(EWideString(row.text).ToReal(row.radix, &error), row.expected)
            << std::string(row.text, row.text + std::char_traits<char16_t>::length(row.text));
        EXPECT_EQ(error, row.error);
    }
    bool error = false;
    EWideString(u"5").ToReal(0, &error);  // no digit is below radix 0
    EXPECT_TRUE(error);
}

TEST(StringTest, TrimLeftDropsControlsAndBlanks) {
    // The \x01 escape ends before the t, which is no hexadecimal digit. The blank at the end shows
    // that only the left side is trimmed.
    EWideString s(u" \t\r\n\x01text ");
    s.TrimLeft();
    EXPECT_EQ(StringText(s), u"text ");
    EWideString blanks(u"    ");
    blanks.TrimLeft();
    EXPECT_EQ(blanks.GetLength(), 0u);
    EWideString none;
    none.TrimLeft();
    EXPECT_EQ(none.GetBuffer(), nullptr);
}

// ---- wide constructors and assignments ----

TEST(StringTest, OneCharacterStringsHaveCapacityFifteen) {
    EWideString c(u'Q');
    EXPECT_EQ(StringText(c), u"Q");
    // Single characters get a fixed capacity instead of 1 + 0 + 1 = 2. Assigning one also gives up
    // the larger buffer of the earlier text.
    EXPECT_EQ(c.GetCapacity(), 15u);
    EWideString s(u"long text here");
    s.Assign(u'Z');
    EXPECT_EQ(StringText(s), u"Z");
    EXPECT_EQ(s.GetCapacity(), 15u);
}

TEST(StringTest, AsciiConvertsBetweenTheWidths) {
    EWideString wide("plain ascii", -1);
    EXPECT_EQ(StringText(wide), u"plain ascii");
    // The usual n + n/2 + 1 holds across the widths too, here for the 11 converted units.
    EXPECT_EQ(wide.GetCapacity(), 11u + 5 + 1);
    EXPECT_EQ(StringText(EWideString("abcdef", 3)), u"abc");
    EString narrow(u"back again", -1);
    EXPECT_EQ(StringText(narrow), "back again");
    EXPECT_EQ(StringText(EString(u"xyz", 2)), "xy");

    // Null converts to the empty string with a buffer of capacity 1.
    EString n;
    n.Assign(static_cast<const char16_t*>(nullptr));
    EXPECT_NE(n.GetBuffer(), nullptr);
    EXPECT_EQ(n.GetCapacity(), 1u);
    EWideString w;
    w.Assign(static_cast<const char*>(nullptr));
    EXPECT_EQ(w.GetCapacity(), 1u);
    EXPECT_EQ(w.GetLength(), 0u);
    // Construction from null leaves no buffer, unlike the assignment of null just above.
    EXPECT_EQ(EWideString(static_cast<const char*>(nullptr)).GetBuffer(), nullptr);
}

// ---- paths ----

TEST(StringTest, CombinePathJoinsDrivesRootsAndRelatives) {
    struct Row {
        const char16_t* base;
        const char16_t* relative;
        const char16_t* expected;
    };
    // A backslash is added only when the base is not empty, does not already end in a separator,
    // and something follows. A relative path that starts with a separator keeps just the drive of
    // the base: "C:\dir\" and "\b.txt" give "C:\b.txt". The share base has no drive, so there only
    // the relative path remains. A relative path with its own drive replaces the base completely.
    const Row rows[] = {
        {u"C:\\dir", u"x", u"C:\\dir\\x"},
        {u"", u"x", u"x"},
        {u"\\\\srv\\share\\", u"\\x", u"\\x"},
        {u"C:\\dir\\", u"sub\\b.txt", u"C:\\dir\\sub\\b.txt"},
        {u"C:\\dir\\", u"\\b.txt", u"C:\\b.txt"},
        {u"C:\\dir\\", u"/b.txt", u"C:/b.txt"},
        {u"C:\\dir\\", u"D:b.txt", u"D:b.txt"},
        {u"C:/dir/", u"x", u"C:/dir/x"},
        {u"C:\\dir", u"", u"C:\\dir"},
        {u"C:\\dir", u"a\\b:c", u"C:\\dir\\a\\b:c"},  // a colon after a separator is no drive
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StringText(EWideString(row.base).CombinePath(row.relative)), row.expected);
    }
    // Null counts as an empty relative path, so the base comes back without an added separator.
    EXPECT_EQ(StringText(EWideString(u"C:\\d").CombinePath(nullptr)), u"C:\\d");
}

TEST(StringTest, DrivePartIsTheLeadUpToAColon) {
    EXPECT_EQ(StringText(EWideString(u"C:\\x").GetDrivePart()), u"C:");
    // A separator met before the colon means that there is no drive. The lead itself may be longer
    // than one letter, as "ab:" shows.
    EXPECT_EQ(StringText(EWideString(u"\\x:").GetDrivePart()), u"");
    EXPECT_EQ(StringText(EWideString(u"abc").GetDrivePart()), u"");
    EXPECT_EQ(StringText(EWideString(u"ab:c").GetDrivePart()), u"ab:");
    EXPECT_EQ(StringText(EWideString().GetDrivePart()), u"");
}

}  // namespace
