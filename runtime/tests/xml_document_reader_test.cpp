// SXMLDocument's reader: the trees it builds, the exact texts of its errors
// and warnings, entities, the encoding declaration, and its limits on
// nesting and entity expansion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/heap/heap.h"
#include "runtime/file/memory_reference_file.h"
#include "runtime/memory/queue_buffer.h"
#include "runtime/parse/string_parser.h"
#include "runtime/string/text_encoding.h"
#include "runtime/tests/counting_hooks.h"
#include "runtime/tests/xml_document_helpers.h"
#include "runtime/xml/xml_document.h"

namespace {

using SSystem::SMemoryReferenceFile;
using SSystem::SQueueBuffer;
using SSystem::SString;
using SSystem::SStringParser;
using SSystem::STagSortArray;
using SSystem::SXMLDocument;
using xml_test::Dump;
using xml_test::ReadBytes;
using xml_test::RecordingSink;
using xml_test::Utf8;
using xml_test::Utf8OrNull;

using Texts = std::vector<std::string>;

const char kUnquoted[] = "タグ属性がクォーテーションで囲まれていません";
const char kNoClose[] = "タグを閉じる > が見つかりません";

struct ReadRow {
    const char* what;
    std::string input;
    std::string tree;
    Texts errors;
    Texts warnings;
};

const ReadRow kReadRows[] = {
    {"empty stream", "", "", {}, {}},
    {"blanks only", " \r\n\t ", "", {}, {}},
    {"lines joined without a blank", "<a>x\r\n   y &amp; z</a>", "a('xy & z')", {}, {}},
    {"character reference keeps a line feed", "<a> x&#10;y </a>", "a('x\\x0Ay')", {}, {}},
    {"closing tag differs", "<a></b>", "a", {"<a> に対応しない </b> です"}, {}},
    {"open elements at the end", "<a><b>", "a(b)", {}, {}},
    {"stray closing tag ends the read", "<a/></x><b/>", "a", {"<> に対応しない </x> です"}, {}},
    {"unknown entity stays", "<a>&unknown;</a>", "a('&unknown;')", {}, {}},
    {"lone ampersand stays", "<a>x & y</a>", "a('x & y')", {}, {}},
    {"nbsp is a blank", "<a>&nbsp;</a>", "a(' ')", {}, {}},
    {"character references", "<a>&#x41;&#65;&#X42;</a>", "a('AAB')", {}, {}},
    {"built-in names, no apos", "<a>&lt;&gt;&quot;&amp;&apos;</a>", "a('<>\"&&apos;')", {}, {}},
    {"name runs to the next semicolon", "<a>&amp x; y</a>", "a('&amp x; y')", {}, {}},
    {"reference without digits", "<a>&#;x</a>", "a('\\x00x')", {}, {}},
    {"repeated attribute keeps the last", "<a k=\"1\" k='2'/>", "a{k=2}", {}, {}},
    {"attributes sorted by name", "<a b=\"1\" B=\"2\" a=\"3\"/>", "a{B=2;a=3;b=1}", {}, {}},
    {"unquoted value", "<a v=1/>", "a{v=1}", {}, {kUnquoted}},
    {"unquoted signed values", "<a v=-1F w=+/>", "a{v=-1F;w=+}", {}, {kUnquoted, kUnquoted}},
    {"value with references and a raw line break",
     "<a v=\"x&amp;y&#9;\r\nz\"/>",
     "a{v=x&y\\x09\\x0D\\x0Az}",
     {},
     {}},
    {"backslash does not escape a quote", "<a v=\"a\\\"/>", "a{v=a\\x5C}", {}, {}},
    {"unterminated comment", "<!-- abc", "'abc'", {"<!-- に対応する --> が見つかりません"}, {}},
    {"unterminated CDATA",
     "<![CDATA[ abc",
     "'abc'",
     {"<![CDATA[ に対応する ]]> が見つかりません"},
     {}},
    {"unterminated processing instruction",
     "<? abc",
     "'abc'",
     {"<? に対応する ?> が見つかりません"},
     {}},
    {"comment", "<!-- c -->", "!' c '", {}, {}},
    {"CDATA is taken unchanged", "<a><![CDATA[ <x>&amp; ]]></a>", "a(C' <x>&amp; ')", {}, {}},
    {"CDATA sections that touch are one", "<![CDATA[a]]]]><![CDATA[>b]]>", "C'a]]>b'", {}, {}},
    {"CDATA sections apart are two", "<![CDATA[a]]>\r\n<![CDATA[b]]>", "C'a',C'b'", {}, {}},
    {"processing instruction dropped", "<a><?pi x?>t</a>", "a('t')", {}, {}},
    {"mixed contents", "<a>x<b/>y</a>", "a('x',b,'y')", {}, {}},
    {"names with colon and hyphen", "<ns:a-b x:y-z=\"1\"/>", "ns:a-b{x:y-z=1}", {}, {}},
    {"blanks around a colon", "<a : b/>", "a:b", {}, {}},
    {"element start without >", "<a b=\"1\"", "a{b=1}", {kNoClose}, {}},
    {"token in an attribute name",
     "<a =1/>",
     "a,'1/>'",
     {"タグ属性解釈中に \"=\" を発見しました", kNoClose},
     {}},
    {"text ends in an attribute name",
     "<a b-",
     "a",
     {"タグ属性解釈中に終端に到達しました", kNoClose},
     {}},
    {"no equals sign",
     "<a b c=\"1\"/>",
     "a,'c=\"1\"/>'",
     {"タグ属性に = が見つかりません", kNoClose},
     {}},
    {"quote not closed",
     "<a b=\"1/>",
     "a{b=1/>}",
     {"タグ属性がクォーテーションで閉じられていません", kNoClose},
     {}},
    {"bad word in a name",
     "<-a/>",
     "",
     {"'-' は不正な名前です", "タグ属性に = が見つかりません"},
     {}},
    {"closing tag without >", "<a></a", "a", {"</a が > で閉じられていません"}, {}},
    {"entity without a name",
     "<!DOCTYPE d [<!ENTITY > ]>",
     "",
     {"<!ENTITY> で定義名が見つかりません"},
     {}},
    {"entities in texts and values",
     "<!DOCTYPE d [\r\n<!ENTITY e \"x&amp;y\">\r\n<!ENTITY f '&e;&e;'>\r\n]>\r\n"
     "<a k=\"&f;\">&e;</a>",
     "a{k=x&yx&y}('x&y')",
     {},
     {}},
    {"replacements are not scanned again",
     "<!DOCTYPE d [<!ENTITY e \"&amp;lt;\">]><a>&e;</a>",
     "a('&lt;')",
     {},
     {}},
    {"a later definition replaces",
     "<!DOCTYPE d [<!ENTITY e 'a'><!ENTITY e 'b'>]><x>&e;</x>",
     "x('b')",
     {},
     {}},
    {"the table comes before the built-in names",
     "<!DOCTYPE d [<!ENTITY lt 'L'>]><x>&lt;</x>",
     "x('L')",
     {},
     {}},
    {"nested declarations", "<!DOCTYPE d [<!ELEMENT x ANY><!ATTLIST x a CDATA>]><x/>", "x", {}, {}},
    {"a > inside a nested comment counts", "<!DOCTYPE d [<!-- > -->]><x/>", "']>',x", {}, {}},
};

TEST(XMLDocumentRead, TreesErrorsAndWarnings) {
    for (const ReadRow& row : kReadRows) {
        SCOPED_TRACE(row.what);
        SXMLDocument document;
        RecordingSink sink;
        const int result = ReadBytes(document, row.input, &sink);
        EXPECT_EQ(Dump(document), row.tree);
        EXPECT_EQ(sink.errors, row.errors);
        EXPECT_EQ(sink.warnings, row.warnings);
        EXPECT_EQ(result, row.errors.empty() ? 0 : 1);
        EXPECT_TRUE(sink.positionsValid);
    }
}

TEST(XMLDocumentRead, ReplacesWhatTheNodeHeld) {
    SXMLDocument document;
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(document, "<a k=\"1\"><b/></a>", &sink), 0);
    document.SetAttribute(u"x", u"y");
    ASSERT_EQ(ReadBytes(document, "<c/>", &sink), 0);
    EXPECT_EQ(Dump(document), "c");
    EXPECT_EQ(document.GetAttributeCount(), 0u);
    EXPECT_EQ(document.GetKind(), SXMLDocument::typeDocument);
}

