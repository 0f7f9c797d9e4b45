// StringParser through scripts: the members' edge cases as a table, the
// value operations, and a parser whose attached string changes its text.
#include <gtest/gtest.h>

#include <string>

#include "script/builtins/string.h"
#include "script/builtins/text/string_parser_object.h"
#include "script/builtins/text/usage_matcher_object.h"
#include "script/core/context.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

struct StringParserClassCase {
    const char* script;  // sets the global r
    const char* result;  // r's text, or "!" and the uncaught exception's message
};

// Each row gets a fresh machine, so rows may reuse names such as p and r and can be reordered
// freely. The three kinds of outcome come back as one text, which lets the table compare them all
// alike.
std::string RunCase(const char* script) {
    // One group bit is enough for StringParser and, further down, UsageMatcher; the stream tests
    // turn on 0xFF.
    ScriptMachine machine(0x02);
    const auto outcome = machine.Run(script);
    if (!outcome.parsed)
        return "(parse error)";
    // Looked at before r, which a script that threw may never have set. An exception with an empty
    // message would pass for none.
    if (!outcome.exception.empty())
        return "!" + outcome.exception;
    return machine.Global("r");
}

// Results are often several values run together. seekIndex answers the new position, and both -1
// and 100 land on the end, 5. A CR LF pair is reported as one number, 13 * 65536 + 10 = 851978,
// and getLine keeps it in the line, so "ab" has length 4. getExpression stops at the first ")"
// that closes nothing and steps past it, to 14. Asked for three numbers, "1, 2" counts only one
// though it is read to its end. With a null array the numbers are passed over before the exception
// is thrown.
const StringParserClassCase kMembers[] = {
    // Tokens and their kinds.
    {"var p = new StringParser(\"abc def\"); var k = new int[1];"
     " var r = p.getToken(k) + \":\" + k[0] + \",\" + p.getToken(k) + \":\" + k[0] + \",\""
     " + p.getToken(k) + \":\" + k[0];",
     "abc:0,def:0,:-1"},
    {"var p = new StringParser(\"a+=(b)\"); var r = \"\"; var i;"
     " for (i = 0; i < 6; ++i) r += p.passToken() + \" \";",
     "0 1 2 0 2 -1 "},
    // Character classes (class functions).
    {"var r = \"\" + StringParser.isPunctuation('_') + StringParser.isPunctuation('?')"
     " + StringParser.isSpecialMark(',') + StringParser.isCharacterSpace(0x3000)"
     " + StringParser.isCharacterSpace(' ') + StringParser.isPunctuation(0x80);",
     "falsefalsetruefalsetruefalse"},
    // Position.
    {"var p = new StringParser(\"abcde\"); var r = \"\" + p.seekIndex(-1) + p.seekIndex(100)"
     " + p.isIndexOverflow() + p.seekIndex(2) + p.isIndexOverflow() + p.getIndex();",
     "55true2false2"},
    {"var p = new StringParser(\"x y\"); var r = \"\" + p.hasToComeString(\"x\") + p.getIndex()"
     " + p.hasToComeString(\"z\") + p.hasToComeString(\"y\") + p.isIndexOverflow();",
     "true1falsetruetrue"},
    {"var p = new StringParser(\"  ;a\"); var r = p.hasToComeChar(\",;\") + \"@\" + p.getIndex();",
     "59@3"},
    {"var p = new StringParser(\"ab\\r\\ncd\"); var c = new int[1]; var l = p.getLine(c);"
     " var r = l.length() + \":\" + c[0] + \":\" + p.getString();",
     "4:851978:cd"},
    {"var p = new StringParser(\"f(a, (b)) + 1) x\"); var c = new char[1];"
     " var r = p.getExpression(\")\", 0, c) + \"|\" + c[0] + \"|\" + p.getIndex();",
     "f(a, (b)) + 1|41|14"},
    // Numbers.
    {"var p = new StringParser(\"0x1F\");"
     " var r = p.isNextNumber(StringParser.ctrlCStyleNumber) == StringParser.numberStyleHex;",
     "true"},
    {"var r = \"\" + new StringParser(\"17h\").isNextNumber() + \",\""
     " + new StringParser(\"17h\").isNextNumber(StringParser.ctrlNoRadixPostfix) + \",\""
     " + new StringParser(\" 1.5\").isNextNumber() + \",\" + new "
     "StringParser(\"abc\").isNextNumber();",
     "16,0,512,-1"},
    {"var p = new StringParser(\"1Fh -12\"); var r = \"\" + p.nextInteger(16) + \",\""
     " + p.nextInteger();",
     "31,-12"},
    {"var r = new StringParser(\" -2.5e1\").nextRealNumber();", "-25."},
    // Lists of numbers.
    {"var a = new long[3]; var p = new StringParser(\"1, 2, 3\");"
     " var r = p.parseIntegerArray(a, 3, 0, \",\") + \":\" + a;",
     "3:[1,2,3]"},
    {"var a = new long[3]; var p = new StringParser(\"1, 2\");"
     " var r = p.parseIntegerArray(a, 3, 0, \",\") + \":\" + a[0] + \":\" + p.isIndexOverflow();",
     "1:1:true"},
    {"var p = new StringParser(\"1 2\"); var r = p.parseIntegerArray(null, 2);",
     "!StringParser.parseIntegerArray 関数の引数が null です"},
    {"var p = new StringParser(\"1 2\"); var r = \"\";"
     " try { p.parseIntegerArray(null, 2); } catch (NullPointerException e) {"
     " r = p.isIndexOverflow(); }",
     "true"},
    // A negative count reads nothing; a huge one reads what is there.
    {"var a = new long[2]; var p = new StringParser(\"7 8\");"
     " var r = p.parseIntegerArray(a, -1) + \":\" + p.getIndex();",
     "0:0"},
    {"var a = new long[2]; var p = new StringParser(\"7 8\");"
     " var r = p.parseIntegerArray(a, 2147483647) + \":\" + a;",
     "2:[7,8]"},
    // Stores the array refuses are cleared; the count stays.
    {"var a = new long[0]; var p = new StringParser(\"7 8\");"
     " var r = p.parseIntegerArray(a, 2) + \":\" + a;",
     "2:[]"},
    {"var a = new long[2]; var p = new StringParser(\"ff 10\");"
     " var r = p.parseHexIntegerArray(a, 2) + \":\" + a;",
     "2:[255,16]"},
    {"var a = new double[2]; var p = new StringParser(\"0.5;2\");"
     " var r = p.parseNumberArray(a, 2, 0, \";\") + \":\" + a;",
     "2:[0.5,2.]"},
    // Parts of the text, mark and lines.
    {"var p = new StringParser(\"hello world\"); p.seekIndex(6); p.markIndex(); p.passString();"
     " var r = p.subStringFromMark() + \"|\" + p.subString(0, 5) + \"|\" + p.subString(6)"
     " + \"|\" + p.subString(20) + \"|\" + p.subStringFrom(3);",
     "world|hello|world||lo world"},
    {"var p = new StringParser(\"a\\nb\\r\\nc\"); var s = new int[1];"
     " var r = p.getLineNumberOf(5, s) + \":\" + s[0] + \":\" + p.getLineNumberOf(99);",
     "3:5:3"},
    {"var p = new StringParser(\"ab\"); var r = \"\" + p.offsetAt(1) + \",\" + p.offsetAt(2)"
     " + \",\" + p.offsetAt(-1) + \",\" + p.getCharacter() + \",\" + p.currentCharacter();",
     "98,0,0,97,98"},
    {"var p = new StringParser(\"'it\\\\'s' \\\"q\\\"\"); var r = p.getStringTerm()"
     " + \"|\" + p.getStringTerm();",
     "it\\'s|q"},
    {"var p = new StringParser(\"abc:def\"); var c = new char[1];"
     " var r = p.getEnclosedString(':', 0, c) + c[0] + p.getEnclosedString(':', 0, c) + c[0];",
     "abc58def0"},
    {"var p = new StringParser(\"  (a [b]) c\"); var r = p.getExpressionTerm() + \"|\""
     " + p.getExpressionTerm();",
     "(a [b])|c"},
    {"var p = new StringParser(\"WORD x\"); var r = \"\" + p.hasToComeNoCaseString(\"word\")"
     " + p.hasToComeToken(\"y\") + p.getIndex() + p.hasToComeToken(\"x\");",
     "truefalse4true"},
    {"var p = new StringParser(\"a\\r\\nb\"); var r = \"\" + p.seekToNextLine()"
     " + \",\" + p.seekToNextLine() + \",\" + p.passSpace();",
     "851978,0,false"},
    {"var p = new StringParser(\"abcabc\"); var r = \"\" + p.seekString(\"ca\") + p.getIndex()"
     " + p.seekString(\"x\") + p.getIndex() + p.seekString(\"\");",
     "true2false2false"},
    // Constructors, assignment and the value.
    {"var p = new StringParser(\"abc\"); p.seekIndex(2); var q = new StringParser(p);"
     " var r = q.getIndex() + q.toString();",
     "2abc"},
    // A null text is the empty text.
    {"var r = new StringParser(null).getLength();", "0"},
    {"var p = new StringParser(\"a\"); var r = p.attachString(null);",
     "!StringParser.attachString 関数の引数が null です"},
    {"var p = new StringParser(\"abc\"); var r = \"\" + p.equals(\"abc\") + (p ? 1 : 0);"
     " p.releaseString(); r += p.getLength() + (p ? 1 : 0);",
     "true10"},
    {"var r = new StringParser(\"\").loadTextFile(\"/no/such/file.txt\");", "false"},
};

