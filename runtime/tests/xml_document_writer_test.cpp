// SXMLDocument's writer: escaping, the line layout, wrapping of long
// attribute lists, CDATA and comments, other encodings, ToString and files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/string/text_encoding.h"
#include "runtime/tests/xml_document_helpers.h"
#include "runtime/xml/xml_document.h"
#include "testing/scratch_folder.h"

namespace {

using nbx_test::ScratchFolder;

namespace fs = std::filesystem;

using SSystem::SString;
using SSystem::SXMLDocument;
using xml_test::Dump;
using xml_test::ReadBytes;
using xml_test::RecordingSink;
using xml_test::Utf8;
using xml_test::WriteBytes;
using xml_test::WriteNodeBytes;

// ToString and WriteNodeBytes leave this line out, so tests add it only for whole documents
// written by WriteBytes.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Creates a node, adds it to the parent and returns it, so calls can be nested to build a chain.
// The string is the tag for an element and the text for the other kinds.
SXMLDocument* AddNode(SXMLDocument& parent, int kind, const char16_t* tagOrText) {
    SXMLDocument* node = new SXMLDocument;
    node->SetKind(kind);
    if (kind == SXMLDocument::typeElement) {
        node->SetTag(tagOrText);
    } else {
        node->SetText(tagOrText);
    }
    EXPECT_TRUE(parent.AddChild(node));
    return node;
}

// A negative indent writes a line feed as its reference alone. From 0 up, a line break and that
// many tabs follow the reference when more text comes after it.
struct EncodeRow {
    const char16_t* text;
    int indent;
    const char* encoded;
};

TEST(XMLDocumentWrite, EncodeEntities) {
    // A space stays plain when it is inside a line and no space follows. In " x  y" the first is
    // escaped because it starts the text and the second because another space follows; the third,
    // before y, is written as it is. Spaces at the end of a text or after a line feed are escaped
    // too. Only the double quote is replaced, not the single one.
    const EncodeRow rows[] = {
        {u" x  y", -1, "&#32;x&#32; y"},
        {u"a b", -1, "a b"},
        {u"a b", 3, "a b"},
        {u"<>&\"'", -1, "&lt;&gt;&amp;&quot;'"},
        {u"a\tb", -1, "a&#9;b"},
        {u" ", -1, "&#32;"},
        {u"a ", -1, "a&#32;"},
        {u"a\r\nb", -1, "a&#13;&#10;b"},
        {u"a\nb", 2, "a&#10;\r\n\t\tb"},
        {u"a\nb", 0, "a&#10;\r\nb"},
        {u"a\n b", 0, "a&#10;\r\n&#32;b"},
        {u"a\n", 1, "a&#10;"},
        {u"a\n\nb", 1, "a&#10;\r\n\t&#10;\r\n\tb"},
        {u"x < y", -1, "x &lt; y"},
        {u"日本 語", -1, "日本 語"},
        {u"", -1, ""},
    };
    for (const EncodeRow& row : rows) {
        SCOPED_TRACE(Utf8(std::u16string(row.text)));
        // Filled beforehand to show that the output is replaced and not appended to; the row with
        // the empty text depends on it.
        SString out(u"old");
        SXMLDocument::EncodeEntities(out, SString(row.text), row.indent);
        EXPECT_EQ(Utf8(out), row.encoded);
    }
    // U+0000 inside a text.
    SString out;
    // The length is given because a string read up to its first zero would end after a.
    const char16_t withZero[] = {u'a', 0, u'b'};
    SXMLDocument::EncodeEntities(out, SString(withZero, 3), -1);
    EXPECT_EQ(Utf8(out), "a&#0;b");
}

// A lone text without line feeds shares the line with its tags, as in item. With a line feed, as
// in multi, or with siblings, as in two, the text gets lines of its own, one tab deeper. CDATA
// sections and comments start at the left edge whatever their depth. An attribute with a null
// value is not written.
TEST(XMLDocumentWrite, LayoutOfEveryKind) {
    SXMLDocument document;
    SXMLDocument* root = AddNode(document, SXMLDocument::typeElement, u"root");
    root->SetAttribute(u"a", u"x y");
    root->SetAttribute(u"B", u"1");
    root->SetAttribute(u"skipped", static_cast<const char16_t*>(nullptr));
    AddNode(*AddNode(*root, SXMLDocument::typeElement, u"item"), SXMLDocument::typeText, u" t");
    AddNode(*AddNode(*root, SXMLDocument::typeElement, u"multi"), SXMLDocument::typeText,
            u"l1\nl2");
    SXMLDocument* two = AddNode(*root, SXMLDocument::typeElement, u"two");
    AddNode(*two, SXMLDocument::typeText, u"t");
    AddNode(*two, SXMLDocument::typeElement, u"e");
    // Holds the end mark, so the writer has to split it over two sections: the first ends after
    // "x]]" and the second begins with ">y".
    AddNode(*root, SXMLDocument::typeCData, u"x]]>y");
    AddNode(*root, SXMLDocument::typeComment, u"c-->d");
    AddNode(*root, SXMLDocument::typeElement, u"e");
    AddNode(document, SXMLDocument::typeText, u"top");
    const std::string expected = kDeclaration +
                                 "<root B=\"1\" a=\"x y\">\r\n"
                                 "\t<item>&#32;t</item>\r\n"
                                 "\t<multi>\r\n"
                                 "\t\tl1&#10;\r\n"
                                 "\t\tl2\r\n"
                                 "\t</multi>\r\n"
                                 "\t<two>\r\n"
                                 "\t\tt\r\n"
                                 "\t\t<e/>\r\n"
                                 "\t</two>\r\n"
                                 "<![CDATA[x]]]]><![CDATA[>y]]>\r\n"
                                 "<!--c--&gt;d-->\r\n"
                                 "\t<e/>\r\n"
                                 "</root>\r\n"
                                 "top\r\n";
    EXPECT_EQ(WriteBytes(document), expected);
    // The same without the declaration, also for a single node.
    SString text;
    // A plain ToString starts at indent 0 for whichever node it is called on, so item loses the
    // tab it has inside root.
    EXPECT_EQ(document.ToString(text), 0);
    EXPECT_EQ(Utf8(text), expected.substr(kDeclaration.size()));
    EXPECT_EQ(root->GetChildAt(0)->ToString(text), 0);
    EXPECT_EQ(Utf8(text), "<item>&#32;t</item>\r\n");
    // An element written on its own starts at the indent given.
    EXPECT_EQ(WriteNodeBytes(*root->GetChildAt(0), 2, SSystem::kEncodingUTF8),
              "\t\t<item>&#32;t</item>\r\n");
}

TEST(XMLDocumentWrite, CDataHoldingItsEndReadsBackUnchanged) {
    // Brackets at the end matter as much as the full mark, since they touch the closing one: "a]]"
    // is followed by "]]>" in the output and must keep both of its brackets.
    const char16_t* const texts[] = {u"x]]>y", u"]]>", u"a]]]>",       u"]]>]]>",
                                     u"a]]",   u"]",   u"<![CDATA[]]>"};
    for (const char16_t* cdata : texts) {
        SCOPED_TRACE(Utf8(std::u16string(cdata)));
        SXMLDocument document;
        AddNode(*AddNode(document, SXMLDocument::typeElement, u"a"), SXMLDocument::typeCData,
                cdata);
        SXMLDocument back;
        RecordingSink sink;
        EXPECT_EQ(ReadBytes(back, WriteBytes(document), &sink), 0);
        // Equal dumps mean that the reader joins the split sections into one CDATA child again.
        EXPECT_EQ(Dump(back), Dump(document));
    }
}

TEST(XMLDocumentWrite, WrapsLongAttributeLists) {
    SXMLDocument document;
    SXMLDocument* outer = AddNode(document, SXMLDocument::typeElement, u"outer");
    SXMLDocument* w = AddNode(*outer, SXMLDocument::typeElement, u"w");
    const std::u16string value(20, u'v');
    for (const char16_t* name : {u"a1", u"a2", u"a3", u"a4", u"a5"})
        w->SetAttribute(name, value.c_str());
    // "\t<w" + 26 units per attribute: the third would reach column 82.
    const std::string v(20, 'v');
    const std::string attribute = "=\"" + v + "\"";
    // After two attributes the line has 3 + 2 * 26 = 55 units. The next one is counted as 2 for
    // the name, 5 more and 20 for the value, which gives 82 and passes the limit of 80. A new line
    // has the element's tab and three spaces, the width of the tag's start, so a3 stands below a1.
    const std::string expected = kDeclaration + "<outer>\r\n" + "\t<w a1" + attribute + " a2" +
                                 attribute + "\r\n" + "\t   a3" + attribute + " a4" + attribute +
                                 "\r\n" + "\t   a5" + attribute + "/>\r\n" + "</outer>\r\n";
    EXPECT_EQ(WriteBytes(document), expected);
    // No wrapping for a negative indent.
    EXPECT_EQ(WriteNodeBytes(*w, -1, SSystem::kEncodingUTF8),
              "<w a1" + attribute + " a2" + attribute + " a3" + attribute + " a4" + attribute +
                  " a5" + attribute + "/>\r\n");
    // Wrapped lines read back as the same element.
    SXMLDocument back;
    RecordingSink sink;
    // The line breaks between attributes are layout only and must leave no trace in the tree.
    EXPECT_EQ(ReadBytes(back, WriteBytes(document), &sink), 0);
    EXPECT_EQ(Dump(back), Dump(document));
}

// Moving the first attribute to a new line would separate it from its tag, so it stays there even
// when it alone exceeds the width. The second then wraps, with three spaces for the bracket, the
// one-letter tag and the blank after it.
TEST(XMLDocumentWrite, NeverWrapsBeforeTheFirstAttribute) {
    SXMLDocument element;
    element.SetKind(SXMLDocument::typeElement);
    element.SetTag(u"e");
    const std::u16string longValue(100, u'x');
    element.SetAttribute(u"a", longValue.c_str());
    element.SetAttribute(u"b", u"1");
    const std::string written = WriteNodeBytes(element, 0, SSystem::kEncodingUTF8);
    EXPECT_EQ(written, "<e a=\"" + std::string(100, 'x') + "\"\r\n   b=\"1\"/>\r\n");
}

TEST(XMLDocumentWrite, WrapCountsTheEscapedValue) {
    // "<e a="x"" is 8 units, so with the name b and 5 more an escaped value
    // of 66 units reaches column 80 and wraps; 65 do not.
    for (int units : {65, 66}) {
        SXMLDocument element;
        element.SetKind(SXMLDocument::typeElement);
        element.SetTag(u"e");
        element.SetAttribute(u"a", u"x");
        // The final character grows to four units, so the escaped value has exactly the given
        // length: for 66, 62 letters and 4 units. Unescaped it has 63 units, and 8 + 1 + 5 + 63 =
        // 77 would not wrap, so counting the raw value makes the second case fail.
        std::u16string value(static_cast<std::size_t>(units - 4), u'y');
        value += u"<";  // four units once escaped
        element.SetAttribute(u"b", value.c_str());
        const std::string written = WriteNodeBytes(element, 0, SSystem::kEncodingUTF8);
        // The break followed by three spaces occurs only when b has been moved to a line of its
        // own.
        const bool wrapped = written.find("\r\n   b=") != std::string::npos;
        EXPECT_EQ(wrapped, units == 66) << written;
    }
}

TEST(XMLDocumentWrite, OtherEncodingsConvertEachLine) {
    SXMLDocument element;
    element.SetKind(SXMLDocument::typeElement);
    element.SetTag(u"a");
    AddNode(element, SXMLDocument::typeText, u"あ");
    // The tags stay ASCII and only the text becomes double-byte. In these literals a hex escape
    // runs on over following hex digits, so the character after it must not be one.
    EXPECT_EQ(WriteNodeBytes(element, 0, SSystem::kEncodingShiftJIS), "<a>\x82\xA0</a>\r\n");
    EXPECT_EQ(WriteNodeBytes(element, 0, SSystem::kEncodingEUCJP), "<a>\xA4\xA2</a>\r\n");
    // A stateful encoding ends every line in its single-byte mode.
    element.GetChildAt(0)->SetText(u"あ\nい");
    const std::string jis = WriteNodeBytes(element, 0, SSystem::kEncodingISO2022JP);
    // Each text line switches to the double-byte set and back again before the ASCII reference for
    // the line feed, so the line after it has to switch anew.
    EXPECT_EQ(jis, "<a>\r\n\t\x1B$B$\"\x1B(B&#10;\r\n\t\x1B$B$$\x1B(B\r\n</a>\r\n");
}

TEST(XMLDocumentWrite, ShiftJISDocumentReadsBack) {
    SXMLDocument document;
    SXMLDocument* a = AddNode(document, SXMLDocument::typeElement, u"設定");
    a->SetAttribute(u"名前", u"値 です");
    AddNode(*a, SXMLDocument::typeText, u"日本語\nテキスト");
    // WriteNodeBytes adds no declaration, so it is written by hand. The encoding named in it has
    // to match the one used for the bytes, because the reader decodes by it.
    const std::string bytes = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n" +
                              WriteNodeBytes(document, 0, SSystem::kEncodingShiftJIS);
    SXMLDocument back;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(back, bytes, &sink), 0);
    // The text has a line feed, which is written as a reference plus a layout break and tabs;
    // equal dumps show that only the line feed itself comes back.
    EXPECT_EQ(Dump(back), Dump(document));
}