TEST(XMLDocumentRead, WithoutASinkTheDocumentTakesTheReports) {
    SXMLDocument document;
    EXPECT_EQ(ReadBytes(document, "<a></b>", nullptr), 1);
    EXPECT_EQ(Dump(document), "a");
}

// ---- the encoding declaration ----

struct EncodingRow {
    const char* what;
    std::string input;
    std::string tree;
};

// "あ" is 82 A0 in Shift_JIS, A4 A2 in EUC-JP and E3 81 82 in UTF-8.
const EncodingRow kEncodingRows[] = {
    {"Shift_JIS", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<a>\x82\xA0</a>", "a('あ')"},
    {"upper-case name", "<?xml version=\"1.0\" encoding=\"SHIFT_JIS\"?>\n<a>\x82\xA0</a>",
     "a('あ')"},
    {"EUC-JP", "<?xml encoding='euc-jp'?>\r\n<a>\xA4\xA2</a>", "a('あ')"},
    {"unknown name: detected", "<?xml encoding=\"x-japanese\"?>\r\n<a>\xA4\xA2</a>", "a('あ')"},
    {"no encoding attribute", "<?xml version=\"1.0\"?>\r\n<a>\xE3\x81\x82</a>", "a('あ')"},
    {"blanks before the declaration", "  <?xml encoding=\"shift_jis\"?><a>\x82\xA0</a>", "a('あ')"},
    {"declaration on a later line is not read",
     "\r\n<?xml encoding=\"shift_jis\"?><a>\xE3\x81\x82</a>", "a('あ')"},
};

TEST(XMLDocumentRead, EncodingFromTheFirstLine) {
    for (const EncodingRow& row : kEncodingRows) {
        SCOPED_TRACE(row.what);
        SXMLDocument document;
        RecordingSink sink;
        EXPECT_EQ(ReadBytes(document, row.input, &sink), 0);
        EXPECT_EQ(Dump(document), row.tree);
        EXPECT_TRUE(sink.errors.empty());
    }
}

TEST(XMLDocumentRead, DeclarationErrorsAreReportedAndCounted) {
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, "<?xml version=1.0?>\r\n<a/>", &sink), 1);
    EXPECT_EQ(sink.warnings, Texts{kUnquoted});
    EXPECT_EQ(sink.errors, Texts{"タグ属性解釈中に \".\" を発見しました"});
    EXPECT_EQ(Dump(document), "a");
}

