// SXMLDocument as a tree: typed attributes, flag words, children, path
// lookups, copies, the attached object and the class information.
#include "runtime/xml/xml_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/object/object_cast.h"
#include "runtime/tests/xml_document_helpers.h"

namespace {

using SSystem::SObject;
using SSystem::SParserErrorInterface;
using SSystem::SParserErrorTracer;
using SSystem::SString;
using SSystem::SXMLDocument;
using xml_test::Dump;
using xml_test::ReadBytes;
using xml_test::RecordingSink;
using xml_test::Utf8;
using xml_test::Utf8OrNull;

// Reads the text and returns a copy, so the tests using it also depend on the copy constructor. A
// failed read is reported without stopping the test, which then goes on with whatever was read.
SXMLDocument Parsed(const std::string& text) {
    SXMLDocument document;
    RecordingSink sink;
    EXPECT_EQ(ReadBytes(document, text, &sink), 0) << text;
    return SXMLDocument(document);
}

// ---- typed attributes ----

struct IntegerRow {
    const char16_t* value;  // null: the attribute is absent
    i64 integer;            // GetAttributeInteger (default -1)
    i64 hex;                // GetAttributeHex (default -1)
    i64 number;             // GetAttributeNumber (default -1)
};

// The three getters read the same text by different rules. For " 1 2 " the integer and hex forms
// skip the blanks and give 12 and 0x12, while the number form stops at the second blank and gives
// 1. The number form also looks at prefixes and suffixes: "017" is octal 15, "019" stays 19
// because 9 is no octal digit, "12h" is 18 and "101b" is 5. The hex form takes that b as a digit
// and gives 0x101B.
const IntegerRow kIntegerRows[] = {
    {nullptr, -1, -1, -1},       {u"", -1, -1, -1},        {u"42", 42, 0x42, 42},
    {u"-17", -17, -1, -17},      {u"+5", 5, -1, 5},        {u" 1 2 ", 12, 0x12, 1},
    {u"12abc", -1, 0x12ABC, 12}, {u"ff", -1, 255, -1},     {u"FF", -1, 255, -1},
    {u"0x1F", -1, -1, 31},       {u"017", 17, 0x17, 15},   {u"019", 19, 0x19, 19},
    {u"12h", -1, -1, 18},        {u"101b", -1, 0x101B, 5}, {u"1.5", -1, -1, 1},
};

TEST(XMLDocumentAttributes, IntegerForms) {
    for (const IntegerRow& row : kIntegerRows) {
        SCOPED_TRACE(row.value ? Utf8(std::u16string(row.value)) : "absent");
        SXMLDocument node;
        // A null row sets nothing at all, which differs from the row with an empty value, although
        // both end in the default.
        if (row.value)
            node.SetAttribute(u"v", row.value);
        // The default of -1 also stands for a refused text: "12abc" is no integer as a whole, so
        // the result is -1 and not 12. The number form does accept its leading digits.
        EXPECT_EQ(node.GetAttributeInteger(u"v", -1), row.integer);
        EXPECT_EQ(node.GetAttributeHex(u"v", -1), row.hex);
        EXPECT_EQ(node.GetAttributeNumber(u"v", -1), row.number);
    }
}

TEST(XMLDocumentAttributes, RealsAndStrings) {
    SXMLDocument node;
    EXPECT_EQ(node.GetAttributeReal(7.5, u"r"), 7.5);
    node.SetAttribute(u"r", u"-0.125");
    // The reals in these tests are sums of powers of two, so comparing them exactly is sound.
    EXPECT_EQ(node.GetAttributeReal(7.5, u"r"), -0.125);
    node.SetAttribute(u"r", u"abc");
    EXPECT_EQ(node.GetAttributeReal(7.5, u"r"), 0.0);  // present: no default

    // Starts with other contents to show that the fallback replaces them when the attribute is
    // missing.
    SString out(u"old");
    EXPECT_EQ(Utf8(node.GetAttributeString(out, u"missing", u"fallback")), "fallback");
    EXPECT_EQ(Utf8(node.GetAttributeString(out, u"r", u"fallback")), "abc");
    // A null value counts as absent.
    node.SetAttribute(u"n", static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(node.GetAttribute(u"n"), nullptr);
    EXPECT_EQ(node.GetAttributeInteger(u"n", 9), 9);
    EXPECT_EQ(Utf8(node.GetAttributeString(out, u"n", u"d")), "d");
    // Names are exact.
    EXPECT_EQ(node.GetAttribute(u"R"), nullptr);
}

// Checks the exact texts, because they end up in written files: hex has capital digits and no
// prefix, and a whole real keeps its point, as in "2.".
TEST(XMLDocumentAttributes, SettersWriteTheirTexts) {
    SXMLDocument node;
    node.SetKind(SXMLDocument::typeElement);
    node.SetTag(u"e");
    node.SetAttributeInteger(u"i", -42);
    node.SetAttributeHex(u"h", 255);
    node.SetAttributeHex(u"z", 0);
    node.SetAttributeReal(2, u"r2");
    node.SetAttributeReal(0.25, u"r");
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"i")), "-42");
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"h")), "FF");
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"z")), "0");
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"r2")), "2.");
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"r")), "0.25");
    // Kept in name order; setting again replaces in place.
    node.SetAttribute(u"B", u"x");
    node.SetAttributeInteger(u"i", 7);
    // The order goes by character code, so the capital B comes before h, and r comes before the
    // longer r2.
    EXPECT_EQ(Dump(node), "e{B=x;h=FF;i=7;r=0.25;r2=2.;z=0}");
    node.RemoveAttribute(u"h");
    // Removing a name that is not there changes nothing, as the next dump shows.
    node.RemoveAttribute(u"nothing");
    EXPECT_EQ(Dump(node), "e{B=x;i=7;r=0.25;r2=2.;z=0}");
}

