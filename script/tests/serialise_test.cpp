// Script values in bytes and XML: exact bytes, round trips of every kind,
// the classes restoring may build, and hostile input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/parse/string_parser.h"
#include "runtime/xml/xml_document.h"
#include "script/builtins/array.h"
#include "script/builtins/number.h"
#include "script/class/class.h"
#include "script/class/dynamic_object.h"
#include "script/core/byte_stream.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using Pellion::PLObject;
using Pellion::PLObjectHolder;
using script_test::ScriptMachine;
using script_test::Utf16;
using script_test::Utf8;

using Bytes = std::vector<u8>;

// The value an expression gives, variables followed to their target.
PLObject* Value(ScriptMachine& machine, const std::string& expression) {
    Pellion::PLContext* ctx = machine.Context();
    PLObject* value = ctx->Eval(SSystem::SString(Utf16(expression).c_str()), nullptr, nullptr);
    EXPECT_FALSE(ctx->HasPendingException()) << expression;
    // Cleared even after the failed expectation, so that later checks in the same test see their
    // own exceptions and not this one.
    ctx->ClearException();
    PLObject* target = value ? value->Dereference() : nullptr;
    // The target gets its own reference before the variable is released, since the variable may
    // hold the last one. The caller owns the result and normally hands it to a PLObjectHolder.
    PLObject::AddRef(target);
    ctx->ReleaseObject(value);
    return target;
}

// The bytes written so far are returned even when writing fails, so a test that cares about
// failure must pass error.
Bytes Serialise(ScriptMachine& machine, PLObject* value, NBXError* error = nullptr) {
    Pellion::PLByteWriter writer;
    const NBXError result = PLObject::WriteToStream(value, machine.Context(), &writer);
    if (error)
        *error = result;
    return writer.GetBytes();
}

// Null means either a stored null or a record that was refused; the tests tell the two apart by
// what they put in.
PLObject* Restore(ScriptMachine& machine, const Bytes& bytes) {
    Pellion::PLByteReader reader(bytes.data(), static_cast<u32>(bytes.size()));
    return PLObject::ReadFromStream(machine.Context(), &reader);
}

std::string XmlText(ScriptMachine& machine, PLObject* value) {
    SSystem::SXMLDocument* element = PLObject::WriteToXML(value, machine.Context());
    // The XML writer has no error code, so a missing element is how a refusal shows. Otherwise the
    // element belongs to the caller and is deleted below.
    if (!element)
        return "<none>";
    SSystem::SString text;
    (void)element->ToString(text);
    delete element;
    return Utf8(text);
}

PLObject* RestoreXml(ScriptMachine& machine, const std::string& xml) {
    SSystem::SXMLDocument document;
    SSystem::SStringParser parser(SSystem::SString(Utf16(xml).c_str()));
    SSystem::STagSortArray<SSystem::SString> entities;
    // A parse failure is recorded here on its own, which keeps bad test XML distinct from
    // well-formed XML that the reader turns into null.
    EXPECT_EQ(document.ReadNode(parser, entities, &document), 0) << xml;
    return PLObject::ReadFromXML(machine.Context(), &document);
}

std::string Text(PLObject* value) {
    SSystem::SString text(u"null");
    if (value && !value->ToString(text))
        text = u"<no text>";
    return Utf8(text);
}

// A little writer of records for the hostile cases.
struct Record {
    // Holds the content without a length. The writing methods return the record itself, so a
    // layout can be written as one chain in byte order.
    Bytes bytes;
    Record& U8(u8 v) {
        bytes.push_back(v);
        return *this;
    }
    // Low byte first: 0x0102 becomes 2, 1, 0, 0.
    Record& U32(u32 v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<u8>(v >> (8 * i)));
        return *this;
    }
    // The count is in UTF-16 units, not bytes, and each unit follows low byte first. "a" becomes
    // 1, 0, 0, 0, 0x61, 0.
    Record& Text(const std::u16string& text) {
        U32(static_cast<u32>(text.size()));
        for (char16_t c : text)
            U8(static_cast<u8>(c)).U8(static_cast<u8>(c >> 8));
        return *this;
    }
    Record& Append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
    // This record with its length frame in front.
    Bytes Framed() const {
        // The length does not count its own four bytes: a record of one byte 14 becomes 1, 0, 0,
        // 0, 14. Building a copy leaves this record unframed, and the result can be appended to a
        // parent.
        Record framed;
        framed.U32(static_cast<u32>(bytes.size())).Append(bytes);
        return framed.bytes;
    }
};