// ---- limits ----

int Depth(const SXMLDocument& node) {
    int deepest = 0;
    for (u32 i = 0; i < node.GetChildCount(); ++i) {
        const int d = Depth(*node.GetChildAt(i));
        if (d > deepest)
            deepest = d;
    }
    return deepest + 1;
}

std::string Nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<e>";
    return text;
}

TEST(XMLDocumentRead, NestingUpToTheLimitIsRead) {
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, Nested(SXMLDocument::kMaxNestingDepth), &sink), 0);
    EXPECT_EQ(Depth(document), SXMLDocument::kMaxNestingDepth + 1);
}

TEST(XMLDocumentRead, DeeperNestingIsAnErrorNotAStackOverflow) {
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, Nested(200000) + "<x/>", &sink), 1);
    EXPECT_EQ(sink.errors, Texts{"要素の入れ子が深すぎます"});
    EXPECT_EQ(Depth(document), SXMLDocument::kMaxNestingDepth + 1);
    // The tree read so far can be copied, written and deleted.
    SXMLDocument copy(document);
    EXPECT_EQ(Depth(copy), Depth(document));
    EXPECT_FALSE(xml_test::WriteBytes(copy).empty());
}

u32 LongestText(const SXMLDocument& node) {
    u32 longest = node.GetText().GetLength();
    for (u32 i = 0; i < node.GetAttributeCount(); ++i) {
        if (const SString* value = node.GetAttributeValueAt(i))
            longest = std::max(longest, value->GetLength());
    }
    for (u32 i = 0; i < node.GetChildCount(); ++i)
        longest = std::max(longest, LongestText(*node.GetChildAt(i)));
    return longest;
}