TEST(ScriptStringParserClass, Members) {
    // A failing row prints its script, since rows have no names.
    for (const StringParserClassCase& c : kMembers)
        EXPECT_EQ(RunCase(c.script), c.result) << c.script;
}

// The text of an attached string is read again on every use: giving the
// string a new (longer, then shorter) text moves its buffer, and the parser
// follows it instead of reading the freed one.
TEST(ScriptStringParserClass, AttachedStringChangesItsText) {
    ScriptMachine machine(0x02);
    // The first token leaves the position at 2. In the longer text that is the space after "xy",
    // so the next token is "zw" and the position becomes 5. The one-letter text then pulls it back
    // to 1. The copy is made while p is still attached; afterwards p lets go and s is cleared, so
    // the copy has to hold the string by itself.
    const auto outcome = machine.Run(
        "var s = \"ab cd\"; var p = new StringParser(\"\"); p.attachString(s);\n"
        "var first = p.getToken();\n"
        "s.setString(\"xy zw and a text long enough to need a new buffer\");\n"
        "var second = p.getToken();\n"
        "s.setString(\"q\");\n"
        "var third = p.getIndex() + \":\" + p.getToken() + \":\" + p.currentCharacter();\n"
        "var copy = new StringParser(p); p.releaseString(); s = null;\n"
        "var fourth = copy.toString() + copy.getLength();\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("first"), "ab");
    // Proves that the position survives the change of text: a parser that started again would
    // answer "xy".
    EXPECT_EQ(machine.Global("second"), "zw");
    // The position stays within the new length.
    EXPECT_EQ(machine.Global("third"), "1::0");
    // The text "q" followed by its length 1, read through the copy after the other two references
    // were dropped.
    EXPECT_EQ(machine.Global("fourth"), "q1");
}

// Calls the method from C++ with a String as its this object, so that the check inside getToken is
// what refuses it.
TEST(ScriptStringParserClass, ThisCheckMessage) {
    ScriptMachine machine(0x02);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* text = ctx->NewString(u"not a parser");
    Pellion::PLObject* result = ctx->CallClassMethod(text, ctx->FindClass(u"StringParser"),
                                                     u"getToken", nullptr, 0, false, nullptr);
    // A null result alone does not tell failure from a method that answers nothing; the pending
    // exception does.
    EXPECT_EQ(result, nullptr);
    // Fatal, because the lines below dereference the exception.
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    SSystem::SString message;
    ASSERT_TRUE(ctx->GetPendingException()->ToString(message));
    EXPECT_EQ(script_test::Utf8(message),
              "StringParser.getToken 関数の this が StringParser ではありません");
    ctx->ClearException();
    // NewString hands its caller a reference, which the test has to give back.
    ctx->ReleaseObject(text);
}

}  // namespace