TEST(ScriptSerialise, ExactBytes) {
    ScriptMachine machine;
    // Even null is a full record, one byte long with the tag 0xFF, so a reader can step over it
    // like the others.
    EXPECT_EQ(Serialise(machine, nullptr), (Bytes{1, 0, 0, 0, 0xFF}));
    PLObjectHolder ab(Value(machine, "\"ab\""), machine.Context());
    // Length 9 is the tag, four bytes of count and two units of two bytes each.
    EXPECT_EQ(Serialise(machine, ab.Get()), (Bytes{9, 0, 0, 0, 3, 2, 0, 0, 0, 0x61, 0, 0x62, 0}));
    PLObjectHolder five(Value(machine, "5"), machine.Context());
    // Length 13 is the tag, eight bytes of value and four bytes of integer type.
    EXPECT_EQ(Serialise(machine, five.Get()),
              (Bytes{13, 0, 0, 0, 1, 5, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
    PLObjectHolder yes(Value(machine, "true"), machine.Context());
    EXPECT_EQ(Serialise(machine, yes.Get()), (Bytes{6, 0, 0, 0, 2, 1, 1, 0, 0, 0}));
}

TEST(ScriptSerialise, NullThenNextRecord) {
    ScriptMachine machine;
    Bytes two = Serialise(machine, nullptr);
    PLObjectHolder ab(Value(machine, "\"ab\""), machine.Context());
    const Bytes second = Serialise(machine, ab.Get());
    two.insert(two.end(), second.begin(), second.end());
    Pellion::PLByteReader reader(two.data(), static_cast<u32>(two.size()));
    // Null must still consume its five bytes. If the reader stopped short or went too far, the
    // next read would not start at the string's frame and "ab" would not come back.
    EXPECT_EQ(PLObject::ReadFromStream(machine.Context(), &reader), nullptr);
    PLObjectHolder next(PLObject::ReadFromStream(machine.Context(), &reader), machine.Context());
    EXPECT_EQ(Text(next.Get()), "ab");
}

TEST(ScriptSerialise, DynamicObjectMembersAreVariables) {
    ScriptMachine machine;
    ASSERT_TRUE(machine.Run("var m = new HashMap(); m.a = 1;").parsed);
    PLObjectHolder map(Value(machine, "m"), machine.Context());
    const Bytes bytes = Serialise(machine, map.Get());
    // frame, tag 13, one member "a", its value a variable (tag 6) holding
    // the integer as a nested record.
    const Bytes expected =
        Record()
            .U8(13)
            .U32(1)
            .U32(1)
            .U8('a')
            .U8(0)
            .Append(Record().U8(6).Append(Record().U8(1).U32(1).U32(0).U32(7).Framed()).Framed())
            .Framed();
    // The frames add up from the inside: the integer's content is 13 bytes, 17 framed; the
    // variable's is 18, 22 framed; the map's is 1 + 4 + 4 + 2 + 22 = 33, so the whole is 37 bytes.
    EXPECT_EQ(bytes, expected);
    PLObjectHolder back(Restore(machine, bytes), machine.Context());
    ASSERT_TRUE(back);
    PLObjectHolder member(back->FindMember(machine.Context(), u"a"), machine.Context());
    ASSERT_TRUE(member);
    // The member must come back as a variable and not as the bare integer, which is why its text
    // is read through Dereference.
    EXPECT_EQ(member->GetTypeCode(), Pellion::kTypePointer);
    EXPECT_EQ(Text(member->Dereference()), "1");
}

// Every value kind survives both forms: the restored value writes the
// same bytes and the same XML, and reads as the same text.
TEST(ScriptSerialise, RoundTripsOfEveryKind) {
    ScriptMachine machine;
    // The class has to exist in the machine that restores p. Its x is changed from the default, so
    // a restore that merely built a new Point would show up in the bytes.
    ASSERT_TRUE(machine
                    .Run("class Point { int x = 3; var label = \"p\"; }\n"
                         "var p = new Point(); p.x = -7;\n"
                         "var m = new HashMap(); m.list = [1, 2.5, \"three\", null, [true]];\n"
                         "m.point = p; m.flag = false;\n"
                         "var ints = new int[2]; ints[0] = 9;\n")
                    .parsed);
    struct Case {
        const char* expression;
        bool xmlExact;  // the XML form writes reals in fixed point
    };
    // The values include both signs, the largest signed 64-bit integer, empty and nested arrays, a
    // typed array and a script object. Reals such as 1 / 3.0 skip the XML half, as fixed point
    // would lose digits; -1.25 survives it.
    const Case cases[] = {
        {"12", true},           {"-1.25", true}, {"1e300", false},
        {"1 / 3.0", false},     {"-5", true},    {"0x7FFFFFFFFFFFFFFF", true},
        {"true", true},         {"false", true}, {"\"\"", true},
        {"\"a\u3042b\"", true}, {"[]", true},    {"[1, [2, [3]]]", true},
        {"ints", true},         {"m", true},     {"p", true},
        {"new Object()", true},
    };
    for (const Case& c : cases) {
        PLObjectHolder value(Value(machine, c.expression), machine.Context());
        ASSERT_TRUE(value) << c.expression;
        NBXError error = 0;
        const Bytes bytes = Serialise(machine, value.Get(), &error);
        EXPECT_EQ(error, 0) << c.expression;
        PLObjectHolder back(Restore(machine, bytes), machine.Context());
        ASSERT_TRUE(back) << c.expression;
        EXPECT_EQ(Serialise(machine, back.Get()), bytes) << c.expression;
        // Equal bytes alone would miss something the writer drops, since it would drop it both
        // times. Comparing with the original's text catches losses that the text shows.
        EXPECT_EQ(Text(back.Get()), Text(value.Get())) << c.expression;
        if (!c.xmlExact)
            continue;
        const std::string xml = XmlText(machine, value.Get());
        PLObjectHolder fromXml(RestoreXml(machine, xml), machine.Context());
        ASSERT_TRUE(fromXml) << c.expression << " " << xml;
        EXPECT_EQ(XmlText(machine, fromXml.Get()), xml) << c.expression;
        EXPECT_EQ(Text(fromXml.Get()), Text(value.Get())) << c.expression << " " << xml;
    }
}

// An exception comes back from bytes as an exception of its class; its XML
// element is named after its type name, "Exception".
TEST(ScriptSerialise, ExceptionKeepsItsClass) {
    ScriptMachine machine;
    PLObjectHolder value(Value(machine, "new IOException(\"bad\")"), machine.Context());
    ASSERT_TRUE(value);
    PLObjectHolder back(Restore(machine, Serialise(machine, value.Get())), machine.Context());
    ASSERT_TRUE(back);
    EXPECT_EQ(Utf8(back->GetClass()->GetName()), "IOException");
    // The XML element carries the type name and not the class name, so IOException comes back as
    // plain Exception on this path.
    PLObjectHolder fromXml(RestoreXml(machine, XmlText(machine, value.Get())), machine.Context());
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(Utf8(fromXml->GetClass()->GetName()), "Exception");
}

TEST(ScriptSerialise, ReferencesKeepTheirTargets) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    PLObjectHolder reference(ctx->NewReference(ctx->NewString(u"t")), ctx);
    const Bytes bytes = Serialise(machine, reference.Get());
    // The first four bytes are the frame length, so index 4 is the tag.
    EXPECT_EQ(bytes[4], 5);
    PLObjectHolder back(Restore(machine, bytes), ctx);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetTypeCode(), Pellion::kTypeReference);
    EXPECT_EQ(Text(back->Dereference()), "t");
    const std::string xml = XmlText(machine, reference.Get());
    EXPECT_NE(xml.find("<Reference>"), std::string::npos) << xml;
    PLObjectHolder fromXml(RestoreXml(machine, xml), ctx);
    ASSERT_TRUE(fromXml);
    EXPECT_EQ(fromXml->GetTypeCode(), Pellion::kTypeReference);
}

TEST(ScriptSerialise, XmlForms) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    struct Case {
        const char* xml;
        const char* text;  // the restored value's text, "null" for none
    };
    // Attributes differ in how they are read: int64 is hexadecimal, so sixteen F digits are -1 in
    // two's complement, while int32 is decimal. Missing content gives 0 or empty text, and an
    // unknown element gives null without raising.
    const Case cases[] = {
        {"<Integer/>", "0"},
        {"<Integer int64=\"FFFFFFFFFFFFFFFF\" type=\"7\"/>", "-1"},
        {"<Number type=\"int32\" int32=\"12\"/>", "12"},
        {"<Number type=\"double\" double=\"2.5\"/>", "2.5"},
        {"<Boolean boolean=\"true\"/>", "true"},
        {"<Boolean boolean=\"yes\"/>", "false"},
        {"<String>a&amp;b</String>", "a&b"},
        {"<String/>", ""},
        {"<null/>", "null"},
        {"<Nothing/>", "null"},
        // The length attribute is not believed: the children decide.
        {"<Array limit=\"10\"><elements length=\"4000000000\"><Integer int64=\"1\" "
         "type=\"7\"/></elements></Array>",
         "[1]"},
    };
    for (const Case& c : cases) {
        PLObjectHolder value(RestoreXml(machine, c.xml), ctx);
        EXPECT_EQ(Text(value.Get()), c.text) << c.xml;
    }
    PLObjectHolder plain(RestoreXml(machine, "<Integer/>"), ctx);
    ASSERT_TRUE(plain);
    // With no type attribute the type is 0, not the 7 that the integer literal 5 is written with
    // in ExactBytes. The cast relies on the element having produced an integer.
    EXPECT_EQ(static_cast<Pellion::PLInteger*>(plain.Get())->GetIntegerType(), 0u);
    EXPECT_FALSE(ctx->HasPendingException());
}