TEST(XMLDocumentRead, EntityExpansionIsBounded) {
    // Each definition refers ten times to the one before: 10^10 units if
    // every reference were expanded.
    std::string input = "<!DOCTYPE bomb [<!ENTITY e0 \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i) {
        input += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            input += "&e" + std::to_string(i - 1) + ";";
        input += "\">";
    }
    input += "]><a v=\"&e9;\">&e9;&e9;</a>";
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, input, &sink), 1);
    EXPECT_EQ(sink.errors, Texts{"エンティティの展開が大きすぎます"});
    EXPECT_LT(LongestText(document), 4u << 20);
    ASSERT_EQ(document.GetChildCount(), 1u);
    EXPECT_EQ(Utf8(document.GetChildAt(0)->GetTag()), "a");
}

TEST(XMLDocumentRead, ModerateEntityUseIsNotLimited) {
    // A long entity used many times stays within the budget.
    std::string input = "<!DOCTYPE d [<!ENTITY e \"" + std::string(1000, 'x') + "\">]><a>";
    for (int i = 0; i < 500; ++i)
        input += "&e;";
    input += "</a>";
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, input, &sink), 0);
    ASSERT_NE(document.GetChildAt(0), nullptr);
    const SString* contents = document.GetChildAt(0)->GetContents();
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(contents->GetLength(), 500000u);
}

// ---- the steps over a parser ----

TEST(XMLDocumentRead, ReadNodeTakesOneNodeFromAParser) {
    SStringParser parser(u"  <a k='1'>t<b/></a><c/>");
    STagSortArray<SString> entities;
    RecordingSink sink;
    SXMLDocument node;
    EXPECT_EQ(node.ReadNode(parser, entities, &sink), 0);
    EXPECT_EQ(Dump(node), "a{k=1}('t',b)");
    EXPECT_EQ(Utf8(node.GetTag()), "a");
    EXPECT_EQ(node.GetKind(), SXMLDocument::typeElement);
    EXPECT_EQ(parser.CurrentChar(), u'<');
    EXPECT_EQ(node.ReadNode(parser, entities, &sink), 0);
    EXPECT_EQ(Utf8(node.GetTag()), "c");
    EXPECT_TRUE(sink.warnings.size() == 0 && sink.errors.empty());
}

TEST(XMLDocumentRead, ReadContentsUsesTheCallersEntities) {
    SStringParser parser(u"<a>&me;</a>");
    STagSortArray<SString> entities;
    EXPECT_GE(entities.SetAs(u"me", new SString(u"engine")), 0);
    RecordingSink sink;
    SXMLDocument document;
    EXPECT_EQ(document.ReadContents(parser, entities, &sink), 0);
    EXPECT_EQ(Dump(document), "a('engine')");
}

TEST(XMLDocumentRead, DefinitionsReachTheCallersTable) {
    SStringParser parser(u"<!DOCTYPE d [<!ENTITY b 'x'><!ENTITY a \"&b;y\"><!ENTITY b 'z'>]>");
    STagSortArray<SString> entities;
    EXPECT_GE(entities.SetAs(u"c", new SString(u"kept")), 0);
    RecordingSink sink;
    SXMLDocument node;
    EXPECT_EQ(node.ReadNode(parser, entities, &sink), 0);
    ASSERT_EQ(entities.GetLength(), 3u);
    EXPECT_EQ(Utf8OrNull(entities.GetAs(u"a")), "xy");
    EXPECT_EQ(Utf8OrNull(entities.GetAs(u"b")), "z");
    EXPECT_EQ(Utf8OrNull(entities.GetAs(u"c")), "kept");
}