// ---- flag words ----

const SXMLDocument::FlagName kFlags[] = {
    {u"zero", 0}, {u"a", 1}, {u"b", 2}, {u"ab", 3}, {nullptr, 0}};
// Without an entry for 0, the value 0 is stored as an empty text and still counts as success. As
// in kFlags, a null name ends the table.
const SXMLDocument::FlagName kFlagsWithoutZero[] = {{u"a", 1}, {u"b", 2}, {nullptr, 0}};

// A result of 1 reports bits without a name. For 5, which is 4 + 1, the name a is stored, bit 4 is
// lost and the result is 1.
struct SetBitsRow {
    const SXMLDocument::FlagName* table;
    u64 bits;
    const char* stored;
    int result;
};

// The value 3 is stored as "a b" although the table also has ab for it, so the single bits win
// over the combined name. The value 4 gives an empty text and not "zero": that name is for the
// value 0 itself, not for bits left unnamed.
TEST(XMLDocumentFlags, SetBitFlags) {
    const SetBitsRow rows[] = {
        {kFlags, 3, "a b", 0},
        {kFlags, 0, "zero", 0},
        {kFlags, 4, "", 1},
        {kFlags, 5, "a", 1},
        {kFlags, 2, "b", 0},
        {kFlagsWithoutZero, 0, "", 0},
        {kFlagsWithoutZero, 3, "a b", 0},
    };
    for (const SetBitsRow& row : rows) {
        SCOPED_TRACE(row.bits);
        SXMLDocument node;
        // Neither call says which attribute to use; the names go to and come from the one called
        // flags.
        EXPECT_EQ(node.SetBitFlags(row.table, row.bits), row.result);
        EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"flags")), row.stored);
    }
}

// Here one name has to stand for the whole value, so 3 is stored as ab, unlike the bit form, which
// writes a and b.
TEST(XMLDocumentFlags, SetEnumFlags) {
    SXMLDocument node;
    EXPECT_EQ(node.SetEnumFlags(kFlags, 3), 0);
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"flags")), "ab");
    EXPECT_EQ(node.SetEnumFlags(kFlags, 0), 0);
    EXPECT_EQ(Utf8OrNull(node.GetAttribute(u"flags")), "zero");
    // No entry equals 7. The attribute is then removed, so the "zero" stored just before does not
    // remain as a stale value.
    EXPECT_EQ(node.SetEnumFlags(kFlags, 7), 1);
    EXPECT_EQ(node.GetAttribute(u"flags"), nullptr);
}

