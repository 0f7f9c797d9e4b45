// The XML element tree: the reader's dialect and its reports, declarations
// and encodings, the writer's exact bytes, typed attributes and the tree
// operations.
#include "base/xml/description.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/encoding/encoding.h"
#include "base/file/stream_buffer.h"
#include "base/tests/description_test_util.h"
#include "testing/memory_file_object.h"

namespace {

using description_test::Dump;
using description_test::ReadBytes;
using description_test::RecordingDescription;
using description_test::Utf16Bytes;
using description_test::Utf8;
using description_test::WriteBytes;

// These warning texts end in a line feed, unlike the error texts expected below, and the
// comparison is exact.
constexpr char kBadCharacterCode[] = "&#xxx; 構文で文字コードの指定が不正です。\n";
constexpr char kNoReferenceSemicolon[] = "&#xxx; 構文がセミコロンで閉じられていません。\n";
constexpr char kNoEntitySemicolon[] = "特殊文字の終端はセミコロンで終わらなければなりません。\n";
constexpr char kBareAmpersand[] = "& 記号は &amp; と記述しなければなりません。\n";

// ---- the reader ----

struct ReadCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::string input;
    int mode;
    // Dump notation: contents stand in parentheses, attributes in square brackets, a text run in
    // braces and a comment in C{...}. The document node has no tag, so its dump starts with the
    // parenthesis. A semicolon or backslash inside a text gets a backslash in front, so &foo;
    // appears as {&foo\;}.
    std::string tree;
    // 0 is success and 1 a syntax error; the tree is compared in both cases, because what was read
    // before the error stays.
    NBXError result;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

class ReadExamples : public ::testing::TestWithParam<ReadCase> {};

// Uses EXPECT throughout, so a wrong result code still shows the tree and the reports that go with
// it.
TEST_P(ReadExamples, GiveTreeResultAndReports) {
    const ReadCase& c = GetParam();
    RecordingDescription document;
    EXPECT_EQ(ReadBytes(document, c.input, c.mode), c.result);
    EXPECT_EQ(Dump(document), c.tree);
    EXPECT_EQ(document.errors, c.errors);
    EXPECT_EQ(document.warnings, c.warnings);
}

// Reading the less obvious rows: a number in a reference is decimal unless it ends in h, so &#65;
// and &#41h; both give A. After a stray closing tag the reader has taken "</b" and the remaining
// ">" becomes text. Backslashes are doubled once for C++ and once more by the dump: in mode 1 the
// file's C:\\x is the value C:\x, which is dumped as C:\\x again. Mode 0 leaves \n in a value as
// two characters, where mode 1 makes it a line break.
INSTANTIATE_TEST_SUITE_P(
    Dialect, ReadExamples,
    ::testing::Values(
        // Blanks that start a line are dropped, line breaks vanish, the blank
        // after y stays.
        ReadCase{"LinesJoined", "<a>\r\n  x y \r\n  z</a>", 0, "(a({x y z}))", 0, {}, {}},
        ReadCase{"TextAroundElement", "<a>p<b/>q</a>", 0, "(a({p},b,{q}))", 0, {}, {}},
        ReadCase{"AttributeForms", "<a x=\"1\" y=2 z>", 0, "(a[x=1;y=2;z=])", 0, {}, {}},
        // An unquoted value runs to the next blank.
        ReadCase{"UnquotedValueTakesBracket", "<a y=2>", 0, "(a[y=2>])", 0, {}, {}},
        ReadCase{"LaterAttributeReplaces", "<a k=\"1\" k=\"2\"/>", 0, "(a[k=2])", 0, {}, {}},
        ReadCase{
            "AttributesSorted", "<a zz=\"1\" B=\"2\" a=\"3\"/>", 0, "(a[B=2;a=3;zz=1])", 0, {}, {}},
        ReadCase{"NamedAndNumberedReferences",
                 "<a>&lt;&amp;&nbsp;&#65;&#41h;</a>",
                 0,
                 "(a({<& AA}))",
                 0,
                 {},
                 {}},
        ReadCase{"HexadecimalFormIsNotKnown",
                 "<a>&#x41;</a>",
                 0,
                 "(a({&#x41\\;}))",
                 0,
                 {},
                 {kBadCharacterCode}},
        ReadCase{
            "UnknownEntityStays", "<a>&foo;</a>", 0, "(a({&foo\\;}))", 0, {}, {kBareAmpersand}},
        ReadCase{
            "EntityWithoutSemicolon", "<a>&lt x</a>", 0, "(a({<x}))", 0, {}, {kNoEntitySemicolon}},
        ReadCase{"ReferenceWithoutSemicolon",
                 "<a>&#65 x</a>",
                 0,
                 "(a({Ax}))",
                 0,
                 {},
                 {kNoReferenceSemicolon}},
        ReadCase{"BeyondFirstPlane", "<a>&#128512;</a>", 0, "(a({\xF0\x9F\x98\x80}))", 0, {}, {}},
        ReadCase{"StrayClosingTag",
                 "<a></b>",
                 0,
                 "(a({>}))",
                 1,
                 {"</b> に対応するタグがありません。"},
                 {}},
        ReadCase{"ClosingTagIgnoresAsciiCase", "<A></a>", 0, "(A)", 0, {}, {}},
        ReadCase{"ClosingTagWithoutBracket",
                 "<a></a x",
                 0,
                 "(a)",
                 1,
                 {"</a> の閉じ括弧がありません。"},
                 {}},
        ReadCase{"Comment", "<!-- note -->", 0, "(C{!-- note -->})", 0, {}, {}},
        ReadCase{
            "CommentNeedsTwoDashes", "<!-- a -> b --><x/>", 0, "(C{!-- a -> b -->},x)", 0, {}, {}},
        ReadCase{"DeclarationsLeaveNothing", "<!DOCTYPE x><?pi y?><a/>", 0, "(a)", 0, {}, {}},
        ReadCase{"EmptyBrackets", "<>x", 0, "({x})", 0, {}, {}},
        // The text after a bad '/' belongs to the enclosing node.
        ReadCase{
            "BadSlash", "<a/ b>", 0, "(a,{b>})", 1, {"書式中に不正な / 記号を見つけました。"}, {}},
        // A bad attribute: the '>' becomes the element's first text.
        ReadCase{"BadAttribute",
                 "<a \"x\">t</a>",
                 0,
                 "(a({>t}))",
                 1,
                 {"<a> タグに不正なタグ属性 '\"' が指定されています。"},
                 {}},
        ReadCase{"WordsRunThroughDashDotColon",
                 "<x:a-b.c k-1.n:s=\"v\"/>",
                 0,
                 "(x:a-b.c[k-1.n:s=v])",
                 0,
                 {},
                 {}},
        ReadCase{"JapaneseNames",
                 "<要素 属性=\"値\">本文</要素>",
                 0,
                 "(要素[属性=値]({本文}))",
                 0,
                 {},
                 {}},
        ReadCase{"ValueReferencesInMode0",
                 "<a v=\"&lt;&#65;&foo;\\n\"/>",
                 0,
                 "(a[v=<A&foo\\;\\\\n])",
                 0,
                 {},
                 {}},
        ReadCase{"ValueEscapesInMode1",
                 "<a v=\"C:\\\\x\\\"q\\n\"/>",
                 1,
                 "(a[v=C:\\\\x\"q\n])",
                 0,
                 {},
                 {}},
        ReadCase{"EndOfTextEndsOpenElements", "<a><b>t", 0, "(a(b({t})))", 0, {}, {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(DescriptionReader, SyntaxErrorInChildStopsEveryLevel) {
    RecordingDescription document;
    // The error is the x where the closing tag of b needs its bracket. The nodes opened so far, a
    // and b, remain in the tree.
    EXPECT_EQ(ReadBytes(document, "<a><b></b x</a><c/>", 0), 1);
    // c is never read: the error inside b ends a and the document.
    EXPECT_EQ(Dump(document), "(a(b))");
}

// Reading into a node that is already in use drops its children and attributes, here the empty
// child and "old", but leaves its tag and its own text alone.
TEST(DescriptionReader, KeepsTagAndTextReplacesContents) {
    EDescription node;
    node.SetTag(u"root");
    node.SetText(u"kept");
    node.SetAttrString(u"old", u"1");
    node.AddContent(new EDescription());
    // The source holds no opening root tag: the tag set on the node beforehand is what </root> is
    // matched against, and y after it is not read.
    EXPECT_EQ(ReadBytes(node, "<x/></root><y/>", 0), 0);
    // The node's own closing tag ends the reading.
    EXPECT_EQ(Dump(node), "root(x)");
    // The dump of a tagged node does not show its own text, so that is checked separately.
    EXPECT_EQ(Utf8(node.GetText()), "kept");
}

TEST(DescriptionReader, TakesEveryByteOutOfTheSource) {
    EStreamBuffer source;
    const std::string bytes = "<a/>";
    ASSERT_EQ(source.Write(bytes.data(), 4), 4u);
    EDescription document;
    EXPECT_EQ(document.ReadDescription(source, 0, NBX_ENCODING_UTF8), 0);
    // The buffer is emptied even though the caller passed no length, so nothing is left in it for
    // a second read.
    EXPECT_EQ(source.GetCount(), 0u);
}

TEST(DescriptionReader, CreatesElementsAndTextRunsThroughTheFactory) {
    class Made : public EDescription {};
    // Only the document overrides the factory method. The text run inside a is still a Made,
    // although a itself has the plain method, so nodes at every depth tested come from the node on
    // which reading was started.
    class Factory : public EDescription {
    public:
        EDescription* CreateDescription() override { return new Made(); }
    };
    Factory document;
    ASSERT_EQ(ReadBytes(document, "<a>t<!--c--></a>", 0), 0);
    EDescription* a = document.GetContentAt(0);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(dynamic_cast<Made*>(a), nullptr);
    EXPECT_NE(dynamic_cast<Made*>(a->GetContentAt(0)), nullptr);
    // Comments are always plain nodes.
    EXPECT_EQ(dynamic_cast<Made*>(a->GetContentAt(1)), nullptr);
    EXPECT_EQ(a->GetParent(), &document);
    EXPECT_EQ(a->GetContentAt(1)->GetParent(), a);
}

// Read nodes keep their texts in storage owned by the node the document was
// read into; they must stay editable and outlive nothing they point into.
TEST(DescriptionReader, ReadNodesStayEditable) {
    // Held by pointer so that the tree can be destroyed at a chosen moment, after nodes with
    // edited and with freshly read texts have been mixed in it.
    auto document = std::make_unique<EDescription>();
    ASSERT_EQ(ReadBytes(*document, "<a k=\"v\" n=\"1\">text<!--c--><b/></a>", 0), 0);
    EDescription* a = document->GetContentAt(0);
    // Tag, attributes and text are replaced one after the other, so each kind of text that came
    // from the reader is overwritten once.
    a->SetTag(u"renamed");
    a->SetAttrString(u"k", u"changed");
    a->SetAttrInteger(u"n", 2);
    a->GetContentAt(0)->SetText(u"new text");
    EXPECT_EQ(Dump(*document), "(renamed[k=changed;n=2]({new text},C{!--c-->},b))");

    // Reading again into a node of the tree replaces only that node's
    // contents; the rest of the tree keeps its texts.
    EDescription* b = a->GetContentAt(2);
    ASSERT_EQ(ReadBytes(*b, "<c x=\"1\">t</c>", 0), 0);
    EXPECT_EQ(Dump(*document), "(renamed[k=changed;n=2]({new text},C{!--c-->},b(c[x=1]({t}))))");
    // This replaces the whole contents of the document, so a and b must not be used from here on.
    ASSERT_EQ(ReadBytes(*document, "<d y=\"2\"/>", 0), 0);
    EXPECT_EQ(Dump(*document), "(d[y=2])");
    document.reset();
}

// ---- declarations and encodings ----

TEST(DescriptionEncoding, DeclarationSelectsTheEncoding) {
    // U+3042 in Shift_JIS.
    const std::string sjis = "<?xml version=\"1.0\" encoding=\"shift_jis\"?><a>\x82\xA0</a>";
    // UTF-8 is passed as the default, so the right character can only come from the declaration.
    for (int mode : {0, 2}) {
        EDescription document;
        ASSERT_EQ(ReadBytes(document, sjis, mode, NBX_ENCODING_UTF8), 0);
        EXPECT_EQ(Dump(document), "(a({あ}))") << mode;
    }
    // Mode 1 reads no declaration: the default encoding applies.
    EDescription document;
    // In EUC-JP the bytes 82 A0 are not the expected character, so a dump that differs shows that
    // the declaration was passed over.
    ASSERT_EQ(ReadBytes(document, sjis, 1, NBX_ENCODING_EUCJP), 0);
    EXPECT_NE(Dump(document), "(a({あ}))");
    // A name the library does not know selects Shift_JIS; no name leaves the
    // default.
    EDescription unknown;
    // The two bytes are the Shift_JIS form of the character and would not decode as UTF-8, which
    // tells the fallback from the default.
    ASSERT_EQ(ReadBytes(unknown, "<?xml encoding=latin1 ?><a>\x82\xA0</a>", 0), 0);
    EXPECT_EQ(Dump(unknown), "(a({あ}))");
    EDescription unnamed;
    // Here the three bytes are the UTF-8 form, so a fallback to Shift_JIS would give a different
    // text.
    ASSERT_EQ(ReadBytes(unnamed, "<?xml version=\"1.0\"?><a>\xE3\x81\x82</a>", 0), 0);
    EXPECT_EQ(Dump(unnamed), "(a({あ}))");
}

TEST(DescriptionEncoding, FailedConversionReturnsItsTextAndKeepsTheTree) {
    EDescription document;
    document.AddContent(new EDescription());
    // 7 names no known encoding. The result then carries a pointer to a message instead of a
    // number, so it has to be tested with nbxErrorIsText before the cast.
    const NBXError result = ReadBytes(document, "<a/>", 0, 7);
    ASSERT_TRUE(nbxErrorIsText(result));
    EXPECT_STREQ(reinterpret_cast<const char*>(result), NBX_ENCODING_ERROR_TEXT);
    // The earlier child is still there: the conversion has to succeed before the old contents are
    // dropped.
    EXPECT_EQ(document.GetContentCount(), 1u);
}

// The mark must be skipped before the declaration is looked for. Otherwise euc-jp would not be
// selected, or the mark would show up as a text run in front of a.
TEST(DescriptionEncoding, Utf8ByteOrderMarkIsNotText) {
    EDescription document;
    ASSERT_EQ(
        ReadBytes(document,
                  "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"euc-jp\"?><a>\xA4\xA2</a>", 0),
        0);
    EXPECT_EQ(Dump(document), "(a({あ}))");
}

// ---- installation logs: backslashes in paths ----

TEST(DescriptionPaths, Mode2WithoutDeclarationKeepsBackslashes) {
    // The path contains \n and \a, which a reader that decodes escapes would damage: \n would turn
    // into a line break.
    const std::string log =
        "<setup>\r\n\t<directory path=\"C:\\Games\\new\\a.dat\"/>\r\n</setup>\r\n";
    EDescription document;
    ASSERT_EQ(ReadBytes(document, log, 2), 0);
    // The directory is found at index 0, so the line break and tab in front of it leave no text
    // run.
    EDescription* directory = document.FindContent(0, u"setup", nullptr)->GetContentAt(0);
    EXPECT_EQ(Utf8(directory->GetAttrString(u"path", u"")), "C:\\Games\\new\\a.dat");

    // The writer puts a declaration in front in mode 2, so the second reading takes the path with
    // a declaration and must keep the backslashes as well.
    const std::string written = WriteBytes(document, 0, 2);
    EXPECT_EQ(written,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<setup>\r\n"
              "\t<directory path=\"C:\\Games\\new\\a.dat\"/>\r\n</setup>\r\n");
    EDescription again;
    ASSERT_EQ(ReadBytes(again, written, 2), 0);
    EXPECT_EQ(Dump(again), Dump(document));
}

// Each backslash is doubled in the file and single in memory. Reading halves them and writing
// doubles them again, so the bytes come back unchanged, and this mode adds no declaration.
TEST(DescriptionPaths, Mode1StillDecodesBackslashEscapes) {
    EDescription document;
    ASSERT_EQ(ReadBytes(document, "<d path=\"C:\\\\Games\\\\new\"/>", 1), 0);
    EXPECT_EQ(Utf8(document.GetContentAt(0)->GetAttrString(u"path", u"")), "C:\\Games\\new");
    EXPECT_EQ(WriteBytes(document, 0, 1), "<d path=\"C:\\\\Games\\\\new\"/>\r\n");
}

// ---- nesting depth ----

std::string Nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<e>";
    for (int i = 0; i < depth; ++i)
        text += "</e>";
    return text;
}

// Counts the node itself, so a leaf gives 1 and a document holding one element gives 2. It
// recurses as deep as the tree, which the reader's limit keeps bounded.
int Depth(const EDescription& node) {
    int deepest = 0;
    for (u32 i = 0; i < node.GetContentCount(); ++i) {
        const int d = Depth(*node.GetContentAt(i));
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

TEST(DescriptionDepth, LimitIsAnErrorNotAStackOverflow) {
    RecordingDescription fits;
    EXPECT_EQ(ReadBytes(fits, Nested(EDescription::kMaxNestingDepth), 0), 0);
    // The extra level is the document node, which does not count towards the limit.
    EXPECT_EQ(Depth(fits), EDescription::kMaxNestingDepth + 1);
    EXPECT_TRUE(fits.errors.empty());

    // One level too many checks the exact limit; 200000 levels check that the reader stops
    // descending there, whatever the length of the input.
    for (int depth : {EDescription::kMaxNestingDepth + 1, 200000}) {
        RecordingDescription deep;
        EXPECT_EQ(ReadBytes(deep, Nested(depth), 0), 1) << depth;
        // A single report: the levels above the failing element pass the error on without adding
        // their own.
        EXPECT_EQ(deep.errors, std::vector<std::string>{"要素の入れ子が深すぎます。"});
        // Document node, the allowed levels and the one element that was refused, which stays in
        // the tree. The figure is the same for both inputs, so nothing deeper was built.
        EXPECT_EQ(Depth(deep), EDescription::kMaxNestingDepth + 2);
    }
}

// ---- the writer ----

EDescription* Element(const char16_t* tag) {
    EDescription* node = new EDescription();
    node->SetTag(tag);
    return node;
}

// A node with a text and no tag is what the writer and FindContent treat as a text run.
EDescription* TextRun(const char16_t* text) {
    EDescription* node = new EDescription();
    node->SetText(text);
    return node;
}

TEST(DescriptionWriter, EmptyAndInlineElements) {
    EDescription e;
    e.SetTag(u"e");
    EXPECT_EQ(WriteBytes(e, 0, 0), "<e/>\r\n");
    e.AddContent(TextRun(u"a b"));
    // The blank becomes a reference because the reader drops plain blanks at the start of a line.
    // A text without line breaks stays on the line of its tags.
    EXPECT_EQ(WriteBytes(e, 0, 0), "<e>a&#32;b</e>\r\n");
    // The indent counts tabs, not columns.
    EXPECT_EQ(WriteBytes(e, 2, 0), "\t\t<e>a&#32;b</e>\r\n");
}

TEST(DescriptionWriter, TextWithLineBreaksAndComments) {
    EDescription e;
    e.SetTag(u"e");
    e.AddContent(TextRun(u"x\ny<"));
    // The line break in the text is written as &#10;. The real line break after it is only layout,
    // which the reader discards along with the tabs, so the text reads back as it was.
    EXPECT_EQ(WriteBytes(e, 1, 0), "\t<e>\r\n\t\tx&#10;\r\n\t\ty&lt;\r\n\t</e>\r\n");
    EDescription c;
    c.SetTag(u"c");
    EDescription* comment = Element(u"!--");
    // A comment's text includes its own !-- and -->, as the reader stores it too; the writer adds
    // just the opening bracket.
    comment->SetText(u"!-- note -->");
    c.AddContent(comment);
    EXPECT_EQ(WriteBytes(c, 0, 0), "<c>\r\n\t<!-- note -->\r\n</c>\r\n");
}

TEST(DescriptionWriter, InstallationLogLayout) {
    EDescription log;
    EDescription* setup = Element(u"setup");
    EDescription* top = Element(u"directory");
    top->SetAttrString(u"path", u"C:\\Games\\Title");
    EDescription* game = Element(u"file");
    game->SetAttrString(u"path", u"game.exe");
    EDescription* data = Element(u"directory");
    data->SetAttrString(u"path", u"data");
    // Set after path but expected before it, because attributes are kept sorted by name and not in
    // the order of the calls.
    data->SetAttrString(u"created", u"1");
    EDescription* voice = Element(u"file");
    voice->SetAttrString(u"path", u"voice.dat");
    data->AddContent(voice);
    top->AddContent(game);
    top->AddContent(data);
    setup->AddContent(top);
    log.AddContent(setup);
    // The outer node has no tag, so it writes no element of its own and setup starts at indent 0.
    EXPECT_EQ(WriteBytes(log, 0, 2),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<setup>\r\n"
              "\t<directory path=\"C:\\Games\\Title\">\r\n"
              "\t\t<file path=\"game.exe\"/>\r\n"
              "\t\t<directory created=\"1\" path=\"data\">\r\n"
              "\t\t\t<file path=\"voice.dat\"/>\r\n"
              "\t\t</directory>\r\n"
              "\t</directory>\r\n"
              "</setup>\r\n");
}

TEST(DescriptionWriter, DeclarationNamesPerEncoding) {
    EDescription e;
    e.SetTag(u"e");
    // The position in this array is the encoding number passed to the writer, so the order
    // matters.
    const char* names[] = {"shift_jis", "utf-8", "iso-2022-jp", "euc-jp"};
    for (int encoding = 0; encoding < 4; ++encoding) {
        EXPECT_EQ(WriteBytes(e, 0, 2, encoding), std::string("<?xml version=\"1.0\" encoding=\"") +
                                                     names[encoding] + "\"?>\r\n<e/>\r\n");
    }
}

TEST(DescriptionWriter, Utf16WritesDeclarationAndLineEndsInUtf16) {
    EDescription document;
    document.AddContent(TextRun(u"あ"));
    document.AddContent(Element(u"e"));
    const std::string bytes = WriteBytes(document, 0, 2, NBX_ENCODING_UTF16);
    // The declaration, tags and line ends must be converted along with the text; single bytes
    // among them would shift everything that follows.
    EXPECT_EQ(bytes, Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"\"?>\r\nあ\r\n<e/>\r\n"));
    EDescription again;
    ASSERT_EQ(ReadBytes(again, bytes, 2, NBX_ENCODING_UTF16), 0);
    // The line end written after the top-level text run is gone again after reading, so the trees
    // match.
    EXPECT_EQ(Dump(again), Dump(document));
}

TEST(DescriptionWriter, OtherEncodings) {
    EDescription e;
    e.SetTag(u"e");
    e.AddContent(TextRun(u"あ"));
    EXPECT_EQ(WriteBytes(e, 0, 0, NBX_ENCODING_SHIFT_JIS), "<e>\x82\xA0</e>\r\n");
    EXPECT_EQ(WriteBytes(e, 0, 0, NBX_ENCODING_EUCJP), "<e>\xA4\xA2</e>\r\n");
    // This encoding switches character sets: ESC $ B starts the Japanese set and ESC ( B returns
    // to ASCII, which has to happen before the closing tag.
    EXPECT_EQ(WriteBytes(e, 0, 0, NBX_ENCODING_ISO2022JP), "<e>\x1B$B$\"\x1B(B</e>\r\n");
    nbx_test::MemoryFileObject file;
    const NBXError result = e.WriteDescription(file, 0, 0, 5);
    ASSERT_TRUE(nbxErrorIsText(result));
    // An unknown encoding is refused before anything reaches the file, so no partial output is
    // left.
    EXPECT_EQ(file.Text(), "");
}

TEST(DescriptionWriter, AttributeEscapesPerMode) {
    EDescription e;
    e.SetTag(u"e");
    e.SetAttrString(u"v", u"a<b \"c\"&'\\\x01");
    // Modes 0 and 2 use references and leave the apostrophe and the backslash as they are.
    EXPECT_EQ(WriteBytes(e, 0, 0), "<e v=\"a&lt;b&#32;&quot;c&quot;&amp;'\\&#1;\"/>\r\n");
    // Mode 1 puts a backslash before quotes, apostrophe and backslash and writes the control
    // character as \x01, while <, & and the blank stay plain.
    EXPECT_EQ(WriteBytes(e, 0, 1), "<e v=\"a<b \\\"c\\\"&\\'\\\\\\x01\"/>\r\n");
    // Mode 2 writes references after its declaration.
    EXPECT_EQ(WriteBytes(e, 0, 2),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<e v=\"a&lt;b&#32;&quot;c&quot;&amp;'\\&#1;\"/>\r\n");
}

// Lines wrap before the attribute whose text would reach column 80 minus
// the indent: line + name + value + 4 >= 80 - indent.
TEST(DescriptionWriter, WrapRule) {
    // The cases sit on both sides of the limit. At indent 0, 2 + 1 + 72 + 4 is 79 and fits under
    // 80, and one more character wraps. At indent 2 the tabs count in the line and also lower the
    // limit: 4 + 1 + 68 + 4 is 77 against 78, so 69 characters wrap.
    struct Case {
        int indent;
        std::size_t valueLength;
        bool wraps;
    };
    // "<e" (2 + indent tabs) + "a" + value + 4 against 80 - indent.
    const Case cases[] = {{0, 72, false}, {0, 73, true}, {2, 68, false}, {2, 69, true}};
    for (const Case& c : cases) {
        EDescription e;
        e.SetTag(u"e");
        const std::u16string value(c.valueLength, u'v');
        e.SetAttrString(u"a", value.c_str());
        const std::string tabs(static_cast<std::size_t>(c.indent), '\t');
        const std::string attribute = " a=\"" + std::string(c.valueLength, 'v') + "\"";
        // A continuation line starts with the tabs and one blank; the attribute brings its own
        // leading blank, which makes two.
        const std::string expected = c.wraps ? tabs + "<e\r\n" + tabs + " " + attribute + "/>\r\n"
                                             : tabs + "<e" + attribute + "/>\r\n";
        EXPECT_EQ(WriteBytes(e, c.indent, 0), expected) << c.indent << " " << c.valueLength;
    }
    // A long tag wraps before the first attribute; later attributes are
    // measured on the continuation line.
    EDescription e;
    // The tag fills 77 columns, so a comes to 77 + 1 + 1 + 4 = 83 and wraps. The new line is then
    // 7 long, b reaches 7 + 1 + 62 + 4 = 74 and stays, and c reaches 74 + 1 + 1 + 4 = 80 and wraps
    // again.
    const std::u16string tag(76, u't');
    e.SetTag(tag.c_str());
    e.SetAttrString(u"a", u"1");
    e.SetAttrString(u"b", std::u16string(62, u'x').c_str());
    e.SetAttrString(u"c", u"3");
    EXPECT_EQ(WriteBytes(e, 0, 0), "<" + std::string(76, 't') + "\r\n  a=\"1\" b=\"" +
                                       std::string(62, 'x') + "\"\r\n  c=\"3\"/>\r\n");
}

// ---- attributes ----

TEST(DescriptionAttributes, IntegerForms) {
    struct Case {
        int value;
        const char* text;
    };
    // Values from -32768 to 32768 are written in decimal, the tested ones beyond in eight
    // hexadecimal digits with an H. A leading 0 is added when the first digit would be a letter:
    // -32769 is FFFF7FFF and becomes 0FFFF7FFFH, while 9FFFFFFFH needs none.
    const Case cases[] = {{100, "100"},
                          {40000, "00009C40H"},
                          {-1, "-1"},
                          {-32768, "-32768"},
                          {32768, "32768"},
                          {-32769, "0FFFF7FFFH"},
                          {0x1FFFFFFF, "1FFFFFFFH"},
                          {static_cast<int>(0x9FFFFFFFu), "9FFFFFFFH"}};
    for (const Case& c : cases) {
        EDescription e;
        e.SetAttrInteger(u"n", c.value);
        EXPECT_EQ(Utf8(e.GetAttrString(u"n", u"")), c.text);
        // The default 7 is none of the values in the table, so a text that fails to parse cannot
        // pass unnoticed.
        EXPECT_EQ(e.GetAttrInteger(u"n", 7), c.value) << c.text;
    }
}

TEST(DescriptionAttributes, TypedGettersAndDefaults) {
    EDescription e;
    EXPECT_EQ(e.GetAttrInteger(u"x", 7), 7);
    EXPECT_EQ(e.GetAttrHex(u"x", 8), 8);
    EXPECT_EQ(e.GetAttrReal(u"x", 1.5), 1.5);
    EXPECT_EQ(Utf8(e.GetAttrString(u"x", u"d")), "d");
    e.SetAttrString(u"word", u"abc");
    e.SetAttrString(u"bad", u"1F");
    e.SetAttrString(u"octal", u"17o");
    EXPECT_EQ(e.GetAttrInteger(u"word", 7), 7);
    EXPECT_EQ(e.GetAttrInteger(u"bad", 7), 7);  // F is no decimal digit
    // The suffix o marks octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(e.GetAttrInteger(u"octal", 7), 15);
    e.SetAttrHex(u"h", 0x1234ABCD);
    EXPECT_EQ(Utf8(e.GetAttrString(u"h", u"")), "1234ABCD");
    EXPECT_EQ(e.GetAttrHex(u"h", 0), 0x1234ABCD);
    // The hexadecimal getter needs no H, so the same "abc" that the integer getter rejects is a
    // number here.
    EXPECT_EQ(e.GetAttrHex(u"word", 9), 0xABC);
    // -2.25 has an exact binary form, so the trip through text can be compared with ==.
    e.SetAttrReal(u"r", -2.25);
    EXPECT_EQ(Utf8(e.GetAttrString(u"r", u"")), "-2.25");
    EXPECT_EQ(e.GetAttrReal(u"r", 0.0), -2.25);
    EXPECT_EQ(e.GetAttrReal(u"word", 3.0), 3.0);
    e.SetAttrString(u"word", u"replaced");
    // word, bad, octal, h and r: setting word again replaced its value, and asking for the missing
    // x added nothing.
    EXPECT_EQ(e.GetAttributes().GetCount(), 5u);
    EXPECT_EQ(Utf8(e.GetAttrString(u"word", u"")), "replaced");
}

// ---- tree ----

TEST(DescriptionTree, FindContent) {
    EDescription root;
    root.AddContent(Element(u"Setup"));
    root.AddContent(TextRun(u"t"));
    root.AddContent(Element(u"setup"));
    // Tags are compared without regard to case, and the search includes the start index itself.
    EXPECT_EQ(root.FindContentIndex(0, u"SETUP"), 0);
    EXPECT_EQ(root.FindContentIndex(1, u"setup"), 2);
    EXPECT_EQ(root.FindContentIndex(3, u"setup"), -1);
    // A null tag looks for a node without one, which here is the text run.
    EXPECT_EQ(root.FindContentIndex(0, nullptr), 1);
    // The whole tag has to match, not just its beginning.
    EXPECT_EQ(root.FindContentIndex(0, u"set"), -1);
    i32 next = 0;
    EXPECT_EQ(root.FindContent(1, u"setup", &next), root.GetContentAt(2));
    // One past the hit at index 2, ready to be passed as the next start; when nothing is found it
    // becomes -1, which ends such a loop.
    EXPECT_EQ(next, 3);
    EXPECT_EQ(root.FindContent(next, u"setup", &next), nullptr);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(root.GetContentAt(3), nullptr);
    EXPECT_EQ(root.GetContentAt(0)->GetParent(), &root);
}

TEST(DescriptionTree, ClassRecord) {
    EDescription e;
    EXPECT_STREQ(e.GetClassName(), "EDescription");
    EXPECT_EQ(e.GetClassInfo()->base, &NBXObject::classInfo);
    // Starts from a base class pointer, so the cast has to find the type through the object's
    // class record.
    EXPECT_EQ(nbxCast<EDescription>(static_cast<NBXObject*>(&e)), &e);
}

}  // namespace