TEST(XMLDocumentRead, ManyAttributesAndEntitiesInAnyOrder) {
    // Names arrive in descending order; a repeated name keeps its last value.
    std::string dtd = "<!DOCTYPE d [";
    std::string element = "<e";
    for (int i = 5000; i > 0; --i) {
        const std::string n = std::to_string(100000 + i);
        dtd += "<!ENTITY n" + n + " '" + n + "'>";
        element += " a" + n + "=\"&n" + n + ";\"";
    }
    element += " a100001=\"last\"/>";
    SXMLDocument document;
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(document, dtd + "]>" + element, &sink), 0);
    const SXMLDocument* e = document.GetChildAt(0);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->GetAttributeCount(), 5000u);
    for (u32 i = 0; i < 5000; ++i) {
        const std::string n = std::to_string(100001 + i);
        ASSERT_EQ(Utf8(*e->GetAttributeNameAt(i)), "a" + n);
        ASSERT_EQ(Utf8OrNull(e->GetAttributeValueAt(i)), i == 0 ? "last" : n);
    }
}

TEST(XMLDocumentRead, ManyUnterminatedMarks) {
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "<!--x<![CDATA[y<?z";
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, input, &sink), 1);
    ASSERT_EQ(sink.errors.size(), 60000u);
    EXPECT_EQ(sink.errors[0], "<!-- に対応する --> が見つかりません");
    EXPECT_EQ(sink.errors[59999], "<? に対応する ?> が見つかりません");
    EXPECT_EQ(document.GetChildCount(), 60000u);  // the texts between the marks
}

TEST(XMLDocumentRead, DecodeEntitiesInPlace) {
    STagSortArray<SString> entities;
    EXPECT_GE(entities.SetAs(u"x", new SString(u"&amp;")), 0);
    SString text(u"&x;&lt;&#x263A;&#9786; & b");
    SXMLDocument::DecodeEntities(text, entities);
    EXPECT_EQ(Utf8(text), "&amp;<☺☺ & b");
    // A name runs to the next ';', so a lone '&' swallows a reference.
    text = u"a & &lt;";
    SXMLDocument::DecodeEntities(text, entities);
    EXPECT_EQ(Utf8(text), "a & &lt;");
}

// ---- texts and values against a model of the rules ----

// References replaced as DecodeEntities does, with no entity table.
std::u16string Decoded(const std::u16string& raw) {
    SString text(raw.data(), static_cast<int>(raw.size()));
    SXMLDocument::DecodeEntities(text, STagSortArray<SString>());
    return std::u16string(text.GetText(), text.GetLength());
}

// The text rule spelled out: each line (split at CR and LF) without its
// leading and trailing blanks and controls, its references replaced, the
// lines joined with nothing.
std::u16string ModelText(const std::u16string& raw) {
    std::u16string joined;
    std::size_t p = 0;
    while (p < raw.size()) {
        std::size_t lineEnd = raw.find_first_of(u"\r\n", p);
        if (lineEnd == std::u16string::npos)
            lineEnd = raw.size();
        std::size_t first = p;
        while (first < lineEnd && raw[first] <= 0x20)
            ++first;
        std::size_t last = lineEnd;
        while (last > first && raw[last - 1] <= 0x20)
            --last;
        joined += Decoded(raw.substr(first, last - first));
        p = lineEnd + 1;
    }
    return joined;
}

