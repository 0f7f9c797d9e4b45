// The members of String, through script expressions.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

struct StringMembersCase {
    // Unescaped twice, first by C++ and then by the script: four backslashes here are two in the
    // script's source and one in its string.
    const char* expression;
    const char* result;  // the value's text, or "!" and the exception's message
};

const StringMembersCase kStringMembersCases[] = {
    {"\"abcabc\".indexOf(\"c\")", "2"},
    {"\"abcabc\".indexOf(\"c\", 3)", "5"},
    {"\"abcabc\".indexOf(\"c\", 6)", "-1"},
    {"\"abcabc\".indexOf(\"c\", -1)", "-1"},
    {"\"\".indexOf(\"a\")", "-1"},
    {"\"abc\".indexOf(\"\", 1)", "1"},
    {"\"abc\".length()", "3"},
    {"\"abc\".charAt(1)", "b"},
    {"\"abc\".charAt(3)", "!指標が範囲を超えています"},
    {"\"abc\".charAt(-1)", "!指標が範囲を超えています"},
    {"\"abc\".charCodeAt(0)", "97"},
    {"\"abc\".compareTo(\"abcd\")", "-1"},
    {"\"abd\".compareTo(\"abc\")", "1"},
    {"\"b\".compareTo(\"aa\")", "-1"},
    {"\"A\".compareToIgnoreCase(\"a\")", "0"},
    {"\"abc\".substring(1)", "bc"},
    {"\"abc\".substring(1, 2)", "b"},
    {"\"abc\".substring(5, 1)", ""},
    {"\"abc\".substring(2, 1)", "!指標が範囲外です"},
    {"\"abc\".substring(-3, 99)", "abc"},
    {"\"aaa\".replace(\"aa\", \"b\")", "ba"},
    {"\"a.b.c\".replace(\".\", \"--\")", "a--b--c"},
    {"\"abc\".replace(\"\", \"x\")", "abc"},
    {"\"  a b \\t\".trim()", "a b"},
    {"\"  \\t \".trim()", ""},
    {"\"x.y\u00e9\".toUpperCase()", "X.Y\u00e9"},
    {"\"X.Y\u00c9\".toLowerCase()", "x.y\u00c9"},
    {"\"abc\".toCharArray()", "[97,98,99]"},
    {"String.format(\"%d-%s\", 5)", "5-(null)"},
    {"String.format(\"100%%\")", "100%"},
    {"String.format(\"%05d\", 42)", "00042"},
    {"String.format(\"%5d\", 42)", "   42"},
    {"\"C:\\\\dir\\\\file.txt\".getFileNamePart()", "file.txt"},
    {"\"C:\\\\dir\\\\file.txt\".getFileExtensionPart()", "txt"},
    {"\"C:\\\\dir\\\\file.txt\".getFileDirectoryPart()", "C:\\dir\\"},
    {"\"C:\\\\dir\\\\file.txt\".getFileTitlePart()", "file"},
    {"\"C:\\\\dir\\\\file.txt\".getFileDrivePart()", "C:"},
    {"\"dir/file\".getFileNamePart()", "file"},
    {"\"a;b;c\".getFileNamePart(';')", "c"},
    {"\"noext\".getFileExtensionPart()", ""},
    {"String.getEncodingType(\"UTF-8\")", "1"},
    {"String.getEncodingType(\"utf8\")", "-1"},
    {"String.getEncodingName(4)", "utf-16"},
    {"String.getEncodingName(-1)", ""},
    {"String.getEncodingName(99)", ""},
    {"String.encodingUTF16", "4"},
    {"String.encodingUnknown", "-1"},
    {"\"a\\n\".encodeCLangString()", "a\\n"},
    {"\"\\\\x41\".decodeCLangString()", "A"},
    {"new String(\"xy\")", "xy"},
    {"new String(\"abcd\".toCharArray(), 1, 2)", "bc"},
    {"new String(\"abcd\".toCharArray(), 3, 2)", "!指標が範囲を超えています"},
    // Byte buffers.
    {"String.analyzeEncoding(\"FFFE6100\".decodeHex())", "4"},
    {"String.analyzeEncoding(null)", "-1"},
    {"String.encodeHex(\"6162006364\".decodeHex())", "6162"},
    {"String.encodeHex(\"6162006364\".decodeHex(), 3)", "616200"},
    {"String.encodeHex(\"6162006364\".decodeHex(), 6)", "!引数がバッファ長を超えています"},
    {"String.encodeHex(\"6162006364\".decodeHex() + 4)", "64"},
    {"String.encodeHex(null)", ""},
    {"\"6x\".decodeHex()[0]", "96"},
    {"String.encodeBase64(\"abc\".encodeTo(1))", "YWJj"},
    {"String.encodeBase64(\"abcd\".encodeTo(1), 1)", "YQ=="},
    {"String.decode(1, \"YWJj\".decodeBase64())", "abc"},
    {"String.decode(1, \"YW!j\".decodeBase64())", ""},
    {"String.decode(1, null)", ""},
    {"\"\u3042\".encodeTo(1).length()", "3"},
    {"\"\u3042\".encodeTo(0).length()", "2"},
    {"String.decode(4, \"\u3042b\".encodeTo(4))", "\u3042"},           // up to the first 0 byte
    {"String.encodeHex(\"\u3042b\".encodeTo(4), 6)", "FFFE42306200"},  // with its mark
    {"String.decode(4, \"\u3042b\".encodeTo(4), 6)", "\u3042b"},
    {"new String(new Uint16Pointer(\"61006200000063000000\".decodeHex()))", "ab"},
    {"new String(new Uint16Pointer(\"61006200000063000000\".decodeHex()), 4).length()", "4"},
    {"new String(new Uint16Pointer(\"610062006300\".decodeHex()), 9)", "abc"},
    {"new String(new Uint16Pointer(\"6100620063\".decodeHex()))", "ab"},
};

