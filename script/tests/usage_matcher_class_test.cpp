// UsageMatcher through scripts: the usage language's edge cases as a table
// of usages, texts and outcomes, compile errors, parseNext and find.
#include <gtest/gtest.h>

#include <string>

#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

// One row is one run of the script in UsageTable: the usage is compiled, the text is parsed
// against it, and the script's global r must equal the result.
struct UsageMatcherClassCase {
    const char* usage;
    const char* text;
    // "ok" and the parameters joined by "|" (null shown as "-"), or the
    // mismatch message.
    const char* result;
};

// Neighbouring rows differ in one detail, so keep them together. Each "\\" here is one backslash
// in the usage: without it "{on|off}" accepts "on x" and leaves the " x", with it the same text
// fails for its tail. When every alternative fails the message names the last one, so "onx" is
// reported against off. A skipped [-(%t)] still takes its place in the results, as a null before
// abc.
const UsageMatcherClassCase kUsageMatcherClassCases[] = {
    {"move (%n) , (%n)", "move 10,20", "ok 10|20"},
    {"move (%n) , (%n)", "move 10 20", "20 が , と一致しません"},
    {"set (%s)", "set abc", "適合する書式が見つかりません"},
    {"set (%s)\\", "set abc", "ok abc"},
    {"set [-(%t)] (%s)\\", "set abc", "ok -|abc"},
    {"set [-(%t)] (%s)\\", "set -v abc", "ok v|abc"},
    {"{on|off}", "on", "ok "},
    {"{on|off}", "off", "ok "},
    {"{on|off}", "on x", "ok "},
    {"{on|off}", "onx", "onx が off と一致しません"},
    {"{on|off}\\", "on x", "末尾に不正な文字を発見しました"},
    {"&+Hello&", "HELLO world", "ok "},
    {"Hello", "HELLO", "HELLO が Hello と一致しません"},
    {"(<a-z>*)", "abc1", "ok abc"},
    {"<-0-9>", "5", "文字コードが適合しません"},
    {"%41", "A", "ok "},
    {"%cz", "abc", "z 記号が見つかりません"},
    {"%n", "x", "10進数文字列ではありません"},
};

// A script string literal of the text.
std::string Quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        // A usage ending in a backslash would otherwise escape the closing quote of the script
        // literal.
        if (*c == '\\' || *c == '"')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

TEST(ScriptUsageMatcherClass, UsageTable) {
    for (const UsageMatcherClassCase& c : kUsageMatcherClassCases) {
        // A new machine for each row, so no variable or exception of one row reaches the next.
        ScriptMachine machine(0x02);
        // parse returns null on a match and the message otherwise, so r starts as e and is rebuilt
        // only on a match. The array is made with 4 elements, yet the loop runs to a.length() and
        // the rows expect just the parameters found, "ok 10|20" for two, so parse has to set the
        // array's length too.
        const std::string script =
            "var m = new UsageMatcher(" + Quoted(c.usage) +
            "); var a = new String[4]; var i;\n"
            "var e = m.parse(" +
            Quoted(c.text) +
            ", a); var r = e;\n"
            "if (e == null) { r = \"ok \"; for (i = 0; i < a.length(); ++i) {"
            " if (i) r += \"|\"; r += a[i] == null ? \"-\" : a[i]; } }\n";
        const auto outcome = machine.Run(script);
        ASSERT_TRUE(outcome.parsed) << c.usage;
        EXPECT_EQ(outcome.exception, "") << c.usage;
        EXPECT_EQ(machine.Global("r"), c.result) << c.usage << " on " << c.text;
    }
}

TEST(ScriptUsageMatcherClass, CompileErrorsParseNextAndFind) {
    ScriptMachine machine(0x02);
    // The same bad usage is quiet in the constructor and raises in setUsage.
    const auto outcome = machine.Run(
        "var m = new UsageMatcher(\"(a (b))\"); var quiet = m.toString();\n"
        "var raised = \"\"; try { m.setUsage(\"(a (b))\"); } catch (Exception e) {"
        " raised = e.toString(); }\n"
        "var empty = new UsageMatcher(\"\").parse(\"x\");\n"
        "var n = new UsageMatcher(\"go (%n)\"); var p = new StringParser(\"go 5 rest\");\n"
        "var next = n.parseNext(p); var after = p.getIndex();\n"
        "var miss = n.parseNext(p); var stayed = p.getIndex();\n"
        "var f = new UsageMatcher(\"call %t\"); var q = new StringParser(\"x = y; call f\");\n"
        "var found = f.find(q) + \":\" + q.getIndex();\n"
        "var copy = new UsageMatcher(\"a\"); var u = copy; var text = \"\" + u;\n"
        "var nullArg = \"\"; try { n.parseNext(null); } catch (NullPointerException e) {"
        " nullArg = e.toString(); }\n");
    ASSERT_TRUE(outcome.parsed);
    EXPECT_EQ(outcome.exception, "");
    EXPECT_EQ(machine.Global("quiet"), "");
    EXPECT_EQ(machine.Global("raised"), "() 括弧が二重に定義されています");
    EXPECT_EQ(machine.Global("empty"), "null");
    EXPECT_EQ(machine.Global("next"), "null");
    // "go 5" takes indexes 0 to 3, so the parser stands at 4; the second parseNext finds no "go"
    // there and must leave it at 4.
    EXPECT_EQ(machine.Global("after"), "4");
    EXPECT_EQ(machine.Global("stayed"), "4");
    // "call" starts at index 7 of "x = y; call f"; find returns that position and leaves the
    // parser at 0.
    EXPECT_EQ(machine.Global("found"), "7:0");
    EXPECT_EQ(machine.Global("text"), "a");
    EXPECT_EQ(machine.Global("nullArg"), "UsageMatcher.parseNext 関数の引数が null です");
}

}  // namespace