TEST(XMLDocumentRead, TextsAndValuesFollowTheModel) {
    // Pieces that make one-line and many-line texts, with and without
    // references, blanks and controls at either end.
    const std::u16string pieces[] = {u"a", u"\u3042", u" ",     u"\t",  u"\r", u"\n",   u"\r\n",
                                     u"&", u"&amp;",  u"&#65;", u"&lt", u";",  u"\x01", u"x y"};
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; ++round) {
        std::u16string raw;
        const u32 count = random() % 8;
        for (u32 i = 0; i < count; ++i)
            raw += pieces[random() % std::size(pieces)];
        const std::string bytes = "<a v=\"" + Utf8(raw) + "\">" + Utf8(raw) + "</a>";
        SXMLDocument document;
        RecordingSink sink;
        ASSERT_EQ(ReadBytes(document, bytes, &sink), 0) << bytes;
        const SXMLDocument& element = *document.GetChildAt(0);
        const std::u16string text = ModelText(raw);
        // An empty text makes no node.
        EXPECT_EQ(Utf8OrNull(element.GetContents()), text.empty() ? "<null>" : Utf8(text)) << bytes;
        EXPECT_EQ(Utf8OrNull(element.GetAttribute(u"v")), Utf8(Decoded(raw))) << bytes;
    }
}

// ---- files ----

TEST(XMLDocumentRead, ReadFileOfAMissingPathFails) {
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(document.ReadFile(u"xml_document_test_no_such_file.xml", &sink), 1);
    EXPECT_TRUE(sink.errors.empty());
}

TEST(XMLDocumentRead, StreamOfManyPieces) {
    // The queue hands its bytes out as they were written.
    SQueueBuffer queue;
    const std::string text = "<list>" + std::string(100000, ' ') + "<item n=\"1\"/></list>";
    for (std::size_t i = 0; i < text.size(); i += 1000)
        EXPECT_EQ(queue.Write(text.data() + i,
                              static_cast<u32>(std::min<std::size_t>(1000, text.size() - i))),
                  static_cast<u32>(std::min<std::size_t>(1000, text.size() - i)));
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(document.Read(&queue, &sink), 0);
    EXPECT_EQ(Dump(document), "list(item{n=1})");
}

// The strings and small arrays of a read tree share a few blocks, and
// behave as any others: they grow, shrink, are copied and freed in any
// order, and every block goes back when the last of them does.
TEST(XMLDocumentRead, TheTreesBuffersArePooledAndBehaveAsAnyOthers) {
    nbx_test::CountingAllocatorHooks hooks;
    std::string text = "<root k=\"v\">";
    for (int i = 0; i < 500; ++i) {
        const std::string n = std::to_string(i);
        text += "<item name=\"n" + n + "\" size=\"" + n + "\">text " + n +
                "</item><!-- c --><![CDATA[d]]>";
    }
    text += "</root>";
    auto document = std::make_unique<SXMLDocument>();
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(*document, text, &sink), 0);
    // About 4 500 strings and arrays; one buffer each would be as many
    // blocks.
    EXPECT_LT(hooks.LiveBlocks(), 20u);
    const std::string before = Dump(*document);
    auto copy = std::make_unique<SXMLDocument>(*document);

    SXMLDocument* root = document->GetChildAt(0);
    root->SetTag(u"a-much-longer-root-tag");
    root->SetAttribute(u"k", u"a value longer than the one read");
    root->SetAttribute(u"new", u"1");
    SXMLDocument* item = root->GetChildAt(3);
    item->SetContents(u"text replaced by a longer one");
    item->SetTag(u"it");  // shorter: stays where it was
    item->RemoveAttribute(u"size");
    root->RemoveChildAt(0);
    ASSERT_TRUE(root->AddChild(new SXMLDocument(*item)));
    EXPECT_EQ(Utf8(root->GetTag()), "a-much-longer-root-tag");
    EXPECT_EQ(Utf8OrNull(root->GetAttribute(u"k")), "a value longer than the one read");
    EXPECT_EQ(Dump(*root->GetChildAt(2)), "it{name=n1}('text replaced by a longer one')");
    EXPECT_EQ(Dump(*root->GetChildAt(root->GetChildCount() - 1)), Dump(*item));

    document.reset();
    EXPECT_EQ(Dump(*copy), before);
    // Read again over a tree that was read.
    ASSERT_EQ(ReadBytes(*copy, "<again a=\"1\"/>", &sink), 0);
    EXPECT_EQ(Dump(*copy), "again{a=1}");
    copy.reset();
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
    EXPECT_EQ(hooks.ForeignBlocks(), 0u);
}