struct GetFlagsRow {
    const char16_t* text;  // null: no attribute
    u64 bits;
    u64 enumeration;
};

// The bit form combines the values of all names it knows: " b , a " gives 2 | 1 = 3, and in
// "unknown a" the unknown name adds nothing. Blanks, commas and bars separate names, also several
// in a row. The enum form compares the text as one name, so "a b" gives 0 and "ab" gives 3. A
// result of 0 does not tell "zero" from an absent attribute or an unknown name.
TEST(XMLDocumentFlags, GetBitAndEnumFlags) {
    const GetFlagsRow rows[] = {
        {nullptr, 0, 0},    {u"a b", 3, 0},       {u"a|b", 3, 0}, {u"a, b", 3, 0},
        {u" b , a ", 3, 0}, {u"unknown a", 1, 0}, {u"ab", 3, 3},  {u"b", 2, 2},
        {u"zero", 0, 0},    {u"a,|b", 3, 0},      {u"A", 0, 0},
    };
    for (const GetFlagsRow& row : rows) {
        SCOPED_TRACE(row.text ? Utf8(std::u16string(row.text)) : "absent");
        SXMLDocument node;
        if (row.text)
            node.SetAttribute(u"flags", row.text);
        EXPECT_EQ(node.GetBitFlags(kFlags), row.bits);
        EXPECT_EQ(node.GetEnumFlags(kFlags), row.enumeration);
    }
}

TEST(XMLDocumentFlags, BitFlagsReadBackWhatWasStored) {
    // Stops at 3 because kFlags names only bits 1 and 2; a higher bit would not be stored and so
    // could not come back.
    for (u64 bits = 0; bits < 4; ++bits) {
        SXMLDocument node;
        NBX_IGNORE_STATUS(node.SetBitFlags(kFlags, bits), "the names stored are read back below");
        EXPECT_EQ(node.GetBitFlags(kFlags), bits);
    }
}

// ---- children and contents ----

TEST(XMLDocumentChildren, FindAndAdd) {
    // The children are, from index 0: element a, the comment, element b, element a again, and the
    // CDATA section. The indexes expected below follow from this order.
    SXMLDocument document = Parsed("<a/><!--a--><b>x</b><a k=\"2\"/><![CDATA[c]]>");
    EXPECT_EQ(document.FindChild(SXMLDocument::typeElement, u"a", 0), 0);
    // The search includes the start index: from 1 it passes b and ends at 3. A start beyond the
    // last match gives -1, and a negative start counts as 0.
    EXPECT_EQ(document.FindChild(SXMLDocument::typeElement, u"a", 1), 3);
    EXPECT_EQ(document.FindChild(SXMLDocument::typeElement, u"a", 4), -1);
    EXPECT_EQ(document.FindChild(SXMLDocument::typeElement, u"a", -5), 0);
    // Comments and CDATA are looked up without a tag, given here as null and as an empty string.
    EXPECT_EQ(document.FindChild(SXMLDocument::typeComment, nullptr, 0), 1);
    EXPECT_EQ(document.FindChild(SXMLDocument::typeCData, u"", 0), 4);
    EXPECT_EQ(document.FindChild(SXMLDocument::typeElement, u"A", 0), -1);
    EXPECT_EQ(document.GetChildByTag(u"b"), document.GetChildAt(2));
    EXPECT_EQ(document.GetChildByTag(u"c"), nullptr);
    EXPECT_EQ(Utf8OrNull(document.GetChildByTag(u"b")->GetContents()), "x");
    // CDATA counts as contents too.
    EXPECT_EQ(Utf8OrNull(document.GetContents()), "c");

    // Comparing pointers shows that the existing child is returned and no equal one is created.
    EXPECT_EQ(document.GetOrAddElement(u"b"), document.GetChildAt(2));
    SXMLDocument* added = document.GetOrAddElement(u"new");
    ASSERT_NE(added, nullptr);
    // The document had five children, so a new element appended at the end has index 5. Asking for
    // the same tag again must return this node.
    EXPECT_EQ(document.GetChildAt(5), added);
    EXPECT_EQ(added->GetKind(), SXMLDocument::typeElement);
    EXPECT_EQ(document.GetOrAddElement(u"new"), added);
}