TEST(ScriptSerialise, XmlMemberNamedTwiceKeepsTheLaterValue) {
    ScriptMachine machine;
    PLObjectHolder map(
        RestoreXml(machine,
                   "<HashMap count=\"2\"><member id=\"b\"><Integer int64=\"1\" type=\"7\"/>"
                   "</member><member id=\"a\"/><member id=\"b\"><Integer "
                   "int64=\"2\" type=\"7\"/></member></HashMap>"),
        machine.Context());
    ASSERT_TRUE(map);
    // Three member elements but two names. The member "a" has no value and still counts.
    ASSERT_EQ(map->GetElementCount(), 2u);
    SSystem::SString first, second;
    ASSERT_TRUE(map->GetElementName(0, first));
    ASSERT_TRUE(map->GetElementName(1, second));
    // Index order is by name and not by arrival: "b" came first in the XML, yet "a" is element 0.
    EXPECT_EQ(Utf8(first) + Utf8(second), "ab");
    PLObjectHolder b(map->FindMember(machine.Context(), u"b"), machine.Context());
    EXPECT_EQ(Text(b.Get() ? b->Dereference() : nullptr), "2");
}

TEST(ScriptSerialise, NestedClassReadsBackNull) {
    ScriptMachine machine;
    ASSERT_TRUE(
        machine.Run("class Outer { class Inner { int v = 1; } }\nvar n = new Outer.Inner();")
            .parsed);
    PLObjectHolder nested(Value(machine, "n"), machine.Context());
    ASSERT_TRUE(nested);
    // The assert above matters, because a null value would also read back as null and the test
    // would then pass without a nested object.
    EXPECT_EQ(Restore(machine, Serialise(machine, nested.Get())), nullptr);
    EXPECT_EQ(RestoreXml(machine, XmlText(machine, nested.Get())), nullptr);
}

