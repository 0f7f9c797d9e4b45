/*
 * Tests EStreamWideString, a wide string with a read position, from single characters up to whole
 * files. Tokens, words, lines and numbers are read from the current position and move it on, so
 * most tables give the expected position next to the expected value. The loading tests feed bytes
 * through MemoryFileObject, whose claimedLength and readPiece make it misreport its length or
 * deliver little at a time. They check the decoded text and, in several cases, that a load rewinds
 * the position or that a failed one leaves the old text alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/file/file_object.h"
#include "base/string/stream_wide_string.h"
#include "testing/memory_file_object.h"

namespace {

// Built from the stored length and not up to the first NUL, so an extra NUL in the text would show
// as a difference.
std::u16string UnitsOf(const EWideString& s) {
    return std::u16string(s.GetText(), s.GetLength());
}

EStreamWideString Stream(const char16_t* text) {
    return EStreamWideString(EWideString(text));
}

// Takes ints so that values such as 0x82 can stand in a braced list beside characters, which a
// list of signed char would reject as narrowing. Zero bytes are kept as well.
std::string B(std::initializer_list<int> values) {
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

using nbx_test::MemoryFileObject;

// ---- character sets and tokens ----

TEST(StreamWideStringTest, DefaultCharacterSets) {
    const EStreamWideString s(EWideString(u""));
    // Going up to 159 covers both sides of the limit at 128, from which on no character is a
    // delimiter.
    for (int c = 0; c < 160; ++c) {
        const bool letterOrDigit =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool delimiter = c < 128 && !letterOrDigit && c != '?' && c != '@' && c != '_';
        EXPECT_EQ(s.IsDelimiter(static_cast<char16_t>(c)), delimiter) << c;
        // The literal becomes a string without its terminator, so code 0 is not found and counts
        // as a delimiter but not as a single token.
        const bool single =
            std::u16string(u"\"'(),;<>[]{}").find(static_cast<char16_t>(c)) != std::u16string::npos;
        EXPECT_EQ(s.IsSingleToken(static_cast<char16_t>(c)), single) << c;
    }
}

TEST(StreamWideStringTest, ReadTokenCutsTheText) {
    struct Case {
        const char16_t* text;
        std::vector<std::u16string> tokens;
        // 0 marks a word, 1 a run of symbols and 2 a single-token character. The end of the text
        // gives -1, which the loop below waits for.
        std::vector<int> kinds;
    } cases[] = {
        {u"(abc, def)", {u"(", u"abc", u",", u"def", u")"}, {2, 0, 2, 0, 2}},
        {u"a==b", {u"a", u"==", u"b"}, {0, 1, 0}},
        {u"x=(y)", {u"x", u"=", u"(", u"y", u")"}, {0, 1, 2, 0, 2}},
        // A symbol run ends at a single-token character and at a blank.
        {u"=*+<< -", {u"=*+", u"<", u"<", u"-"}, {1, 2, 2, 1}},
        // '?', '@', '_' and characters from 128 up belong to words.
        {u"a_b?@c \u65E5\u672C-x", {u"a_b?@c", u"\u65E5\u672C", u"-", u"x"}, {0, 0, 1, 0}},
        {u"  \t\r\n ", {}, {}},
    };
    for (const Case& c : cases) {
        EStreamWideString s = Stream(c.text);
        std::vector<std::u16string> tokens;
        std::vector<int> kinds;
        for (;;) {
            // The junk text and the 99 show that ReadToken overwrites both outputs even when no
            // token is left.
            EWideString token(u"junk");
            int kind = 99;
            s.ReadToken(token, &kind);
            if (kind == -1) {
                EXPECT_TRUE(token.IsEmpty());
                break;
            }
            tokens.push_back(UnitsOf(token));
            kinds.push_back(kind);
        }
        EXPECT_EQ(tokens, c.tokens) << "case " << (&c - cases);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(StreamWideStringTest, ScanTokenDoesNotSkipBlanks) {
    EStreamWideString s = Stream(u"  ab");
    int kind = -5;
    s.ScanToken(&kind);
    // Unlike ReadToken, the scan starts on the blank itself. A blank is a delimiter but no single
    // token, so it counts as a symbol.
    EXPECT_EQ(kind, EStreamWideString::kSymbolToken);
    EXPECT_EQ(s.GetPosition(), 1u);  // one blank: the next one has code 32, not above
    s.SetPosition(4);
    s.ScanToken(&kind);  // at the end: code 0, no advance
    EXPECT_EQ(s.GetPosition(), 4u);
    s.SkipToken();
    EXPECT_EQ(s.GetPosition(), 4u);
}

// ---- cursor ----

TEST(StreamWideStringTest, SkipLineTakesEachBreakKindAsOne) {
    struct Case {
        // Two different break characters in a row are one break, two equal ones are two. The
        // result is 1 when nothing follows the skipped line, even if that line ended in a break,
        // as in "a\r\n".
        const char16_t* text;
        u32 position;
        int result;
    } cases[] = {
        {u"a\r\nb", 3, 0}, {u"a\n\rb", 3, 0}, {u"a\n\nb", 2, 0}, {u"a\rb", 2, 0},
        {u"a\r\n", 3, 1},  {u"abc", 3, 1},    {u"", 0, 1},
    };
    for (const Case& c : cases) {
        EStreamWideString s = Stream(c.text);
        EXPECT_EQ(s.SkipLine(), c.result);
        EXPECT_EQ(s.GetPosition(), c.position);
    }
}

TEST(StreamWideStringTest, BlanksWordsAndUntil) {
    // The blanks are at 0, 1, 2, 6 and 7, 'x' is at 3 and 'z' at 8; the length is 9.
    EStreamWideString s = Stream(u" \t x,y  z");
    EXPECT_EQ(s.SkipSpace(), 0);
    EXPECT_EQ(s.GetPosition(), 3u);
    EWideString out;
    s.SetPosition(0);
    s.ReadWord(out);
    // Only blanks end a word here, so the comma stays inside, where ReadToken would have split it.
    EXPECT_EQ(UnitsOf(out), u"x,y");
    s.ReadWord(out);
    EXPECT_EQ(UnitsOf(out), u"z");
    s.ReadWord(out);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(s.SkipSpace(), 1);

    s.SetPosition(0);
    s.ReadUntil(out, u',', 0);
    EXPECT_EQ(UnitsOf(out), u" \t x");
    EXPECT_EQ(s.PeekChar(), u'y');  // the ',' was consumed
    // Without a match the rest of the text is taken and the position ends up at the end.
    s.ReadUntil(out, u'#', 0);
    EXPECT_EQ(UnitsOf(out), u"y  z");
    EXPECT_TRUE(s.IsEnd());

    s.SetPosition(3);
    s.SkipToSpace();
    EXPECT_EQ(s.GetPosition(), 6u);
    // SkipTo stops on the character it looks for, while ReadUntil above goes past it.
    s.SkipTo(u'z', 0);
    EXPECT_EQ(s.GetPosition(), 8u);
    EXPECT_EQ(s.GetChar(), u'z');
    // Reading at the end yields NUL and does not move the position.
    EXPECT_EQ(s.GetChar(), u'\0');
    EXPECT_EQ(s.GetPosition(), 9u);
    s.SetPosition(100);
    // A position past the end is pulled back to the length.
    EXPECT_EQ(s.GetPosition(), 9u);
}

TEST(StreamWideStringTest, MatchOneOf) {
    EStreamWideString s = Stream(u"  +x");
    EXPECT_EQ(s.MatchOneOf(u"-"), 0);
    EXPECT_EQ(s.GetPosition(), 2u);  // the blanks are gone, the '+' is not
    EXPECT_EQ(s.MatchOneOf(u"-+"), u'+');
    EXPECT_EQ(s.PeekChar(), u'x');
    // Position 4 is the end of the text, where there is nothing left to match.
    s.SetPosition(4);
    EXPECT_EQ(s.MatchOneOf(u"x"), 0);
}

TEST(StreamWideStringTest, ResetLeavesOneNul) {
    EStreamWideString s = Stream(u"abc");
    s.SetPosition(2);
    s.Reset();
    // The text is not empty afterwards: it holds one NUL that counts toward the length.
    EXPECT_EQ(s.GetLength(), 1u);
    EXPECT_EQ(s.GetText()[0], u'\0');
    EXPECT_EQ(s.GetPosition(), 0u);
}

// ---- numbers ----

TEST(StreamWideStringTest, NumberRadix) {
    struct Case {
        const char16_t* text;
        // The suffixes h, b, o and t, in either case, give 16, 2, 8 and 10, and 0 means digits
        // without a suffix. -1 means no valid number: "2b" has a digit too large for binary, and
        // "ABh" does not start with a decimal digit as "0FFh" does.
        int radix;
    } cases[] = {
        {u"12", 0},   {u"0FFh", 16}, {u"101b", 2}, {u"17o", 8},   {u"12t", 10}, {u"ABh", -1},
        {u"1e5", -1}, {u" - 12", 0}, {u".5", 0},   {u"0.8h", 16}, {u"2b", -1},  {u"x", -1},
        {u"", -1},    {u"1.2.3", 0}, {u"99T", 10}, {u"1A", -1},   {u"+7O", 8},  {u"-", -1},
    };
    for (const Case& c : cases) {
        EStreamWideString s = Stream(c.text);
        EXPECT_EQ(s.GetNumberRadix(), c.radix) << "case " << (&c - cases);
        // Finding the radix only looks ahead, so the number can still be read afterwards.
        EXPECT_EQ(s.GetPosition(), 0u);
    }
}

TEST(StreamWideStringTest, ReadInteger) {
    struct Case {
        const char16_t* text;
        // Radix 0 takes the radix from the suffix, which is then consumed too: "0FFh" ends at 4.
        // With a given radix reading stops at the first digit that does not fit, so "19" in octal
        // gives 1 and stops at 1. If there is no number or the radix is invalid, the position
        // stays at 0.
        int radix;
        i64 value;
        u32 position;
    } cases[] = {
        {u"0FFh", 0, 255, 4},
        {u"101b", 0, 5, 4},
        {u"-12", 0, -12, 3},
        {u"", 0, 0, 0},
        {u"  +7", 10, 7, 4},
        {u"ff", 16, 255, 2},
        {u"19", 8, 1, 1},
        {u"12t", 0, 12, 3},
        {u"- 5,", 10, -5, 3},
        {u"ABh", 0, 0, 0},
        {u"17o", 0, 15, 3},
        {u"12", -3, 0, 0},
        {u"7fffffffffffffff", 16, 0x7FFFFFFFFFFFFFFF, 16},
        // Overflow wraps around 64 bits.
        {u"10000000000000000", 16, 0, 17},
    };
    for (const Case& c : cases) {
        EStreamWideString s = Stream(c.text);
        EXPECT_EQ(s.ReadInteger(c.radix), c.value) << "case " << (&c - cases);
        EXPECT_EQ(s.GetPosition(), c.position);
        s.SetPosition(0);
        EXPECT_EQ(s.ReadLargeInteger(c.radix), c.value);
    }
}

TEST(StreamWideStringTest, ReadReal) {
    struct Case {
        const char16_t* text;
        // Fraction digits count in the radix as well: "0.8h" is 8/16 and "0.1b" is 1/2. In the
        // latter the suffix is consumed although the radix was given. A second point ends the
        // number.
        int radix;
        double value;
        u32 position;
    } cases[] = {
        {u"1.25", 0, 1.25, 4}, {u"0.8h", 0, 0.5, 4}, {u"-2.5", 10, -2.5, 4}, {u"1.2.3", 10, 1.2, 3},
        {u"0.1b", 2, 0.5, 4},  {u"", 10, 0.0, 0},    {u"12", 0, 12.0, 2},    {u"x", 0, 0.0, 0},
    };
    for (const Case& c : cases) {
        EStreamWideString s = Stream(c.text);
        EXPECT_DOUBLE_EQ(s.ReadReal(c.radix), c.value);
        EXPECT_EQ(s.GetPosition(), c.position);
    }
}

// ---- loading ----

const std::u16string kJapanese = u"a\u3042\uFF71\u4E9C\n";
const int kEsc = 0x1B;

struct EncodedText {
    const char* name;
    std::string bytes;
};

// Each entry spells kJapanese in the named encoding, with UTF-16 in little-endian order. Other
// tests pick entries by index (0, 1 and 4), so the order must stay.
std::vector<EncodedText> EncodedSamples() {
    return {
        {"shift_jis", B({'a', 0x82, 0xA0, 0xB1, 0x88, 0x9F, '\n'})},
        {"UTF-8", B({'a', 0xE3, 0x81, 0x82, 0xEF, 0xBD, 0xB1, 0xE4, 0xBA, 0x9C, '\n'})},
        {"iso-2022-jp", B({'a', kEsc, '$', 'B', 0x24, 0x22, kEsc, '(', 'B', 0xB1, kEsc, '$', 'B',
                           0x30, 0x21, kEsc, '(', 'B', '\n'})},
        {"euc-jp", B({'a', 0xA4, 0xA2, 0x8E, 0xB1, 0xB0, 0xA1, '\n'})},
        {"utf-16", B({'a', 0, 0x42, 0x30, 0x71, 0xFF, 0x9C, 0x4E, '\n', 0})},
    };
}

TEST(StreamWideStringTest, LoadTextWithEachEncodingName) {
    for (const EncodedText& sample : EncodedSamples()) {
        MemoryFileObject file(sample.bytes);
        EStreamWideString s = Stream(u"old text");
        // The old text and the moved position show that loading replaces the one and resets the
        // other.
        s.SetPosition(3);
        EXPECT_EQ(s.LoadText(file, sample.name), NBX_SUCCESS);
        EXPECT_EQ(UnitsOf(s), kJapanese) << sample.name;
        EXPECT_EQ(s.GetPosition(), 0u);
    }
}

TEST(StreamWideStringTest, LoadTextDetectsTheEncoding) {
    // The UTF-8 and ISO-2022-JP forms are unmistakable; the byte-order mark
    // names UTF-16 and is dropped.
    const auto samples = EncodedSamples();
    MemoryFileObject utf8(samples[1].bytes);
    EStreamWideString s;
    EXPECT_EQ(s.LoadText(utf8, nullptr), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), kJapanese);
    // Unlike the sample in the table, these bytes all stay below 0x80, with the two kanji-set
    // characters inside one pair of escapes.
    MemoryFileObject jis(B({'a', kEsc, '$', 'B', 0x24, 0x22, 0x30, 0x21, kEsc, '(', 'B', '\n'}));
    EXPECT_EQ(s.LoadText(jis, nullptr), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"a\u3042\u4E9C\n");
    MemoryFileObject marked(B({0xFF, 0xFE}) + samples[4].bytes);
    EXPECT_EQ(s.LoadText(marked, nullptr), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), kJapanese);

    // With a name the mark is text like any other character.
    MemoryFileObject named(B({0xFF, 0xFE}) + samples[4].bytes);
    // Naming the encoding turns detection off, so the mark survives as U+FEFF.
    EXPECT_EQ(s.LoadText(named, "utf-16"), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"\uFEFF" + kJapanese);
}

TEST(StreamWideStringTest, LoadTextUnknownNameMeansShiftJis) {
    MemoryFileObject file(EncodedSamples()[0].bytes);
    EStreamWideString s;
    EXPECT_EQ(s.LoadText(file, "klingon"), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), kJapanese);
}

TEST(StreamWideStringTest, LoadTextReadsFromTheFilePosition) {
    MemoryFileObject file("skip:rest");
    // Loading starts at the file's current position and does not rewind, so "skip:" is left out.
    file.Seek(5, NBX_SEEK_BEGIN);
    EStreamWideString s;
    EXPECT_EQ(s.LoadText(file, "utf-8"), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"rest");
}

TEST(StreamWideStringTest, LoadTextWithoutLengthReadsBlocks) {
    // A file that reports no length is read in blocks until one comes short;
    // reads that give fewer bytes end the text there.
    std::string data(10000, 'x');
    data[0] = 'a';
    data[9999] = 'z';
    MemoryFileObject whole(data);
    whole.claimedLength = 0;
    EStreamWideString s;
    EXPECT_EQ(s.LoadText(whole, "utf-8"), NBX_SUCCESS);
    EXPECT_EQ(s.GetLength(), 10000u);
    EXPECT_EQ(s.GetText()[9999], u'z');
    // Two full blocks and a short one.
    EXPECT_EQ(whole.ReadCount(), 3);

    MemoryFileObject trickle(data);
    trickle.claimedLength = 0;
    // The first read brings 100 bytes, fewer than a block, so the text ends there although 9900
    // bytes remain.
    trickle.readPiece = 100;
    EXPECT_EQ(s.LoadText(trickle, "utf-8"), NBX_SUCCESS);
    EXPECT_EQ(s.GetLength(), 100u);
}

TEST(StreamWideStringTest, LoadTextOfAnOverstatedFileKeepsWhatArrives) {
    MemoryFileObject file("abc");
    file.claimedLength = 0x7FFFFFF0;
    EStreamWideString s;
    // LoadText accepts fewer bytes than the file claimed, whereas LoadAnsiText and LoadWideText
    // below fail in that case.
    EXPECT_EQ(s.LoadText(file, "utf-8"), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"abc");
}

TEST(StreamWideStringTest, LoadAnsiText) {
    MemoryFileObject file("ab c");
    EStreamWideString s = Stream(u"old");
    s.SetPosition(2);
    EXPECT_EQ(s.LoadAnsiText(file), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"ab c");
    EXPECT_EQ(s.GetPosition(), 0u);

    MemoryFileObject liar("xyz");
    liar.claimedLength = 10;
    s.SetPosition(1);
    // Ten bytes are claimed and three arrive. The load fails as a whole, with the old text and
    // position kept.
    EXPECT_EQ(s.LoadAnsiText(liar), NBX_FAILURE);
    EXPECT_EQ(UnitsOf(s), u"ab c");
    EXPECT_EQ(s.GetPosition(), 1u);
}

TEST(StreamWideStringTest, LoadWideText) {
    // Seven bytes hold three whole units, so reading stops at byte 6.
    MemoryFileObject file(B({'h', 0, 'i', 0, 0x42, 0x30, 0x7F}));  // an odd last byte stays unread
    EStreamWideString s;
    EXPECT_EQ(s.LoadWideText(file), NBX_SUCCESS);
    EXPECT_EQ(UnitsOf(s), u"hi\u3042");
    EXPECT_EQ(file.GetPosition(), 6u);

    MemoryFileObject liar(B({'q', 0}));
    liar.claimedLength = 8;
    EXPECT_EQ(s.LoadWideText(liar), NBX_FAILURE);
    EXPECT_EQ(UnitsOf(s), u"hi\u3042");
}

TEST(StreamWideStringTest, ClassRecord) {
    EStreamWideString s;
    EXPECT_STREQ(s.GetClassName(), "EStreamWideString");
    EXPECT_EQ(s.GetClassInfo()->base, &EWideString::classInfo);
    EXPECT_TRUE(s.IsKindOf(&EWideString::classInfo));
    // The checked cast starts from a base pointer, so it has to find the real class through the
    // class record.
    EXPECT_EQ(nbxCast<EStreamWideString>(static_cast<NBXObject*>(&s)), &s);
}

TEST(StreamWideStringTest, CopyKeepsPositionAndSets) {
    EStreamWideString s = Stream(u"abc def");
    s.SetPosition(4);
    EStreamWideString copy(s);
    EXPECT_EQ(copy.GetPosition(), 4u);
    EWideString token;
    // The copy reads "def" and not "abc" because it starts at its copied position 4. The null
    // pointer shows that a caller may leave out the kind.
    copy.ReadToken(token, nullptr);
    EXPECT_EQ(UnitsOf(token), u"def");
}

}  // namespace