namespace {

// Gives "(none)" both for a null object and for one that refuses to become text, so neither can be
// confused with an empty string. That also makes it usable on GetPendingException without a null
// check. The reference stays with the caller.
std::string TextOf(Pellion::PLObject* value) {
    SSystem::SString text;
    return value && value->ToString(text) ? script_test::Utf8(text) : "(none)";
}

// Assignment attaches a string (and follows it), copies the text of other
// values and refuses values without one; a copy keeps the position.
TEST(ScriptStringParserClass, ValueOperations) {
    ScriptMachine machine(0x02);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* object = ctx->NewObjectOfClass(u"StringParser");
    // The same object under its own type. Only object is released at the end, so parser must not
    // be used after that.
    auto* parser = static_cast<Pellion::PLStringParser*>(
        object->DynamicCast(&Pellion::PLStringParser::classInfo));
    ASSERT_NE(parser, nullptr);
    // A parser without text counts as false in a condition, just as it does after releaseString in
    // the table.
    EXPECT_FALSE(parser->IsTrue());

    auto* text = static_cast<Pellion::PLString*>(ctx->NewString(u"one two"));
    // Assign answers an object the caller owns, so its result is released at once even though
    // nobody uses it.
    ctx->ReleaseObject(parser->Assign(ctx, text));
    // Compares pointers: the parser refers to this very string and has not taken a copy of its
    // text.
    EXPECT_EQ(parser->GetAttachedString(), text);
    (void)parser->Parser().SetPosition(4);
    // Made after the position was set to 4, so it should start from there, and attached to the
    // same string as the original.
    Pellion::PLObject* copy = parser->Instantiate(ctx);
    // Much longer than "one two", so both parsers must fetch the text anew instead of keeping a
    // pointer to the old characters.
    text->SetText(SSystem::SString(u"three four five six seven eight nine ten"));
    EXPECT_EQ(TextOf(parser), "three four five six seven eight nine ten");
    EXPECT_EQ(TextOf(copy), "three four five six seven eight nine ten");
    // Neither the copying nor the new text moves the position; 4 still lies within the longer
    // text.
    EXPECT_EQ(static_cast<Pellion::PLStringParser*>(copy)->Parser().GetPosition(), 4u);
    EXPECT_TRUE(parser->Equals(text));
    ctx->ReleaseObject(copy);

    Pellion::PLObject* number = ctx->NewInteger(42, 7);
    // A number is no string to attach to, so the parser drops the earlier attachment and keeps
    // "42" as text of its own.
    ctx->ReleaseObject(parser->Assign(ctx, number));
    EXPECT_EQ(parser->GetAttachedString(), nullptr);
    EXPECT_EQ(TextOf(parser), "42");
    ctx->ReleaseObject(number);
    // The parser let go of this string when the number was assigned, and the number's text was
    // copied, so both can be released while the parser lives on.
    ctx->ReleaseObject(text);

    // Here refusal means a null result together with a pending exception, so there is nothing to
    // release.
    Pellion::PLObject* refused = parser->Assign(ctx, nullptr);
    EXPECT_EQ(refused, nullptr);
    ASSERT_NE(ctx->GetPendingException(), nullptr);
    EXPECT_EQ(TextOf(ctx->GetPendingException()), "文字列へ変換できません");
    ctx->ClearException();
    // A refused assignment must leave the former value untouched.
    EXPECT_EQ(TextOf(parser), "42");

    // Leaves an empty text, not an object without one, which TextOf would show as "(none)".
    parser->Reset(ctx);
    EXPECT_EQ(TextOf(parser), "");
    ctx->ReleaseObject(object);
}

TEST(ScriptStringParserClass, UsageMatcherValueOperations) {
    ScriptMachine machine(0x02);
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* object = ctx->NewObjectOfClass(u"UsageMatcher");
    auto* matcher = static_cast<Pellion::PLUsageMatcher*>(
        object->DynamicCast(&Pellion::PLUsageMatcher::classInfo));
    ASSERT_NE(matcher, nullptr);
    // Never compiled: parsing fails with the empty message.
    Pellion::PLObject* text = ctx->NewString(u"x");
    // parse answers a message object when the text does not fit and null when it does, so a result
    // that is not null means failure here.
    Pellion::PLObject* failed = ctx->CallMethod(matcher, u"parse", &text, 1, false, nullptr);
    // An empty message still differs from a null result, for which TextOf would give "(none)".
    EXPECT_EQ(TextOf(failed), "");
    ctx->ReleaseObject(failed);

    Pellion::PLObject* usage = ctx->NewString(u"go (%n)");
    // Assigning a string compiles it as the usage pattern; the matcher's own text is then that
    // pattern.
    ctx->ReleaseObject(matcher->Assign(ctx, usage));
    EXPECT_EQ(TextOf(matcher), "go (%n)");
    Pellion::PLObject* bad = ctx->NewString(u"%q");
    // The pattern names a token type that does not exist. Unlike StringParser's null, the answer
    // is the matcher, so a caller has to look at the pending exception to notice the failure.
    Pellion::PLObject* result = matcher->Assign(ctx, bad);
    EXPECT_EQ(result, matcher);  // the matcher answers itself even then
    ctx->ReleaseObject(result);
    EXPECT_EQ(TextOf(ctx->GetPendingException()), "%q は定義されていないトークンタイプの指定です");
    ctx->ClearException();
    // The pattern that failed to compile has not replaced the working one, which the copy below
    // relies on.
    EXPECT_EQ(TextOf(matcher), "go (%n)");
    // A copy compiles the usage text anew.
    Pellion::PLObject* copy = matcher->Instantiate(ctx);
    Pellion::PLObject* line = ctx->NewString(u"go 7");
    Pellion::PLObject* matched = ctx->CallMethod(copy, u"parse", &line, 1, false, nullptr);
    // Null means that "go 7" fits the pattern. The next check is needed as well, because a call
    // that threw could also answer null.
    EXPECT_EQ(matched, nullptr);
    EXPECT_FALSE(ctx->HasPendingException());
    // The references still held, each given back once. matcher is missing because it is object
    // under another type; failed and result were released above, and matched is null.
    for (Pellion::PLObject* o : {copy, line, bad, usage, text, object})
        ctx->ReleaseObject(o);
}

}  // namespace