TEST(ScriptSerialise, SelfContainingValueIsRefused) {
    ScriptMachine machine;
    // The two cycles take different routes: the array holds itself as an element, the map through
    // a member variable.
    ASSERT_TRUE(machine.Run("var a = []; a.add(a); var h = new HashMap(); h.me = h;").parsed);
    for (const char* name : {"a", "h"}) {
        PLObjectHolder value(Value(machine, name), machine.Context());
        // Starts at 0 so that a nonzero value can only have come from the writer.
        NBXError error = 0;
        (void)Serialise(machine, value.Get(), &error);
        EXPECT_NE(error, 0) << name;
        EXPECT_EQ(XmlText(machine, value.Get()), "<none>") << name;
    }
    // Break the cycles so the values are freed.
    (void)machine.Run("a.clear(); h.me = null;");
}

TEST(ScriptSerialise, OnlyValueAndScriptClassesAreBuilt) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    // An engine class outside the value set, and a script class built on it.
    auto* engineClass = new Pellion::PLClass(ctx->GetCachedClass(Pellion::kCacheClass), u"Thread");
    // Registered and initialised before the script runs, because Worker extends Thread and needs
    // to find it.
    machine.Machine().RegisterClass(engineClass);
    machine.Machine().InitializeRegisteredClasses();
    ASSERT_TRUE(machine
                    .Run("class Mine { int v = 2; }\nclass Worker extends Thread { }\n"
                         "class Failure extends Exception { }")
                    .parsed);
    // Each content fits the layout its class reads, so a null result points to the class being
    // refused and not to malformed bytes. The empty member table and the empty string are the same
    // four zero bytes, read as a count of members or of characters.
    const Bytes members = Record().U32(0).bytes;  // an empty member table
    const Bytes integer = Record().U32(5).U32(0).U32(7).bytes;
    const Bytes text = Record().U32(0).bytes;
    struct Case {
        const char16_t* name;
        bool built;
        const Bytes* content;
    };
    // The base class decides for script classes: Worker is refused because it extends Thread,
    // while Failure is built because it extends Exception. Mine names no base and is built.
    const Case cases[] = {
        {u"Thread", false, &members},   {u"File", false, &members},
        {u"Worker", false, &members},   {u"Class", false, &members},
        {u"Function", false, &members}, {u"var", false, &members},
        {u"Mine", true, &members},      {u"Object", true, &members},
        {u"Integer", true, &integer},   {u"String", true, &text},
        {u"Failure", true, &members},   {u"IOException", true, &members},
    };
    for (const Case& c : cases) {
        const std::string name = Utf8(c.name, std::u16string(c.name).size());
        // Tag 14 is followed by the class name and then the content, so the name alone picks what
        // would be built. The XML below does the same with the element name.
        const Bytes bytes = Record().U8(14).Text(c.name).Append(*c.content).Framed();
        PLObjectHolder value(Restore(machine, bytes), ctx);
        EXPECT_EQ(value.Get() != nullptr, c.built) << name;
        PLObjectHolder fromXml(RestoreXml(machine, "<" + name + "/>"), ctx);
        EXPECT_EQ(fromXml.Get() != nullptr, c.built) << name;
    }
    // The test makes no claim about whether a refusal raises, so whatever is pending is dropped.
    ctx->ClearException();
}