// Parts of a read tree freed one by one (children removed from either end
// and the middle, a node emptied, a second read over a branch) leave the
// rest whole: it reads as the tree of the text without those parts, and
// every block goes back with the last of the tree.
TEST(XMLDocumentRead, PartsOfATreeFreedInAnyOrderLeaveTheRestWhole) {
    nbx_test::CountingAllocatorHooks hooks;
    const auto item = [](int i) {
        const std::string n = std::to_string(i);
        return "<item name=\"n" + n + "\" size=\"" + n + "\"><sub k=\"" + n + "\">text " + n +
               " &amp; more</sub><!-- c" + n + " --></item>";
    };
    const auto text = [&](const std::vector<int>& items) {
        std::string out = "<root k=\"v\">";
        for (int i : items)
            out += item(i);
        return out + "</root>";
    };
    std::vector<int> kept;
    for (int i = 0; i < 300; ++i)
        kept.push_back(i);
    auto document = std::make_unique<SXMLDocument>();
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(*document, text(kept), &sink), 0);
    SXMLDocument* root = document->GetChildAt(0);
    // The last, the first and some from the middle.
    for (const u32 index : {299u, 0u, 150u, 150u, 17u, 200u}) {
        root->RemoveChildAt(index);
        kept.erase(kept.begin() + index);
    }
    // A node emptied, and one read anew from another text; the tree read
    // without the removed children gets the same two steps.
    const auto lastSteps = [&](SXMLDocument& at) {
        at.GetChildAt(5)->RemoveContents();
        ASSERT_EQ(ReadBytes(*at.GetChildAt(40), "<other a=\"b\">x</other>", &sink), 0);
    };
    lastSteps(*root);
    SXMLDocument expected;
    ASSERT_EQ(ReadBytes(expected, text(kept), &sink), 0);
    lastSteps(*expected.GetChildAt(0));
    EXPECT_EQ(Dump(*document), Dump(expected));
    // A copy of a part outlives the tree it came from.
    auto part = std::make_unique<SXMLDocument>(*root->GetChildAt(10));
    const std::string partDump = Dump(*part);
    document.reset();
    EXPECT_EQ(Dump(*part), partDump);
    part.reset();
    expected.RemoveContents();
    EXPECT_TRUE(sink.errors.empty());
    EXPECT_EQ(hooks.LiveBlocks(), 0u);
    EXPECT_EQ(hooks.ForeignBlocks(), 0u);
}

// The nodes a read makes share blocks of the global library heap: a block
// stays while any node lent from it lives, whatever was removed before, and
// goes back with the last. (The first node of a read follows its block's
// 16-byte head and its own 8-byte header.)
TEST(XMLDocumentRead, TheNodesBlockStaysUntilItsLastNodeGoes) {
    std::string text = "<root>";
    for (int i = 0; i < 20; ++i)
        text += "<n i=\"" + std::to_string(i) + "\"/>";
    text += "</root>";
    auto document = std::make_unique<SXMLDocument>();
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(*document, text, &sink), 0);
    SXMLDocument* root = document->GetChildAt(0);
    void* block = reinterpret_cast<unsigned char*>(root) - 24;
    const std::ptrdiff_t size = nbxHeapGetLength(nullptr, block);
    EXPECT_EQ(size, 8 << 10);
    // The root's children go, in an order of their own; the root stays.
    for (const u32 index : {19u, 0u, 7u, 3u, 12u})
        root->RemoveChildAt(index);
    root->RemoveChildAt(0);
    EXPECT_EQ(root->GetChildCount(), 14u);
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), size);
    EXPECT_EQ(Utf8OrNull(root->GetChildAt(0)->GetAttribute(u"i")), "2");
    // Emptied, the root still holds its own room.
    root->RemoveContents();
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), size);
    document.reset();
    EXPECT_EQ(nbxHeapGetLength(nullptr, block), -1);
}

