// The printf-style formatter, its argument list and SString::Format.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/parse/format_args.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/string.h"

namespace {

using SSystem::SString;
using SSystem::SStringFormatArgList;
using SSystem::SStringParser;

// Copies by length rather than up to a terminator, so a stray U+0000 inside the result would make
// a comparison fail instead of hiding what follows it.
std::u16string FormatText(const SString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

// Hands out one value of each kind on request and counts the requests.
class OneValueSupplier : public SSystem::SStringFormatSupplier {
public:
    i64 integer = 0;
    double real = 0;
    char16_t unit = 0;
    const char16_t* text = nullptr;
    // Lets a test prove that a placeholder took exactly one value, or that literal text took none.
    int requests = 0;

    i64 GetInteger() override {
        ++requests;
        return integer;
    }
    double GetReal() override {
        ++requests;
        return real;
    }
    char16_t GetChar() override {
        ++requests;
        return unit;
    }
    // The returned pointer leads into the caller's buffer, so it holds only as long as that buffer
    // is left unchanged.
    const char16_t* GetString(SString& buffer) override {
        ++requests;
        // A null text assigns null and gives null.
        EXPECT_EQ(buffer.Assign(text) != nullptr, text != nullptr);
        return text ? buffer.GetText() : nullptr;
    }
};

// The output starts as "old" so that text left over from before the call would show up in the
// comparison. The returned pointer must be the output's own text.
std::u16string Formatted(const char16_t* format, SSystem::SStringFormatSupplier* args) {
    SStringParser parser(format);
    SString out(u"old");
    const char16_t* result = parser.FormatText(out, args);
    EXPECT_EQ(result, out.GetText());
    return FormatText(out);
}

// ---- the formatter ----

TEST(FormatText, Conversions) {
    // A placeholder that cannot be parsed loses its '%' and the one character after it, and
    // copying resumes from there. So "%q" gives nothing, "%5q" gives "q", "%*d" gives "d" and
    // "%05" gives "5", and no argument is requested. For valid integers the width counts the sign:
    // -42 under "%05d" becomes "-0042". Reals round halves away from zero, so 2.25 to one place is
    // "2.3", where printf would commonly print "2.2".
    const struct {
        const char16_t* format;
        i64 integer;
        double real;
        const char16_t* text;
        std::u16string result;
        int requests;
    } cases[] = {
        {u"%5d|", 42, 0, nullptr, u"   42|", 1},
        {u"%05d", 42, 0, nullptr, u"00042", 1},
        {u"%-5d", 42, 0, nullptr, u"   42", 1},  // '-' does not left-align
        {u"%+ #d", 42, 0, nullptr, u"42", 1},    // the other flags have no effect
        {u"%x", 255, 0, nullptr, u"FF", 1},
        {u"%X", 255, 0, nullptr, u"FF", 1},
        {u"%o", 255, 0, nullptr, u"377", 1},
        {u"%i", 255, 0, nullptr, u"255", 1},
        {u"%04x", 255, 0, nullptr, u"00FF", 1},
        {u"%6o", 8, 0, nullptr, u"    10", 1},
        {u"%d", -42, 0, nullptr, u"-42", 1},
        {u"%05d", -42, 0, nullptr, u"-0042", 1},
        {u"%03d", 12345, 0, nullptr, u"345", 1},  // a zero width keeps the lowest digits
        {u"%x", -1, 0, nullptr, u"FFFFFFFFFFFFFFFF", 1},
        {u"%lld %ld %hd %Lx", 7, 0, nullptr, u"7 7 7 7", 4},
        {u"%.5d", 42, 0, nullptr, u"42", 1},  // precision is ignored for integers
        {u"%.2f", 0, 1.5, nullptr, u"1.50", 1},
        {u"%8.3f|", 0, 1.5, nullptr, u"   1.500|", 1},
        {u"%.1e %.1E %.1g %.1G", 0, 2.25, nullptr, u"2.3 2.3 2.3 2.3", 4},  // all fixed-point
        {u"%f", 0, 1.5, nullptr, u"1.5", 1},
        {u"%s!", 0, 0, u"abc", u"abc!", 1},
        {u"%10.1s", 0, 0, u"abc", u"abc", 1},  // width and precision ignored
        {u"%S", 0, 0, nullptr, u"", 1},
        {u"100%%", 0, 0, nullptr, u"100%", 0},
        {u"%q", 0, 0, nullptr, u"", 0},
        {u"%5q", 0, 0, nullptr, u"q", 0},
        {u"%*d", 0, 0, nullptr, u"d", 0},
        {u"a%", 0, 0, nullptr, u"a", 0},   // a '%' at the very end
        {u"%05", 0, 0, nullptr, u"5", 0},  // cut off: copied from after the first character
        {u"no placeholders", 0, 0, nullptr, u"no placeholders", 0},
        {u"", 0, 0, nullptr, u"", 0},
    };
    for (const auto& c : cases) {
        // A fresh supplier for each row starts the request count at zero again.
        OneValueSupplier args;
        args.integer = c.integer;
        args.real = c.real;
        args.text = c.text;
        // The row is identified by the length of its format, a number that the narrow message
        // stream can print.
        EXPECT_EQ(Formatted(c.format, &args), c.result) << std::u16string(c.format).size();
        EXPECT_EQ(args.requests, c.requests) << std::u16string(c.format).size();
    }
}

TEST(FormatText, Characters) {
    OneValueSupplier args;
    args.unit = u'\u3042';
    EXPECT_EQ(Formatted(u"[%c%C]", &args), u"[\u3042\u3042]");
    args.unit = 0;  // nothing rather than a U+0000 inside the text
    EXPECT_EQ(Formatted(u"[%c]", &args), u"[]");
}

TEST(FormatText, WidthsFromOutsideAreBounded) {
    OneValueSupplier args;
    args.integer = 1;
    // The width is too large for 32 bits and is held to 1024 characters: 1023 of padding, then the
    // digit.
    const std::u16string padded = Formatted(u"%99999999999d", &args);
    EXPECT_EQ(padded.size(), 1024u);
    EXPECT_EQ(padded.back(), u'1');
    args.real = 0.5;
    // Precision has the same bound, so the result is "0." followed by 1024 decimals.
    EXPECT_EQ(Formatted(u"%.99999999999f", &args).size(), 2u + 1024u);
}

TEST(FormatText, WithoutArgumentsEverythingIsZeroOrEmpty) {
    // A null supplier and an empty list must print alike. A real without a precision keeps its
    // point but no trailing zeros, so zero comes out as "0.".
    EXPECT_EQ(Formatted(u"%d|%s|%c|%f|%x", nullptr), u"0|||0.|0");
    SStringFormatArgList empty;
    EXPECT_EQ(Formatted(u"%d|%s|%c|%f|%x", &empty), u"0|||0.|0");
    // The index advances once for each of the five placeholders, though the list held nothing.
    EXPECT_EQ(empty.GetNextIndex(), 5u);
}

TEST(FormatText, StartsFromTheBeginningAndLeavesThePositionAtTheEnd) {
    SStringParser parser(u"x=%d");
    // Position 3 is the 'd'. Formatting from there would give "d" rather than "x=9", so FormatText
    // has to rewind first.
    parser.SetPosition(3);
    SString out;
    OneValueSupplier args;
    args.integer = 9;
    parser.FormatText(out, &args);
    EXPECT_EQ(FormatText(out), u"x=9");
    EXPECT_EQ(parser.GetPosition(), 4u);
}

// ---- the argument list ----

TEST(FormatArgList, ConvertsBetweenKinds) {
    {
        // A getter takes the next item whatever its kind, so the order of the calls below must
        // match the order in which the values were added.
        SStringFormatArgList list;
        list.AddReal(1.5);
        list.AddReal(1.5);
        list.AddReal(1.5);
        list.AddReal(2.5);
        EXPECT_EQ(list.GetInteger(), 2);  // to nearest
        // A character is taken from a real by truncation, so 1.5 gives 1 here although GetInteger
        // has just turned the same value into 2.
        EXPECT_EQ(list.GetChar(), u'\x0001');
        SString buffer;
        SString expected;
        EXPECT_TRUE(expected.SetReal(1.5, 0));
        // Text made from a real has no decimals. The expectation comes from SetReal, so the two
        // roundings are held together.
        EXPECT_EQ(std::u16string(list.GetString(buffer)), FormatText(expected));
        EXPECT_EQ(list.GetInteger(), 2);  // to even
    }
    {
        SStringFormatArgList list;
        list.AddString(u"12");
        list.AddString(u"12");
        list.AddString(u"");
        list.AddString(u"x");
        EXPECT_EQ(list.GetInteger(), 12);
        EXPECT_DOUBLE_EQ(list.GetReal(), 12.0);
        // Text gives its first unit as a character, and empty text gives zero.
        EXPECT_EQ(list.GetChar(), 0);
        EXPECT_EQ(list.GetChar(), u'x');
    }
    {
        SStringFormatArgList list;
        list.AddInteger(0x13042);
        list.AddInteger(-7);
        list.AddInteger(5);
        list.AddReal(-3.75);
        list.AddReal(1e300);
        EXPECT_EQ(list.GetChar(), u'\u3042');  // the low 16 bits
        SString buffer;
        EXPECT_EQ(std::u16string(list.GetString(buffer)), u"-7");
        EXPECT_DOUBLE_EQ(list.GetReal(), 5.0);
        // -3 cut to 16 bits is 0xFFFD.
        EXPECT_EQ(list.GetChar(), static_cast<char16_t>(-3));  // truncated toward zero
        EXPECT_EQ(list.GetInteger(), INT64_MIN);               // out of range: the indefinite value
    }
}

TEST(FormatArgList, MissingArgumentsReadAsZeroAndTheIndexAdvances) {
    SStringFormatArgList list;
    list.AddInteger(1);
    EXPECT_EQ(list.GetInteger(), 1);
    EXPECT_EQ(list.GetInteger(), 0);
    EXPECT_EQ(list.GetReal(), 0.0);
    EXPECT_EQ(list.GetChar(), 0);
    SString buffer(u"kept");
    // A missing string reads as null, not as empty text, so callers have to check the pointer.
    EXPECT_EQ(list.GetString(buffer), nullptr);
    // The index counts the five reads, including the four past the end, while the count stays at
    // the one value stored.
    EXPECT_EQ(list.GetNextIndex(), 5u);
    EXPECT_EQ(list.GetCount(), 1u);
}

// Turns a C argument list into a va_list. The format has to be the last named parameter because
// va_start begins after it.
void FillFromVaList(SStringFormatArgList& list, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    list.AddFromVaList(format, args);
    va_end(args);
}

TEST(FormatArgList, AddFromVaListTakesOneValuePerConversion) {
    SStringFormatArgList list;
    // Nine placeholders take seven values: "%*d" and "%%" take none. If either did, the later
    // values would shift and be read as the wrong type. "%lld" must read 64 bits, since 1 << 40
    // does not fit in an int.
    FillFromVaList(list, u"%d %ls|%lld|%*d|%%|%c|%5.2f|%hx|%s", 42, u"x", 1LL << 40, 0x13042, 2.5,
                   -1, u"end");
    ASSERT_EQ(list.GetCount(), 7u);
    // The type is 0 for an integer, 1 for a real and 2 for text, and just the field that goes with
    // it is compared below.
    const struct {
        int type;
        i64 integer;
        double real;
        const char16_t* text;
    } expected[] = {
        {0, 42, 0, nullptr},     {2, 0, 0, u"x"},     {0, i64{1} << 40, 0, nullptr},
        {0, 0x3042, 0, nullptr},                       // the character's low 16 bits, zero-extended
        {1, 0, 2.5, nullptr},    {0, -1, 0, nullptr},  // an int extended with its sign
        {2, 0, 0, u"end"},
    };
    for (u32 i = 0; i < 7; ++i) {
        const SSystem::SStringFormatArg* arg = list.GetArg(i);
        // Stops the test before a null argument would be dereferenced.
        ASSERT_NE(arg, nullptr);
        EXPECT_EQ(arg->type, expected[i].type) << i;
        if (expected[i].type == 0) {
            EXPECT_EQ(arg->integer, expected[i].integer) << i;
        } else if (expected[i].type == 1) {
            EXPECT_EQ(arg->real, expected[i].real) << i;
        } else {
            EXPECT_EQ(FormatText(arg->text), expected[i].text) << i;
        }
    }
}

TEST(FormatArgList, ClassRecords) {
    SStringFormatArgList list;
    EXPECT_STREQ(list.GetClassName(), "SStringFormatArgList");
    EXPECT_TRUE(list.IsKindOf(&SStringFormatArgList::classInfo));
    EXPECT_TRUE(list.IsKindOf(&SSystem::SStringFormatSupplier::classInfo));
    EXPECT_FALSE(list.IsKindOf(&NBXObject::classInfo));
    EXPECT_EQ(list.DynamicCast(&SStringFormatArgList::classInfo), &list);
    // This record has the base's name but a different address, so the cast below succeeds by
    // comparing names, not pointers.
    const NBXClassInfo named = {"SSystem::SStringFormatSupplier", nullptr, nullptr};
    EXPECT_EQ(list.DynamicCast(&named), static_cast<SSystem::SStringFormatSupplier*>(&list));
    EXPECT_EQ(list.DynamicCast(&NBXObject::classInfo), nullptr);
}

// ---- SString::Format ----

TEST(StringFormat, FormatsIntoTheString) {
    SString s;
    const char16_t* result =
        s.Format(u"%04d/%02d/%02d %02d:%02d:%02d.%03d", 2024, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(result, s.GetData());
    EXPECT_EQ(FormatText(s), u"2024/01/02 03:04:05.006");
    EXPECT_NE(s.Format(u"%s (%dfiles, %dKB)\n", u"Game", 12, 345), nullptr);
    EXPECT_EQ(FormatText(s), u"Game (12files, 345KB)\n");
    // Format accepts an SString directly, which a C argument list could not portably do. The
    // second '-' in the result is the sign of -1: the largest u64 has all 64 bits set, which reads
    // as -1 in an i64.
    EXPECT_NE(s.Format(u"%c%s%d", u'\u3042', SString(u"-"), std::uint64_t{18446744073709551615u}),
              nullptr);
    EXPECT_EQ(FormatText(s), u"\u3042--1");  // the largest u64 is taken as -1
}

TEST(StringFormat, AFormatAskingForMoreThanWasPassedReadsZeroOrEmpty) {
    SString s;
    // The 7 serves the first placeholder, and the other four read past the end as "", "0", "" and
    // "0.".
    EXPECT_NE(s.Format(u"%d-%s-%d-%c-%f", 7), nullptr);
    EXPECT_EQ(FormatText(s), u"7--0--0.");
    EXPECT_NE(s.Format(u"%s%s%s%s%s%s%s%s"), nullptr);
    EXPECT_EQ(FormatText(s), u"");
    EXPECT_NE(s.GetData(), nullptr);  // a buffer is returned even for an empty result
}

TEST(StringFormat, ValuesOfAnotherKindAreConverted) {
    SString s;
    // The conversion follows the placeholder, not the value passed: 2.5 rounds to the even 2, 42
    // becomes text and u"1.25" is parsed as a real.
    EXPECT_NE(s.Format(u"%d %s %f", 2.5, 42, u"1.25"), nullptr);
    EXPECT_EQ(FormatText(s), u"2 42 1.25");
}

TEST(StringFormat, NullFormatChangesNothing) {
    SString s(u"keep");
    EXPECT_EQ(s.Format(nullptr, 1, 2), nullptr);
    EXPECT_EQ(FormatText(s), u"keep");
}

TEST(StringFormat, OwnTextAsFormatOrValue) {
    SString s(u"ab");
    // The values are the string being written. Clearing it before they are read would give "[|]".
    EXPECT_NE(s.Format(u"[%s|%s]", s, s), nullptr);
    EXPECT_EQ(FormatText(s), u"[ab|ab]");
    SString f(u"<%d>");
    // Here the format itself lies in the string's own buffer, so the result must not overwrite it
    // while it is still being parsed.
    EXPECT_NE(f.Format(f.GetText(), 5), nullptr);
    EXPECT_EQ(FormatText(f), u"<5>");
}

// Unlike Format, this path carries no type information, so what callers pass must match the
// placeholders exactly.
char16_t* FormatThroughVaList(SString& s, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    char16_t* result = s.FormatV(format, args);
    va_end(args);
    return result;
}

TEST(StringFormat, FormatVReadsACArgumentList) {
    SString s(u"keep");
    // With a null format nothing says which arguments to read, so the call returns null and leaves
    // the text alone.
    EXPECT_EQ(FormatThroughVaList(s, nullptr, 1), nullptr);
    EXPECT_EQ(FormatText(s), u"keep");
    // 1 << 33 exceeds 32 bits, so a short read of "%lld" would spoil it and the values after it.
    // The 0.25 rounds up to "0.3", halves going away from zero as in the conversion table.
    const char16_t* result =
        FormatThroughVaList(s, u"%d|%lld|%ls|%c|%.1f", -3, 1LL << 33, u"w", 0x41, 0.25);
    EXPECT_EQ(result, s.GetData());
    EXPECT_EQ(FormatText(s), u"-3|8589934592|w|A|0.3");
}

}  // namespace
