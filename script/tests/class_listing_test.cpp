// Class source listings: header, static and instance members, methods and
// nested classes, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "script/class/class.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;
using script_test::Utf16;
using script_test::Utf8;

// Gives null when the context knows no class of that name; callers check before using the result.
Pellion::PLClass* ClassNamed(ScriptMachine& machine, const char16_t* name) {
    return machine.Context()->FindClass(name);
}

std::string Listing(ScriptMachine& machine, const char16_t* name) {
    Pellion::PLClass* cls = ClassNamed(machine, name);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the null case leaves by hand.
    EXPECT_NE(cls, nullptr);
    if (!cls)
        return "";
    // Starts with text in it to show that WriteSource replaces the content: the header test
    // expects the listing to begin at position 0.
    SSystem::SString out(u"left over");
    cls->WriteSource(machine.Context(), out);
    return Utf8(out);
}

TEST(ScriptClassListing, HeaderAndEmptyBody) {
    ScriptMachine machine;
    ASSERT_TRUE(machine.Run("class Point extends Object { }").parsed);
    const std::string listing = Listing(machine, u"Point");
    const std::string head = "class Point\textends Object\r\n{\r\n";
    EXPECT_EQ(listing.substr(0, head.size()), head);
    // The tail is exactly 7 characters, counting each of the two line breaks as two, so the
    // listing must be at least that long.
    EXPECT_EQ(listing.substr(listing.size() - 7), " ;\r\n\r\n}");  // the inherited methods
    // An empty parameter list leaves both inner spaces, hence the two between the parentheses.
    EXPECT_NE(listing.find("\tpublic const String toString(  ) ;\r\n"), std::string::npos);
}

TEST(ScriptClassListing, StaticIntegerConstant) {
    ScriptMachine machine;
    ASSERT_TRUE(machine.Run("class Limits { }").parsed);
    Pellion::PLClass* cls = ClassNamed(machine, u"Limits");
    ASSERT_NE(cls, nullptr);
    // A false result means success. Only 1024 (0x400) is passed as flags, yet the listing below
    // shows "static" beside "const".
    ASSERT_FALSE(cls->DefineIntegerMember(machine.Context(), u"max", 5, 1024));
    // The search text starts at the opening brace, so the constant must be the first line of the
    // body.
    EXPECT_NE(
        Listing(machine, u"Limits").find("\r\n{\r\n\tpublic static const Integer max = 5 ;\r\n"),
        std::string::npos)
        << Listing(machine, u"Limits");
}

TEST(ScriptClassListing, MembersMethodsAndNestedClasses) {
    ScriptMachine machine;
    ASSERT_TRUE(machine
                    .Run("class Shape {\n"
                         "  String label = \"a\\tb\";\n"
                         "  Shape next;\n"
                         "  int[] list = new int[2];\n"
                         "  protected function move(int dx) { }\n"
                         "  protected function move(int dx, int dy) { }\n"
                         "  synchronized int count() { return 1; }\n"
                         "  class Inner { static var depth = 2; }\n"
                         "}")
                    .parsed);
    const std::string listing = Listing(machine, u"Shape");
    // Each entry is searched for on its own, so the order between entries is not checked; only
    // lines joined in one entry must follow each other.
    const char* lines[] = {
        // A typed variable: a string target escaped, an array without "()",
        // no target.
        "\r\n\tpublic String label = \"a\\tb\" ;\r\n",
        "\r\n\tpublic int[] list = new int[] ;\r\n",
        "\r\n\tpublic Shape next = null ;\r\n",
        // Overloads one a line; the return class of an untyped function.
        "\r\n\tpublic var move( int dx ) ;\r\n\tpublic var move( int dx, int dy ) ;\r\n",
        "synchronized int count(  ) ;\r\n",
        // The nested class one tab deeper, its closing line indented too.
        "{\r\n\tclass Inner\textends Object\r\n\t{\r\n\t\tpublic static Integer depth = 2 ;\r\n",
        "\t\tpublic void wait( long timeout ) ;\r\n\t\r\n\t} ;\r\n",
    };
    for (const char* line : lines)
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

TEST(ScriptClassListing, ModifierWordsAndIndentation) {
    struct Case {
        u32 flags;
        const char* text;
    };
    // The two low bits choose the access word, and 3 falls back to "public". The higher bits add
    // words in a fixed order: 0x1F02 is 2 plus five bits and gives "private" plus five words,
    // 0x1400 is 0x1000 plus 0x400 and gives two.
    const Case cases[] = {
        {0, "public"},
        {1, "protected"},
        {2, "private"},
        {3, "public"},
        {0x1F02, "private static abstract const native synchronized"},
        {0x1400, "public const synchronized"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8(Pellion::PLClass::ModifierText(c.flags)), c.text) << c.flags;

    SSystem::SString out(u"x");
    // Appends after the existing "x", with a tab at the start and after every line feed, even the
    // last. This is why the blank line in the nested class listing above holds a tab.
    Pellion::PLClass::AppendIndented(out, SSystem::SString(u"a\r\nb\n"));
    EXPECT_EQ(Utf8(out), "x\ta\r\n\tb\n\t");
}

}  // namespace
