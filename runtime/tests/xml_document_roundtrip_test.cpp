// SXMLDocument: what the writer writes, the reader reads back as the same
// tree, over random documents from a seeded generator (markup characters,
// blanks and controls where the reader trims, "]]>" in CDATA, Japanese text
// and surrogate pairs), and writing the tree read back gives the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "runtime/tests/xml_document_helpers.h"
#include "runtime/xml/xml_document.h"

namespace {

using SSystem::SXMLDocument;
using xml_test::Dump;
using xml_test::ReadBytes;
using xml_test::RecordingSink;
using xml_test::WriteBytes;

// Fill starts the tree and AddChild recurses into it. Everything is drawn from one engine, so the
// seed and the order of the Pick calls together fix the document; adding, dropping or swapping a
// draw changes what each seed gives from that point on.
class Generator {
public:
    explicit Generator(u32 seed) : random_(seed) {}

    // Adds one to three children at the top. The kind of the last child goes into the next call,
    // so that AddChild can keep two texts apart; -1 equals none of the kinds drawn.
    void Fill(SXMLDocument& document) {
        const u32 count = 1 + Pick(3);
        int previous = -1;
        for (u32 i = 0; i < count; ++i)
            previous = AddChild(document, 0, previous);
    }

private:
    // Gives 0 to n - 1. n must be at least 1, because 0 - 1 wraps to the largest u32.
    u32 Pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(random_); }

    // Joins minimum to minimum + spread - 1 pieces: Word passes 1 and 4 and gets one to four. A
    // piece may hold several UTF-16 units, so the length in units can be larger.
    template <std::size_t N>
    std::u16string From(const char16_t* const (&pool)[N], u32 minimum, u32 spread) {
        std::u16string out;
        const u32 count = minimum + Pick(spread);
        for (u32 i = 0; i < count; ++i)
            out += pool[Pick(N)];
        return out;
    }

    std::u16string Word() {
        static const char16_t* const kWordPieces[] = {u"a", u"b", u"Z",  u"x",  u"0", u"9",   u"_",
                                                      u"@", u"é", u"あ", u"漢", u"😀", u"item"};
        // The minimum of one piece is what makes reading word[0] below valid.
        std::u16string word = From(kWordPieces, 1, 4);
        if (word[0] >= u'0' && word[0] <= u'9')
            word.insert(0, u"n");  // keeps the names readable; digits are allowed anyway
        return word;
    }

    std::u16string Name() {
        std::u16string name = Word();
        // One to three words, joined by a colon or a hyphen drawn for each joint.
        for (u32 parts = Pick(3); parts; --parts) {
            name += Pick(2) ? u':' : u'-';
            name += Word();
        }
        return name;
    }

    std::u16string Text(u32 minimum) {
        // Pieces also meet to form new sequences: "&", "#", "7" and ";" in a row look like a
        // character reference, yet have to come back as four plain characters.
        static const char16_t* const kTextPieces[] = {
            u"a",  u"Z",    u"7",      u" ",     u" ",    u"  ", u"\t",   u"\n",
            u"\r", u"\r\n", u"<",      u">",     u"&",    u"\"", u"'",    u";",
            u"#",  u"]]>",  u"&amp;",  u"&#10;", u"日本", u"😀",  u"\x7F", u"\u3000",
            u"-",  u"\\",   u"\uFEFF", u"<a>",   u"]",    u"?>", u"=",    u"/"};
        std::u16string text = From(kTextPieces, minimum, 10);
        // One text in eight, on average, ends in U+0000. For this reason the callers build their
        // SString from pointer and length; a string ended by its first zero would lose it.
        if (Pick(8) == 0)
            text.push_back(u'\0');
        return text;
    }

    // The kind of the child added.
    int AddChild(SXMLDocument& parent, int depth, int previous) {
        SXMLDocument* child = new SXMLDocument;
        // Relies on 1 to 4 being the values of the element, text, CDATA and comment kinds; text
        // and CDATA share the default case below.
        int kind = static_cast<int>(1 + Pick(4));
        // A drawn element at depth 6 or deeper becomes a comment, which gets no children here, to
        // curb the recursion.
        if (depth >= 6 && kind == SXMLDocument::typeElement)
            kind = SXMLDocument::typeComment;
        // Two texts in a row would be read as one.
        if (kind == SXMLDocument::typeText && previous == SXMLDocument::typeText)
            kind = SXMLDocument::typeElement;
        child->SetKind(kind);
        switch (kind) {
            case SXMLDocument::typeElement: {
                child->SetTag(Name().c_str());
                std::set<std::u16string> names;
                // A name drawn twice keeps its first value, as only the first insert succeeds. The
                // value is drawn before that check, so a duplicate uses up random numbers too.
                for (u32 n = Pick(5); n; --n) {
                    const std::u16string name = Name();
                    const std::u16string value = Text(0);
                    if (names.insert(name).second)
                        child->SetAttribute(
                            name.c_str(),
                            SSystem::SString(value.data(), static_cast<int>(value.size())));
                }
                // Starts afresh for each element: the rule about neighbouring texts concerns
                // siblings only.
                int last = -1;
                for (u32 n = Pick(depth < 3 ? 5 : 3); n; --n)
                    last = AddChild(*child, depth + 1, last);
                break;
            }
            case SXMLDocument::typeComment: {
                std::u16string text = Text(1);
                // The writer turns this sequence into --&gt; inside a comment, so it is kept out.
                // The search restarts after each removal because the rest can close up into a new
                // match: "---->>" leaves "-->" after the first pass and nothing after the second.
                for (std::size_t at; (at = text.find(u"-->")) != std::u16string::npos;)
                    text.erase(at, 3);
                if (text.empty())
                    text = u"-";
                child->SetText(SSystem::SString(text.data(), static_cast<int>(text.size())));
                break;
            }
            default: {
                const std::u16string text = Text(1);
                child->SetText(SSystem::SString(text.data(), static_cast<int>(text.size())));
                break;
            }
        }
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void.
        EXPECT_TRUE(parent.AddChild(child));
        return kind;
    }

    std::mt19937 random_;
};

TEST(XMLDocumentRoundTrip, RandomDocumentsReadBackUnchanged) {
    for (u32 seed = 1; seed <= 400; ++seed) {
        SCOPED_TRACE(seed);
        SXMLDocument document;
        Generator(seed).Fill(document);
        const std::string bytes = WriteBytes(document);
        SXMLDocument back;
        RecordingSink sink;
        // Fatal, as comparing the trees makes no sense after a failed read. The bytes are printed
        // to show the document that failed.
        ASSERT_EQ(ReadBytes(back, bytes, &sink), 0) << bytes;
        EXPECT_TRUE(sink.warnings.empty());
        ASSERT_EQ(Dump(back), Dump(document)) << bytes;
        // Compares the bytes as well as the dumps, so a difference that Dump does not show would
        // still be noticed if it reaches the output.
        EXPECT_EQ(WriteBytes(back), bytes);
    }
}

// Nothing is read back here: the copy constructor alone has to carry over all that the writer
// uses.
TEST(XMLDocumentRoundTrip, CopiesWriteTheSameBytes) {
    for (u32 seed = 1000; seed < 1050; ++seed) {
        SXMLDocument document;
        Generator(seed).Fill(document);
        SXMLDocument copy(document);
        EXPECT_EQ(WriteBytes(copy), WriteBytes(document)) << seed;
    }
}

}  // namespace
