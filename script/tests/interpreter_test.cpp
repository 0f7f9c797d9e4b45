// Expressions and statements of the interpreter, through scripts.
#include <gtest/gtest.h>

#include <string>

#include "base/thread/thread.h"
#include "runtime/thread/script_stack.h"
#include "script/core/nesting_guard.h"
#include "script/tests/script_run_helpers.h"

namespace {

using script_test::ScriptMachine;

struct ExpressionCase {
    const char* expression;
    const char* expected;  // the value's text, or "!" and the message raised
};

const ExpressionCase kExpressions[] = {
    // Precedence and associativity.
    {"1 + 2 * 3", "7"},
    {"2 & 3 == 2", "true"},
    {"1 | 2 ^ 3", "0"},
    {"10 - 4 - 3", "3"},
    {"1 << 2 + 1", "8"},
    {"(1 + 2) * 3", "9"},
    {"1 ? 2 : 3", "2"},
    {"0 ? 2 : 3", "3"},
    {"1 ? 2", "!数式の書式エラー：? に対応する : が見つかりません"},
    {"false && nothing()", "false"},
    {"true || nothing()", "true"},
    {"true && 0", "false"},
    // Integer and number values.
    {"7 / 2", "3"},
    {"-7 % 2", "-1"},
    {"7 / 0", "!零除算エラー"},
    {"7 % 0", "!零除算エラー"},
    {"(-9223372036854775807 - 1) / -1", "-9223372036854775808"},
    {"(-9223372036854775807 - 1) % -1", "0"},
    {"9223372036854775807 + 1", "-9223372036854775808"},
    {"1 << 64", "0"},
    {"-8 >> 70", "-1"},
    {"1 << 256", "1"},
    {"-1 >>> 60", "15"},
    {"1.5 * 2", "3."},
    {"'A'", "65"},
    {"(int) 3.7", "4"},
    {"(byte) 200", "-56"},
    {"(char) 70000", "4464"},
    // Booleans compare as truth values.
    {"true == true", "true"},
    {"true != true", "false"},
    {"false == false", "true"},
    {"true == false", "false"},
    {"!true", "false"},
    // Strings.
    {"\"ab\" * 3", "ababab"},
    {"\"ab\" * 0", ""},
    {"\"ab\" * -2", "baba"},
    {"-\"abc\"", "cba"},
    {"\"zz\" < \"aaa\"", "true"},
    {"\"B\" < \"a\"", "true"},
    {"\"a\" <= \"a\"", "true"},
    {"\"a\" == null", "false"},
    {"\"a\" != null", "true"},
    {"\"1\" == 1", "true"},
    {"1 + \"a\"", "1a"},
    {"\"ab\" * 2000000000", "!文字列が長すぎます"},
    // Identity, literals and classes.
    {"null === null", "true"},
    {"1 === 1", "false"},
    {"null", "null"},
    {"undefined", "undefined"},
    {"[1, 2, 3]", "[1,2,3]"},
    {"[1, \"ab\", null]", "[1,\"ab\",null]"},
    {"{b: 1, a: \"x\\n\"}", "{a:\"x\\n\",b:1,}"},
    {"[1, 2].getClass().getName()", "Integer[]"},
    {"[1, \"a\"].getClass().getName()", "Array"},
    {"new int[5].getClass().getName()", "int[]"},
    {"new int[3][4].getClass().getName()", "int[][]"},
    {"new int[3][4].length()", "0"},
    {"1 instanceof Integer", "true"},
    {"\"a\" instanceof Integer", "false"},
    {"nothing", "!未定義シンボル 'nothing'"},
    {"1 2", "!数式の書式エラー：項間に演算子がありません"},
    {"* 2", "!* 演算子には左辺が必要です"},
    {"null + 1", "!+ 演算子は評価されませんでした"},
    {"[1, 2][3]", "0"},
    {"[1, \"a\"][3]", "undefined"},
    {"[1, 2][-1]", "!指標が範囲を超えています"},
    {"{a: 5}[\"a\"]", "5"},
    {"(1)(2)", "!関数ではないオブジェクトの関数の呼び出しです"},
};

TEST(ScriptExpressions, KnownValues) {
    ScriptMachine machine;
    for (const ExpressionCase& c : kExpressions)
        EXPECT_EQ(machine.Eval(c.expression), c.expected) << c.expression;
}

struct StatementCase {
    const char* script;
    const char* global;
    const char* expected;
    const char* exception;  // uncaught message, "" for none
};

const StatementCase kStatements[] = {
    {"var x = 1; var y = x++; var r = \"\" + x + y;", "r", "21", ""},
    {"var a; var b; a = b = 5; var r = a + b;", "r", "10", ""},
    {"var w = 0; switch (3) { case 1: w = 1; case 3: w += 3; case 4: w += 4; break; case 5: w = "
     "99; }",
     "w", "7", ""},
    {"var w = 0; switch (9) { case 1: w = 1; default: w = 2; case 3: w += 3; }", "w", "5", ""},
    {"var s = \"\"; for (k in {b: 1, a: 2}) s += k;", "s", "ab", ""},
    {"var s = 0; for (int i = 0; i < 3; i++) s += i;", "s", "3", ""},
    {"var s = 0; var i = 0; while (true) { i++; if (i > 5) break; if (i % 2) continue; s += i; }",
     "s", "6", ""},
    {"var n = 0; do { n++; } while (n < 4);", "n", "4", ""},
    {"var c = \"none\"; try { throw new IOException(\"io\"); } catch (NullPointerException e) { c "
     "= \"npe\"; }"
     " catch (IOException e) { c = \"io:\" + e; }",
     "c", "io:io", ""},
    {"var c = \"none\"; try { nothing(); } catch (e) { c = e.toString(); }", "c",
     "未定義シンボル 'nothing'", ""},
    {"var c = \"none\"; try { throw \"x\"; } catch (IOException e) { c = \"caught\"; }", "c",
     "none", "x"},
    {"var r = 1; if (true) { var inner = 2; } var seen = inner;", "r", "1",
     "未定義シンボル 'inner'"},
    {"function f() { break; } f();", "x", "undefined", "break 文が反復文の内側にありません"},
    {"const int c = 1; c = 2;", "c", "1", "const オブジェクトへの代入です"},
    {"static int s = 1;", "s", "0", "static は不正な修飾です"},
    // An integer variable takes a text's digits and a real rounded; only a
    // value without an integer is refused.
    {"int i = \"x\";", "i", "0", ""},
    {"int i = \"-12abc\";", "i", "-12", ""},
    {"byte i = 1; i = 2.5; i += 127.5;", "i", "-126", ""},
    {"int i = 3; i = [1];", "i", "3", "整数へ変換できません"},
    {"var r = 0; { r: 1 }", "r", "0", ""},
    {"{ var y = 1; }", "y", "undefined", "数式中に不正な予約語が含まれています"},
    // A variable that holds a function can be called.
    {"var g = function(x) { return x * 2; }; var r = g(4);", "r", "8", ""},
    {"function twice(f, v) { return f(f(v)); } var r = twice(function(x) { return x + 1; }, 1);",
     "r", "3", ""},
    // Assignments between untyped variables never build a loop.
    {"var a = 1; a = a; var b = a; b = a; a = b; var r = a + b;", "r", "2", ""},
    {"var a = 1; var b = a; b = 3; var r = \"\" + a + b;", "r", "13", ""},
    // Clearing an array releases its elements, it does not empty them.
    {"var inner = [1, 2]; var s = \"abc\"; var outer = [inner, s]; outer.clear(); var r = \"\" + "
     "inner + s;",
     "r", "[1,2]abc", ""},
    // Growth that cannot be had is an exception.
    {"var a = []; a[2000000000] = 1;", "x", "undefined", "配列長を拡張できません"},
    // Self-containing values and runaway recursion stop with an exception.
    {"var a = []; a.push(a); var t; try { t = \"\" + a; } catch (e) { t = e.toString(); } "
     "a.clear();",
     "t", "入れ子が深すぎます", ""},
    {"var m = {}; m.self = m; var t; try { t = \"\" + m; } catch (e) { t = e.toString(); } "
     "m.clear();",
     "t", "入れ子が深すぎます", ""},
    {"function r(n) { return r(n + 1); } r(0);", "x", "undefined", "入れ子が深すぎます"},
    // A block's scope (loop body, branch) is its own on every run: a
    // function made in it sees what the block declares later, and
    // nothing a block declares outlives it or reaches the next run.
    // (Each script drops its functions at the end: a function holds the
    // scopes it was made in, which hold it.)
    {"var fs = []; for (int i = 0; i < 3; i++) { fs.push(function() { return later; });\n"
     "  var later = i * 10; } var r = \"\" + fs[0]() + fs[2](); fs.clear();",
     "r", "020", ""},
    {"var r = 0; if (r == 0) { var f = function() { return v + 1; }; var v = 5; r = f();\n"
     "  f = null; }",
     "r", "6", ""},
    {"var r = 0; if (r != 0) r = 9; else { var f = function() { return v * 2; }; var v = 4;\n"
     "  r = f(); f = null; }",
     "r", "8", ""},
    {"var r = 0; var k = 0; while (k < 3) { try { r += t; } catch (e) { r += 100; } var t = k;\n"
     "  k++; }",
     "r", "300", ""},
    {"var x = 1; var r = \"\"; for (int i = 0; i < 2; i++) { r += x; var x = 5 + i; r += x; }\n"
     "r += x;",
     "r", "15161", ""},
    {"var r = 0; for (int i = 0; i < 3; i++) { if (i == 1) { var hidden = i; } r += i; }\n"
     "var seen = hidden;",
     "r", "3", "未定義シンボル 'hidden'"},
    {"function f(n) { if (n > 0) { var d = n; return f(n - 1) + d; } return 0; } var r = f(4);",
     "r", "10", ""},
    // A Number in integer form (a Number variable given an integer) and in
    // real form as the right operand of Integer and Number operators.
    {"Number n = 3; Number h = 2.5; int i = 10; var r = \"\" + (7.5 - n) + \",\" + (h * n) + "
     "\",\" + (i / n) + \",\" + (n < h) + \",\" + (h < n) + \",\" + (i % n) + \",\" + (i - h);",
     "r", "4.5,7.5,3,false,true,1,7.5", ""},
    // += and -= keep the variable's integer type: the sum or difference
    // wraps to it; a real operand is rounded when it is stored.
    {"byte b = 120; b += 10; char c = 65535; c += 2; int x = 2147483647; x += 1;\n"
     "long l = 9223372036854775807; l += 1; short s = -32768; s -= 1; int y = 7; y -= 2.5;\n"
     "var r = \"\" + b + \",\" + c + \",\" + x + \",\" + l + \",\" + s + \",\" + y;",
     "r", "-126,1,-2147483648,-9223372036854775808,32767,4", ""},
    // A name is found again where it stands now: a global made after the
    // first look-up, a block's local that shadows on some runs only.
    {"function show() { try { return v; } catch (e) { return \"none\"; } }\n"
     "var a = show(); var v = 3; var r = a + show();",
     "r", "none3", ""},
    {"var x = \"g\"; var r = \"\"; for (int i = 0; i < 3; i++) { r += x; if (i == 1) continue;\n"
     "  var x = \"b\" + i; r += x; }",
     "r", "gb0ggb2", ""},
};

TEST(ScriptStatements, KnownResults) {
    for (const StatementCase& c : kStatements) {
        ScriptMachine machine;
        const script_test::ScriptOutcome outcome = machine.Run(c.script);
        EXPECT_TRUE(outcome.parsed) << c.script;
        EXPECT_EQ(outcome.exception, c.exception) << c.script;
        EXPECT_EQ(machine.Global(c.global), c.expected) << c.script;
    }
}

TEST(ScriptStatements, ExceptionCarriesItsLine) {
    ScriptMachine machine;
    const auto outcome = machine.Run("var a = 1;\nvar b = 2;\nvar c = a / 0;\n");
    EXPECT_EQ(outcome.exception, "零除算エラー");
    EXPECT_EQ(outcome.exceptionLine, 3);
}

TEST(ScriptStatements, RaiseKeepsTheFirstError) {
    ScriptMachine machine;
    const auto outcome = machine.Run("var x = nothing + other;");
    EXPECT_EQ(outcome.exception, "未定義シンボル 'nothing'");
}

// Deep brackets and runaway recursion on a 1 MiB stack end in an exception.
u32 RunDeepScripts(NBXThread*, void* parameter) {
    auto* results = static_cast<std::string*>(parameter);
    ScriptMachine machine;
    const std::string brackets =
        "var r = " + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    results[0] = machine.Run(brackets).exception;
    results[1] =
        machine.Run("function f(n) { var a = [n]; return f(a[0] + 1) + 1; } f(0);").exception;
    results[2] = machine
                     .Run(
                         "var a = [1]; var i = 0; while (i < 400) { var b = a; a = [b]; i++; } var "
                         "t = \"\" + a;")
                     .exception;
    return 0;
}

// Script calls nest as deep as the call bound on a thread given the script
// stack size, with room left: the call one past the bound raises, whatever
// the statement shape of the recursion.
struct RecursionRun {
    std::string script;
    std::string exception;
    std::string result;
};

void RunRecursion(RecursionRun* run) {
    ScriptMachine machine;
    run->exception = machine.Run(run->script).exception;
    run->result = machine.Global("r");
}

TEST(ScriptStatements, RecursionReachesTheCallBoundInEveryShape) {
    const std::string bound = std::to_string(Pellion::PLNestingGuard::kMaxCallDepth);
    const std::string over = std::to_string(Pellion::PLNestingGuard::kMaxCallDepth + 1);
    const struct {
        const char* function;  // f(n) recurses n - 1 more times
        const char* atBound;   // r = f(bound)
    } kShapes[] = {
        {"function f(n) { if (n <= 1) return 1; return 1 + f(n - 1); }", nullptr},
        {"function f(n) { if (n <= 1) return 1; return f(n - 1); }", "1"},
        {"function f(int n) { var a = [n]; if (n > 1) { a[0] = f(n - 1) + 1; } return a[0]; }",
         nullptr},
    };
    for (const auto& shape : kShapes) {
        for (const bool past : {false, true}) {
            RecursionRun run;
            run.script = std::string(shape.function) + " var r = f(" + (past ? over : bound) + ");";
            ASSERT_TRUE(SSystem::RunOnScriptStack([&run] { RunRecursion(&run); }));
            if (past) {
                EXPECT_EQ(run.exception, "入れ子が深すぎます") << run.script;
            } else {
                EXPECT_EQ(run.exception, "") << run.script;
                EXPECT_EQ(run.result, shape.atBound ? shape.atBound : bound) << run.script;
            }
        }
    }
}

TEST(ScriptStatements, NestingStopsBeforeTheStackEnds) {
    std::string results[3];
    NBXThread thread;
    ASSERT_EQ(thread.Begin(1u << 20, 0, RunDeepScripts, results), 0);
    thread.WaitForEnd();
    for (const std::string& result : results)
        EXPECT_EQ(result, "入れ子が深すぎます");
}

}  // namespace