TEST(XMLDocumentWrite, WriteFileMakesParentsAndReadFileReadsIt) {
    ScratchFolder folder;
    // Neither sub nor dir exists yet, so the write can only succeed if WriteFile creates both.
    const std::u16string file = (folder.Folder() / "sub" / "dir" / "saved.xml").u16string();
    SXMLDocument document;
    SXMLDocument* a = AddNode(document, SXMLDocument::typeElement, u"save");
    a->SetAttributeInteger(u"slot", 3);
    // The element has no children so far, so this call appends the text child seen in the dump.
    a->SetContents(u"くもまど");
    EXPECT_EQ(document.WriteFile(file.c_str()), 0);
    EXPECT_TRUE(fs::exists(folder.Folder() / "sub" / "dir" / "saved.xml"));
    SXMLDocument back;
    RecordingSink sink;
    EXPECT_EQ(back.ReadFile(file.c_str(), &sink), 0);
    EXPECT_EQ(Dump(back), "save{slot=3}('くもまど')");
    // A path that cannot be created.
    const std::u16string blocked =
        (folder.Folder() / "sub" / "dir" / "saved.xml" / "x.xml").u16string();
    // saved.xml is a regular file by now and cannot serve as a folder, so creating the parent
    // fails and the result is 1.
    EXPECT_EQ(document.WriteFile(blocked.c_str()), 1);
}

}  // namespace