// The attached object of a node goes before its children and their
// objects, whichever way the tree is freed.
TEST(XMLDocumentRead, AttachedObjectsGoBeforeTheirNodesChildren) {
    class Logged : public SSystem::SObject {
    public:
        Logged(std::vector<std::string>& into, std::string path)
            : log(into), name(std::move(path)) {}
        ~Logged() override { log.push_back(name); }
        std::vector<std::string>& log;
        std::string name;
    };
    std::vector<std::string> log;
    const auto attach = [&](SXMLDocument& node, const std::string& prefix) {
        const auto walk = [&](const auto& self, SXMLDocument& at, const std::string& path) -> void {
            at.SetAttachedObject(new Logged(log, path));
            for (u32 i = 0; i < at.GetChildCount(); ++i)
                self(self, *at.GetChildAt(i), path + "/" + std::to_string(i));
        };
        walk(walk, node, prefix);
    };
    const std::string bytes = "<a><b><c/><d/></b><e>t</e></a>";  // 7 nodes with the document
    for (const bool removeContents : {false, true}) {
        SCOPED_TRACE(removeContents ? "RemoveContents" : "delete");
        log.clear();
        auto document = std::make_unique<SXMLDocument>();
        RecordingSink sink;
        ASSERT_EQ(ReadBytes(*document, bytes, &sink), 0);
        attach(*document, "r");
        if (removeContents) {
            document->RemoveContents();
            EXPECT_EQ(Dump(*document), "");
        }
        document.reset();
        ASSERT_EQ(log.size(), 7u);
        // Every object before those of the nodes below it.
        // (RemoveContents deletes the node's own object last.)
        for (std::size_t i = 0; i < log.size(); ++i) {
            for (std::size_t k = i + 1; k < log.size(); ++k) {
                if (!(removeContents && log[k] == "r")) {
                    EXPECT_NE(log[i].rfind(log[k] + "/", 0), 0u) << log[k] << " before " << log[i];
                }
            }
        }
        if (!removeContents) {
            EXPECT_EQ(log.front(), "r");
        }
    }
}

// A file over memory that tells a length of its own and hands out at most
// `piece` bytes a read.
class TellingFile final : public SMemoryReferenceFile {
public:
    TellingFile(std::string& bytes, u64 told, u32 piece) : told(told), piece(piece) {
        Open(bytes.data(), static_cast<u32>(bytes.size()));
    }
    u32 Read(void* buffer, u32 bytes) override {
        return SMemoryReferenceFile::Read(buffer, bytes < piece ? bytes : piece);
    }
    u64 GetLength() override { return told; }

private:
    u64 told;
    u32 piece;
};

TEST(XMLDocumentRead, EveryByteFromThePositionWhateverLengthTheStreamTells) {
    // Past a 4 KiB buffer's worth, so that reading on past a told length
    // that was too short has to grow the buffer more than once.
    std::string text = "<skip/><list>";
    for (int i = 0; i < 2000; ++i)
        text += "<i n=\"" + std::to_string(i) + "\"/>";
    text += "</list>";
    std::string expected = "list(";
    for (int i = 0; i < 2000; ++i)
        expected += (i ? ",i{n=" : "i{n=") + std::to_string(i) + "}";
    expected += ")";
    const u64 size = text.size();
    const u64 start = 7;  // the stream stands behind "<skip/>"
    const struct {
        const char* what;
        u64 told;
        u32 piece;
    } rows[] = {
        {"the true length", size, 0xFFFFFFFFu},
        {"the true length, small pieces", size, 333},
        {"nothing told", 0, 0xFFFFFFFFu},
        {"too short", start + 10, 4096},
        {"too short, one byte a read", start + 1, 1},
        {"too long", size + 100000, 0xFFFFFFFFu},
        {"absurdly long", u64{1} << 40, 65536},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TellingFile file(text, row.told, row.piece);
        ASSERT_EQ(file.Seek(static_cast<i64>(start), SSystem::kSeekBegin), start);
        SXMLDocument document;
        RecordingSink sink;
        EXPECT_EQ(document.Read(&file, &sink), 0);
        EXPECT_EQ(Dump(document), expected);
        EXPECT_EQ(file.GetPosition(), size);
    }
}

}  // namespace