TEST(ScriptSerialise, HostileBytes) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    // 10 000 nested arrays of one element each, written front to back: each
    // level is its frame length, tag 4, no class name, limit 10, count 1.
    constexpr u32 kLevels = 10000;
    // A level adds 4 + 1 + 4 + 4 + 4 = 17 bytes. The innermost frame covers 13 of its own bytes
    // and the 5-byte null record, 18 = 1 * 17 + 1; the next covers 35 = 2 * 17 + 1. The lengths
    // are all consistent, so depth is what gets refused.
    Record nested;
    for (u32 level = kLevels; level > 0; --level)
        nested.U32(level * 17 + 1).U8(4).U32(0).U32(10).U32(1);
    nested.Append(Serialise(machine, nullptr));
    EXPECT_EQ(Restore(machine, nested.bytes), nullptr);

    // A count of 0xFFFFFFFF with ten bytes behind it allocates nothing and
    // gives null.
    EXPECT_EQ(Restore(machine, Record().U8(13).U32(0xFFFFFFFF).U32(0).U32(0).U8(0).Framed()),
              nullptr);
    // The array form of the same check: after the empty class name, limit and count are both at
    // their maximum with a single byte left for elements.
    EXPECT_EQ(
        Restore(machine, Record().U8(4).U32(0).U32(0xFFFFFFFF).U32(0xFFFFFFFF).U8(0).Framed()),
        nullptr);

    // A child frame longer than its parent: the reference stays empty and
    // the parent's frame still ends where it says.
    Bytes inner = Record().U8(5).U32(100).U8(3).Framed();
    // The parent is ten bytes: its length 6, the tag, a child length of 100 and one byte. The null
    // record after it gives an overrunning reader something to run into.
    Bytes two = inner;
    const Bytes next = Serialise(machine, nullptr);
    two.insert(two.end(), next.begin(), next.end());
    Pellion::PLByteReader reader(two.data(), static_cast<u32>(two.size()));
    PLObjectHolder reference(PLObject::ReadFromStream(ctx, &reader), ctx);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->Dereference(), nullptr);
    // The position must be 10, the end of the parent's frame, whatever the child claimed.
    EXPECT_EQ(reader.GetPosition(), inner.size());

    // A string count past the bytes, a truncated frame, no bytes at all.
    EXPECT_EQ(Restore(machine, Record().U8(3).U32(0x7FFFFFFF).Framed()), nullptr);
    // Three bytes cannot even hold the four-byte frame length.
    EXPECT_EQ(Restore(machine, Bytes{9, 0, 0}), nullptr);
    EXPECT_EQ(Restore(machine, Bytes{}), nullptr);
    // Bad bytes are reported by the null result alone; none of the reads above leaves an exception
    // pending.
    EXPECT_FALSE(ctx->HasPendingException());
}

TEST(ScriptSerialise, HostileXml) {
    ScriptMachine machine;
    std::string deep;
    for (int i = 0; i < 200; ++i)
        deep += "<Reference>";
    deep += "<Integer/>";
    for (int i = 0; i < 200; ++i)
        deep += "</Reference>";
    // The tags balance, so the document itself parses, which RestoreXml checks. The null therefore
    // comes from turning 200 nested references into values, and the whole value is given up, not
    // just its inner part.
    EXPECT_EQ(RestoreXml(machine, deep), nullptr);
}

}  // namespace