// SetContents and GetContents do not pick the same child. The setter changes a text child or
// appends one and leaves CDATA alone, while the getter takes whichever of the two kinds comes
// first. With a leading CDATA section, reading after setting therefore still gives the CDATA text.
TEST(XMLDocumentChildren, SetContents) {
    SXMLDocument element = Parsed("<e><![CDATA[c]]></e>");
    SXMLDocument* e = element.GetChildAt(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Utf8OrNull(e->GetContents()), "c");
    e->SetContents(u"t1");  // no text child yet: one is appended
    EXPECT_EQ(Dump(*e), "e(C'c','t1')");
    // The text appended by the first call is changed in place, so the number of children stays at
    // two.
    e->SetContents(u"t2");
    EXPECT_EQ(Dump(*e), "e(C'c','t2')");
    EXPECT_EQ(Utf8OrNull(e->GetContents()), "c");  // the first text or CDATA child
    SXMLDocument empty;
    EXPECT_EQ(empty.GetContents(), nullptr);
}

// ---- path lookup ----

TEST(XMLDocumentPath, Lookups) {
    // Const, so the lookups must work without adding elements to the tree, unlike GetOrAddElement.
    const SXMLDocument document = Parsed(
        "<config version=\"2\">"
        "<window width=\"640\" t=\"attribute\"><title>Game</title><note><![CDATA[raw]]></note>"
        "<multi>a<b/></multi><empty/><t>element</t><deep><x>1</x></deep></window>"
        "<window width=\"800\"/></config>");
    struct Row {
        const char16_t* path;
        const char* value;
    };
    // Each part before the last has to name a child element; the last may be an attribute or a
    // child element. An element gives a value here when its text or CDATA is its only child: multi
    // has a text and an element, so it gives null, as does the childless empty. An empty part is
    // not skipped, so the doubled backslash fails, and names are compared with their case.
    const Row rows[] = {
        {u"config\\version", "2"},
        {u"config\\window\\width", "640"},  // the first window
        {u"config\\window\\title", "Game"},
        {u"config\\window\\note", "raw"},
        {u"config\\window\\t", "attribute"},  // an attribute before a child element
        {u"config\\window\\deep\\x", "1"},
        {u"config\\window\\multi", "<null>"},
        {u"config\\window\\empty", "<null>"},
        {u"config\\window", "<null>"},
        {u"config\\missing\\x", "<null>"},
        {u"config\\window\\title\\x", "<null>"},
        {u"", "<null>"},
        {u"config\\\\version", "<null>"},
        {u"Config\\version", "<null>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Utf8(std::u16string(row.path)));
        // Utf8OrNull renders a null pointer as a marker text, which lets the rows expect null and
        // strings in the same column.
        EXPECT_EQ(Utf8OrNull(document.GetPathValue(row.path)), row.value);
    }
    EXPECT_EQ(document.GetPathValue(nullptr), nullptr);
    SString out;
    EXPECT_EQ(Utf8(document.GetPathString(out, u"config\\window\\title", u"d")), "Game");
    // The default is used when the path leads nowhere, and it replaces the "Game" left in out by
    // the call before.
    EXPECT_EQ(Utf8(document.GetPathString(out, u"config\\nothing", u"d")), "d");
}

// ---- copies, the attached object, class information ----

class Probe : public SObject {
public:
    explicit Probe(int* deletions) : deletions(deletions) {}
    // Counts through a pointer to an int in the test, because the object itself is gone when the
    // count is read. That int has to outlive the probe.
    ~Probe() override { ++*deletions; }
    int* deletions;
};

TEST(XMLDocumentNode, CopyIsDeepAndLeavesTheAttachedObject) {
    int deletions = 0;
    // Both nodes are on the heap so that the test chooses when each is deleted and can read the
    // count in between.
    SXMLDocument* original = new SXMLDocument;
    RecordingSink sink;
    ASSERT_EQ(ReadBytes(*original, "<a k=\"v\"><b>t</b><!--c--></a>", &sink), 0);
    original->SetAttachedObject(new Probe(&deletions));
    SXMLDocument* copy = new SXMLDocument(*original);
    // A node deletes its attached object, so a copy sharing the pointer would lead to a second
    // deletion.
    EXPECT_EQ(copy->GetAttachedObject(), nullptr);
    EXPECT_EQ(Dump(*copy), Dump(*original));
    // Changes an attribute and a text one level further down in the copy; the original's dump
    // would show it if either level were shared.
    copy->GetChildAt(0)->SetAttribute(u"k", u"changed");
    copy->GetChildAt(0)->GetChildAt(0)->SetContents(u"changed");
    EXPECT_EQ(Dump(*original), "a{k=v}(b('t'),!'c')");
    delete copy;
    EXPECT_EQ(deletions, 0);
    delete original;
    EXPECT_EQ(deletions, 1);
}

TEST(XMLDocumentNode, RemoveContentsDropsEverything) {
    int deletions = 0;
    SXMLDocument node = Parsed("<a k=\"v\">t</a>");
    SXMLDocument* a = node.GetChildAt(0);
    a->SetAttachedObject(new Probe(&deletions));
    // Setting has to notice that the pointer is the same. If it deleted the old object first, the
    // node would be left with a dangling pointer.
    a->SetAttachedObject(a->GetAttachedObject());  // the same object is kept
    EXPECT_EQ(deletions, 0);
    // A different object replaces the first probe, which is deleted at once: the count goes from 0
    // to 1.
    a->SetAttachedObject(new Probe(&deletions));
    EXPECT_EQ(deletions, 1);
    // Deletes the second probe, and with it go kind, tag, attributes and children. The node itself
    // remains in its parent, so the pointer a can still be used.
    a->RemoveContents();
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(a->GetKind(), SXMLDocument::typeDocument);
    EXPECT_EQ(a->GetAttachedObject(), nullptr);
    EXPECT_EQ(Dump(*a), "");
    EXPECT_TRUE(a->GetTag().IsEmpty());
}

TEST(XMLDocumentNode, ClassInformation) {
    SXMLDocument node;
    NBXObject* root = &node;
    // Points to a base subobject, whose virtual calls must still reach SXMLDocument's overrides.
    SParserErrorTracer* tracer = &node;
    EXPECT_STREQ(node.GetClassName(), "SSystem::SXMLDocument");
    EXPECT_EQ(node.GetClassInfo()->base, &SObject::classInfo);
    EXPECT_EQ(node.GetClassInfo()->secondBase, nullptr);
    // The error-sink table answers with the same class.
    EXPECT_STREQ(tracer->GetClassName(), "SSystem::SXMLDocument");
    EXPECT_STREQ(tracer->GetParserName(), "xml parser");

    EXPECT_TRUE(node.IsKindOf(&SXMLDocument::classInfo));
    EXPECT_TRUE(node.IsKindOf(&SObject::classInfo));
    EXPECT_TRUE(node.IsKindOf(&NBXObject::classInfo));
    // The class information has SObject as its base and no second base, so following those links
    // does not lead to the interface; the class has to answer for it separately. The tracer is
    // refused although a node converts to one in C++.
    EXPECT_TRUE(node.IsKindOf(&SParserErrorInterface::classInfo));
    EXPECT_FALSE(node.IsKindOf(&SParserErrorTracer::classInfo));

    EXPECT_EQ(SSystem::DynamicCast<SXMLDocument>(root), &node);
    EXPECT_EQ(SSystem::DynamicCast<SObject>(root), static_cast<SObject*>(&node));
    // The interface part may lie at another address than the node, so the expected value is made
    // with static_cast, which applies the offset.
    EXPECT_EQ(node.DynamicCast(&SParserErrorInterface::classInfo),
              static_cast<SParserErrorInterface*>(&node));
    // The interface is found by its name, as the tracer does.
    const NBXClassInfo sameName = {"SSystem::SParserErrorInterface", nullptr, nullptr};
    // sameName is a separate object, so comparing addresses of class information would not find
    // the interface here.
    EXPECT_EQ(node.DynamicCast(&sameName), static_cast<SParserErrorInterface*>(&node));
    EXPECT_EQ(node.DynamicCast(&SParserErrorTracer::classInfo), nullptr);
    EXPECT_EQ(node.DynamicCast(nullptr), nullptr);
}

}  // namespace