// One machine evaluates the whole table, so a row that throws must leave nothing behind that
// changes the next. The expression is printed on failure because the loop gives no other hint of
// the row.
TEST(ScriptStringMembers, Table) {
    ScriptMachine machine;
    for (const StringMembersCase& c : kStringMembersCases)
        EXPECT_EQ(machine.Eval(c.expression), c.result) << c.expression;
}

TEST(ScriptStringMembers, MappingFilterAndIdentity) {
    ScriptMachine machine;
    // Each statement leaves a global that is checked below. The filter's map holds a number under
    // b, so b stays as it is, and "ab" becomes "1b" because the key "a" is taken first. replace is
    // compared with ===, which asks for the same object and not just equal text. setString changes
    // the String object itself instead of giving t another one.
    const auto outcome = machine.Run(
        "var m = new HashMap(); m.a = \"1\"; m.b = 2; m.ab = \"X\";\n"
        "var filtered = \"a-b-ab\".mappingFilter(m);\n"
        "var s = \"abc\"; var same = s.replace(\"x\", \"y\") === s;\n"
        "var t = \"old\"; t.setString(\"new\");\n"
        "var caught = \"\"; try { \"abc\".charAt(9); } catch (IndexOutOfBoundsException e) { "
        "caught = \"index\"; }\n");
    ASSERT_TRUE(outcome.parsed);
    // Empty although charAt(9) threw: the script's own catch clause has to match the exception by
    // its class and consume it.
    EXPECT_EQ(outcome.exception, "");
    // Keys are found by bisection of the sorted table ("a" before "ab");
    // values that are not strings are left out.
    EXPECT_EQ(machine.Global("filtered"), "1-b-1b");
    // With nothing to replace, replace hands back the string it was called on.
    EXPECT_EQ(machine.Global("same"), "true");
    EXPECT_EQ(machine.Global("t"), "new");
    // Set only inside the catch clause; it would still be empty had charAt returned normally.
    EXPECT_EQ(machine.Global("caught"), "index");
}

}  // namespace
