// Function bodies run from slot programs leave exactly what the token
// reader leaves (values, messages, positions, steps), and the bodies that
// should be translated are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/object/runtime_startup.h"
#include "script/class/class.h"
#include "script/class/function_object.h"
#include "script/class/function_prototype.h"
#include "script/class/namespace.h"
#include "script/core/context.h"
#include "script/core/machine_services.h"
#include "script/interp/slot_program.h"
#include "script/machine/virtual_machine.h"
#include "script/tests/support/resolved_form_runner.h"

namespace {

using script_test::BodyFormOf;
using script_test::CompareForms;
using script_test::FormAfterRun;
using script_test::FormComparison;
using script_test::RunBothForms;
using script_test::RunInForm;
using script_test::Utf16Text;

// The program gives in slot programs what the token reader gives, with and
// without a step budget.
void ExpectFormsAgree(const std::u16string& text) {
    // The model must have run it for the comparison to mean something.
    const FormComparison unbudgeted = RunBothForms(text, 0, 20000);
    EXPECT_NE(unbudgeted.model.report, "");
    EXPECT_EQ(unbudgeted.Difference(), "");
    EXPECT_EQ(CompareForms(text, 555), "");
}

// The same, and f runs from a slot program (else the table would test the
// token reader against itself).
void ExpectSlotsAgreeWithTheTokenReader(const std::u16string& text) {
    EXPECT_EQ(FormAfterRun(text, u"f"), "slots");
    ExpectFormsAgree(text);
}

struct FormCase {
    const char* text;
    const char16_t* function;
    const char* form;
};

TEST(SlotProgram, TranslatesWhatItCanReplay) {
    const FormCase cases[] = {
        {"function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
         "var r = fib(10);",
         u"fib", "slots"},
        {"function run() { long s = 0; for (int i = 0; i < 100; i++) s += i; return s; }\n"
         "var r = run();",
         u"run", "slots"},
        {"function w(int n) { var t = 0, u; while (t < n) { t++; if (t == 3) { double d = t; } "
         "else u = t; } return u; }\nvar r = w(5);",
         u"w", "slots"},
        // What the slot form leaves to the token reader.
        {"function f() { var g = function() { return 1; }; return g(); } var r = f();", u"f",
         "tokens"},
        {"function f() { try { return 1; } catch (e) { return 2; } } var r = f();", u"f", "tokens"},
        {"function f(a) { return a && 1; } var r = f(1);", u"f", "tokens"},
        {"function f(a) { return (a); } var r = f(1);", u"f", "tokens"},
        {"function f(a) { var a = 2; return a; } var r = f(1);", u"f", "tokens"},
        {"function f(a) { for (int i = 0; i < 2; i++) break; return a; } var r = f(1);", u"f",
         "tokens"},
        {"function f() { with (Math) return 1; } var r = f();", u"f", "tokens"},
        {"function f() { return 1; }", u"f", "not run"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormAfterRun(Utf16Text(c.text), c.function), c.form);
    }
}

// The generated programs of the differential target hold a function that
// runs from a slot program, most of the time.
TEST(SlotProgram, GeneratedFunctionsAreTranslated) {
    std::uint32_t state = 777;
    int translated = 0;
    constexpr int kRounds = 24;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::uint8_t> bytes(96);
        for (std::uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        const std::string program =
            script_test::ExpressionProgram(bytes.data(), bytes.size()).Generate() +
            "\nvar called = h(1, 2);";
        translated += FormAfterRun(Utf16Text(program), u"h", 20000) == "slots";
    }
    EXPECT_GE(translated, kRounds / 2);
}

// Programs whose functions run from slot programs, each compared with the
// token reader under a step budget and without one.
TEST(SlotProgram, AgreesWithTheTokenReader) {
    const std::string programs[] = {
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
        "var a = fib(15); var b = fib(2.5); var c = fib(\"7\"); var d = fib(null);",
        "function run() { long s = 0; for (int i = 0; i < 3000; i++) s += i; return s; }\n"
        "var r = run() + run();",
        // Every declared type, several declarators, a declaration that
        // reads itself, shadowing in blocks and loop bodies, and names
        // that are global before their declaration.
        "var t = 5; function f(x, int y) { var s = t; var t = 1, u = t + 1; byte b = 300;\n"
        "  short sh = 70000; char ch = 66; int i = 2.6; long l = 9223372036854775807; l++;\n"
        "  float fl = 1.25; double d = 1 / 3.0; boolean z = 2; var q = q;\n"
        "  for (int k = 0; k < 3; k++) { var t = k * 10; s += t; if (k == 1) { int s2 = k; s += "
        "s2; } }\n"
        "  while (x < 4) x++; return s + t + u + b + sh + ch + i + l + fl + d + z + x + y; }\n"
        "var r = f(1, 2); var r2 = f(2.5, 7.9);",
        // Untyped parameters alias the caller's objects; typed ones copy.
        "function bump(a, int b) { a++; b++; a += 10; return a + b; }\n"
        "var x = 1; var y = 2; var r = bump(x, y); var r2 = bump(x, x);",
        // Globals read and written, a global function called from a body,
        // a method whose body reads its fields by name.
        "var g = 0; function inc(int k) { g += k; return g; }\n"
        "function use() { inc(2); g++; var v = inc(g) * 2; return v; } var r = use();\n"
        "class C { var n = 1; function add(int k) { n += k; return n; } function two() { add(1); "
        "return add(2); } }\n"
        "var c = new C(); var r2 = c.two() + c.add(5);",
        // Errors: where they are raised and what they say.
        "function f(n) { var a = 1; a = a + n; return a / 0; } var r = f(1);",
        "function f(n) { if (n < 2) return undefinedName; return 1; } var r = f(1);",
        "function f() { int i = 0; i = \"x\"; return i; } var r = f();",
        "function f() { var o = null; o(); } var r = f();",
        "function f() { var o = 3; o(1, 2); } var r = f();",
        "function f(a, b) { return a; } var r = f(1, 2, 3);",
        "function f(int a) { return a; } var r = f();",
        "function f(a) { return this; } var r = f(1);",
        "function f() { return -h() + 1; } function h() { return 2; } var r = f();",
        "function f() { s += 1; return s; } var s = 1; var r = f() + f();",
        // A class named like a variable turns a statement into a
        // declaration with no name.
        "function f() { var k = 1; k += 2; return k; } class k { } var r = f();",
        "function f() { Math += 2; return 1; } var r = f();",
        // Runaway recursion ends at the same call.
        "function down(n) { return down(n + 1); } var depth = 0; down(0);",
        "function down(n) { var x = n; if (x > 100000) return 0; return 1 + down(x + 1); }\n"
        "var r = down(0);",
    };
    // Loops that run long, stopped by the budget at the same step. Without
    // a budget only the watchdog ends them, after its five seconds of
    // work, so the model's run without one is left out for them.
    const std::string endedByTheBudget[] = {
        "function spin() { var i = 0; while (i < 100000000) i++; return i; } var r = spin();",
        "function loop() { long s = 0; for (int i = 0; i < 100000000; i += 1) { s += i; } return "
        "s; }\nvar r = loop();",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // The model must have run it for the comparison to mean something.
        EXPECT_NE(RunInForm(Utf16Text(program), false, 0, 5000).report, "");
        EXPECT_EQ(CompareForms(Utf16Text(program)), "");
        EXPECT_EQ(CompareForms(Utf16Text(program), 777), "");
    }
    for (const std::string& program : endedByTheBudget) {
        SCOPED_TRACE(program);
        // Compared only if neither form's run was stopped by the watchdog.
        const FormComparison budgeted = RunBothForms(Utf16Text(program));
        EXPECT_NE(budgeted.model.report, "");
        EXPECT_NE(budgeted.model.report.find("実行ステップ数の上限を超えました"), std::string::npos)
            << budgeted.model.report;
        EXPECT_EQ(budgeted.Difference(), "");
        EXPECT_EQ(CompareForms(Utf16Text(program), 777), "");
    }
}

// Without a step budget (the slot programs' usual case, where short
// statements of numbers run without their guards) too.
TEST(SlotProgram, AgreesWithoutAStepBudget) {
    const std::string programs[] = {
        "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
        "var a = fib(18); var b = fib(3.5);",
        "function run() { long s = 0; for (int i = 0; i < 100000; i++) s += i; return s; }\n"
        "var r = run();",
        // Every operator on slots and literals of both number classes and
        // forms, as statements, conditions and values.
        "function ops(int a, double b) { long l = 7; var n = 3; var t = 0;\n"
        "  l += a; l -= b; l *= 3; l /= 2; l %= 5; l <<= 3; l >>= 1; l >>>= 1; l &= 12; l |= 3;\n"
        "  l ^= 5; n += b; n -= 1; n *= 2.5; n /= 2; n = a; n = 2.25; l = n; l++; l--; n++; n--;\n"
        "  if (a < b) t += 1; if (a <= 2) t += 2; if (b > a) t += 4; if (n >= l) t += 8;\n"
        "  if (a == 3) t += 16; if (b != 2.5) t += 32; if (n) t += 64; if (0.0 < b) t += 128;\n"
        "  var u = a + 1; var v = b - a; var w = n * l; var x = a / 2; var y = b % 2;\n"
        "  return \"\" + l + \",\" + n + \",\" + t + \",\" + u + \",\" + v + \",\" + w + \",\" + x "
        "+ \",\" + "
        "y; }\n"
        "var r1 = ops(3, 2.5); var r2 = ops(-7, 0.0 / 0.0); var r3 = ops(2147483647, 1e300);",
        // A literal assigned is a copy: the literal stays what it was.
        "function f() { var v = 0; v = 10; v++; double d = 1; d = 2.5; d++; var w = 1; w = d; "
        "w++;\n  return v * 100 + d + w; } var r = f() + f() + f();",
        // Untyped parameters alias the caller's variables.
        "function bump(n) { n += 1; n++; if (n > 3) n = 10; return n; }\n"
        "var x = 1; var r = bump(x); var r2 = bump(x); var y = 2.5; var r3 = bump(y);",
        // Raised inside a short statement: the position is the operand's.
        "function f(int a) { int b = 0; a /= b; return a; } var r = f(1);",
        "function f(int a) { long b = 0; var c = a % b; return c; } var r = f(1);",
        "function f(n) { n++; return n; } var r = f(\"x\");",
        "function f(n) { var s = \"x\"; s += n; n += s; return n; } var r = f(1);",
        "function f(n) { var o = null; o += n; return o; } var r = f(1);",
        // A postfix value that is used, and one of a class named like it.
        "function f() { int i = 1; var j = i++ + i--; return j * 10 + i; } var r = f();",
        "function f() { int k = 1; k++; k += 2; return k; } class k { } var r = f();",
        "function down(n) { return 1 + down(n + 1); } var r = down(0);",
        "function f(n) { var a = [n]; return a; } var r = f(2);",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectFormsAgree(Utf16Text(program));
    }
}

// The short statements that step an Integer variable in place, test the
// order of two integral numbers or call a number's own operator, against
// the token reader: every width, wrapping at its ends, constants, aliases
// through untyped variables, mixed forms and the errors of each.
TEST(SlotProgram, IntegerStepsAgreeWithTheTokenReader) {
    const std::string programs[] = {
        // Each width wraps at its ends, stepped and added to.
        "function f() { byte b = 126; b++; b++; b += 200; b -= 1000; short s = 32767; s++;\n"
        "  s -= 2; char c = 0; c--; c += 65537; int i = 2147483647; i++; i += 2147483647;\n"
        "  i -= -5; long l = 9223372036854775807; l++; l -= 1; long g = -1; g--; g += l;\n"
        "  return \"\" + b + \",\" + s + \",\" + c + \",\" + i + \",\" + l + \",\" + g; }\n"
        "var r = f();",
        // The right operand in every form: an Integer, a Number of either
        // form, a literal, a variable holding a reference, a text, null.
        "function f(n, m) { int i = 5; long l = 1; double d = 2.5; var v = n; i += l; i += d;\n"
        "  i -= n; l += m; l -= 3; l += i; d += i; d -= 1; v += i; v -= 2; i += 7.0; l -= 0.25;\n"
        "  return \"\" + i + \",\" + l + \",\" + d + \",\" + v + \",\" + n + \",\" + m; }\n"
        "var r = f(3, 1.5); var r2 = f(-4, 2);",
        "function f() { int i = 1; i += \"2\"; return i; } var r = f();",
        "function f() { long l = 1; l -= \"x\"; return l; } var r = f();",
        "function f() { int i = 1; var o = null; i += o; return i; } var r = f();",
        // Untyped variables share their number: a step reaches every alias,
        // a compound assignment binds only its own variable.
        "function f() { var a = 5; var c = a; c++; var d = a; d += 2; a--; var e = c; e -= 1;\n"
        "  return \"\" + a + \",\" + c + \",\" + d + \",\" + e; } var r = f();",
        "function f(n) { var c = n; c++; c--; c--; n += 1; return n * 100 + c; }\n"
        "var x = 7; var r = f(x); var r2 = x; var y = 1.5; var r3 = f(y);",
        // Order tests of integral numbers at the ends of their ranges and
        // against fractions and NaN, as conditions and as values.
        "function f(a, b) { var t = 0; long l = 9223372036854775807; int i = -2147483648;\n"
        "  if (l > i) t += 1; if (i < l) t += 2; if (a <= b) t += 4; if (a >= b) t += 8;\n"
        "  if (a < 2.5) t += 16; if (b > 0.0 / 0.0) t += 32; if (i <= a) t += 64;\n"
        "  var u = a < b; var w = l >= 9223372036854775807; var z = i > 2147483647;\n"
        "  for (int k = 0; k < a; k++) t += 128; while (i < -2147483646) i++;\n"
        "  return \"\" + t + \",\" + u + \",\" + w + \",\" + z + \",\" + i; }\n"
        "var r = f(2, 3); var r2 = f(3, 3); var r3 = f(2.5, 2);",
        // A number's own operators reached through untyped variables, and
        // their errors.
        "function f(n, m) { var a = n + 1; var b = n - m; var c = n * m; var d = n / m;\n"
        "  var e = n % m; var g = n & 6; var h = n | m; var k = n ^ m; var p = n << 2;\n"
        "  var q = n >> 1; var s = n >>> 1; var x = n < m; var y = n >= 2;\n"
        "  return \"\" + a + b + c + d + e + g + h + k + p + q + s + x + y; }\n"
        "var r = f(7, 2); var r2 = f(-7, 2.5); var r3 = f(2147483647, -1);",
        "function f(n) { var d = n / 0; return d; } var r = f(3);",
        "function f(n) { var d = n % 0; return d; } var r = f(3);",
        "function f(n) { var d = n - \"x\"; return d; } var r = f(3);",
        "function f(n) { var d = n + \"x\"; return d; } var r = f(3);",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectSlotsAgreeWithTheTokenReader(Utf16Text(program));
    }
}

// Loops whose condition, statements and step are order tests, += and -=,
// ++ and -- of Integer variables (taken on the Integer's own cores), and
// the operands that must take the general way: fractions, Numbers, untyped
// variables, held longs, null, a class named like the variable, errors
// raised between the steps, and widths that wrap.
TEST(SlotProgram, IntegerLoopsAgreeWithTheTokenReader) {
    const std::string programs[] = {
        "function f() { long s = 0; int t = 0;\n"
        "  for (int i = 0; i < 50; i++) { s += i; t -= i; s -= 1; t += 2; }\n"
        "  for (long j = 40; j >= -3; j--) s += j; for (int k = 9; k > 0; k--) t -= k;\n"
        "  for (int m = 0; m <= 7; m++) { s += m; m++; } int w = 0; while (w < 12) w++;\n"
        "  while (w >= 3) { w--; t += w; } return \"\" + s + \",\" + t + \",\" + w; }\n"
        "var r = f(); var r2 = f();",
        // Right operands of every kind: literals of both number forms,
        // Integers and Numbers of each width, an untyped variable, null.
        "function f(n, m) { long s = 0; double d = 2.5; var v = 3; byte b = 4; char c = 2;\n"
        "  for (int i = 0; i < 3.5; i++) s += i; for (int i = 0; i < d; i++) s += d;\n"
        "  for (int i = 0; i < v; i++) s += v; for (int i = 0; i < b; i++) { s -= b; s += c; }\n"
        "  for (int i = 0; i < n; i++) s += n; for (int i = 0; i < m; i++) s += m;\n"
        "  for (long i = 0; i <= 2147483647; i += 1073741824) s += i; return s; }\n"
        "var r = f(4, 2.5); var r2 = f(2, 3);",
        // Held longs: a parameter given `k + 1`, read by the condition and
        // the statements until it is stepped itself.
        "function g(n) { long s = 0; for (int i = 0; i < n; i++) { s += n; s -= i; }\n"
        "  for (int i = 0; n > i; n--) s += 1; return s * 1000 + n; }\n"
        "function f() { int k = 5; return g(k + 1) + g(k - 9); } var r = f();",
        // Widths wrap as the step goes; a loop on a byte ends by wrapping.
        "function f() { int n = 0; for (byte b = 120; b > 0; b++) n++; long l = 0;\n"
        "  for (char c = 65533; c != 2; c++) l += c; short h = 32760;\n"
        "  for (int i = 0; i < 20; i++) h += 1000; int x = 2147483640;\n"
        "  for (int i = 0; i < 20; i++) x++; return \"\" + n + \",\" + l + \",\" + h + \",\" + x; "
        "}\n"
        "var r = f();",
        // A variable that stops being an Integer, a null operand, an
        // error raised between the steps and where it is raised.
        "function f() { var v = 0; long s = 0; for (int i = 0; i < 6; i++) { v += i; if (i == 3)\n"
        "  v = 0.5; s += i; } return v + s; } var r = f();",
        "function f() { var o = null; long s = 0; for (int i = 0; i < 4; i++) s += o; return s; }\n"
        "var r = f();",
        "function f() { long s = 0; for (int i = 0; i < 9; i++) { s += i; if (i == 5) s += "
        "missing; }\n"
        "  return s; } var r = f();",
        "function f() { long s = 0; for (int i = 0; i < 9; i++) { s += i; if (i == 5)\n"
        "    s += \"x\";\n  } return s; } var r = f();",
        // A global read between the steps (the qualifier its look-up sets),
        // and a class named like a loop's variable.
        "var g = 3; function f() { long s = 0; for (int i = 0; i < 5; i++) { var t = g; s += t;\n"
        "  s += i; } return s; } var r = f();",
        "function f() { long s = 0; for (int i = 0; i < 5; i++) s += i; return s; }\n"
        "var r = f(); class s { } var r2 = f();",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectSlotsAgreeWithTheTokenReader(Utf16Text(program));
    }
}

// Calls from one slot program to another: the function held by the call
// or reached through a variable, taken away or redefined while it runs,
// overloads that do not match, and the return value's conversion.
TEST(SlotProgram, CallsAgreeWithTheTokenReader) {
    const std::string programs[] = {
        "function f(n) { g = null; return n + 1; } var g = f; var r = g(1); var r2 = g;",
        "function f(n) { if (n > 0) return f(n - 1) + 1; f = null; return 0; } var r = f(3);\n"
        "var r2 = f;",
        "function f(n) { if (n > 0) return f(n - 1) * 2; f = function(k) { return k; };\n"
        "  return 1; } var r = f(3); var r2 = f(5);",
        "function f(a, b) { return a + b; } function g() { return f(1); } var r = g();",
        "function f(a) { return a; } function g() { return f(1, 2); } var r = g();",
        "function f(int a) { return a; } function g() { return f(\"x\") + 1; } var r = g();",
        "function f(a, b = 2) { return a * b; } function g(n) { return f(n) + f(n, 3); }\n"
        "var r = g(4);",
        "function int f(n) { return n; } function g(n) { return f(n) + f(2.5); } var r = g(1);",
        "function int f(n) { return n; } function g() { return f(\"x\"); } var r = g();",
        "function double f(n) { return n; } function g() { return f(1) + f(2); } var r = g();",
        "function f(n) { return n; } function g() { var a = f(3); a++; var b = f(a); b += 1;\n"
        "  return a * 10 + b; } var r = g();",
        // Numbers given to untyped parameters: stepped, rebound, kept,
        // the caller's own variables among them.
        "function f(n, m) { n++; m -= 1; var k = n; n = 7; return k * 100 + n * 10 + m; }\n"
        "function g() { int i = 3; long l = 4; double d = 0.5; var a = f(i, l) + f(i + 1, 2.5);\n"
        "  a += f(d, i) + f(l, l); return \"\" + a + \",\" + i + \",\" + l + \",\" + d; }\n"
        "var r = g(); var r2 = g();",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectFormsAgree(Utf16Text(program));
    }
}

// A call's `a + b` or `a - b` of Integers given to an untyped parameter as
// a long held unboxed: every way the callee reads, changes, passes on or
// returns it, the long's wrapping (no narrowing to the operands' width),
// fractions and other forms that make no long, typed parameters and
// overloads that read their arguments, and errors and the call bound
// while held longs wait in the argument list.
TEST(SlotProgram, HeldLongsAgreeWithTheTokenReader) {
    const std::string programs[] = {
        // Read as a number, stepped, assigned, aliased, passed on, returned.
        "function f(n, m) { var t = 0; if (n < 2) t += 1; if (n >= m) t += 2; var b = n < m;\n"
        "  var c = n * 3; var k = n; k++; var s = \"\" + n + \",\" + m; n++; m += 2;\n"
        "  return s + \",\" + t + \",\" + b + \",\" + c + \",\" + k + \",\" + n + \",\" + m; }\n"
        "function g(a) { return f(a - 1, a + 2) + \";\" + f(a + 1, a - a); }\n"
        "var r = g(5); var r2 = g(-3);",
        "function f(n) { if (n < 1) return n; var p = f(n - 1); n = p; return n + f(n - 1); }\n"
        "var r = f(6); var r2 = f(2);",
        "function f(n, m) { if (n > 3) return n - m; return f(n + 1, m - n) * 2 + f(n + 2, m); }\n"
        "var r = f(0, 1); var r2 = f(-2, 5);",
        // Passed on as it stands, by name.
        "function h(n) { n++; return n; } function f(n) { var a = h(n); return a * 100 + n; }\n"
        "function g(k) { return f(k - 1) + f(k + 1); } var r = g(3); var r2 = g(3);",
        // The sum is a long whatever the operands' widths: no narrowing,
        // wrapping at 64 bits.
        "function f(n) { return \"\" + n; } function g() { int i = 2147483647; byte b = 127;\n"
        "  long l = 9223372036854775807; char c = 65535;\n"
        "  return f(i + 1) + \",\" + f(b + 1) + \",\" + f(l + 1) + \",\" + f(c + c) + \",\" + f(i "
        "- l); }\n"
        "var r = g(); var r2 = g();",
        // Operands that make no long: fractions, Numbers, texts, null.
        "function f(n) { return \"\" + n; } function g(int i, double d, x) {\n"
        "  return f(i - 1.5) + f(d + 1) + f(i + d) + f(x + 1) + f(i + x) + f(i - 0.0); }\n"
        "var r = g(3, 2.5, 4); var r2 = g(3, 2.5, \"s\"); var r3; try { r3 = g(1, 1, null); }\n"
        "catch (e) { r3 = \"\" + e; }",
        // Typed parameters take a converted copy, narrowing.
        "function f(int n, byte m) { return n * 1000 + m; } function g(k) { return f(k + 1, k + "
        "100); }\n"
        "var r = g(2147483647); var r2 = g(1);",
        // A typed parameter before an untyped one: the overload choice
        // reads the first argument, the second is held.
        "function h(int a, b) { b++; return a * 100 + b; }\n"
        "function f(k) { return h(k - 1, k + 1) * 10 + h(k + 1, k - 1); } var r = f(4);\n"
        "var r2 = f(2147483647);",
        // An error while held longs wait in the list; too many arguments;
        // the call bound reached with a held argument.
        "function g(n, m) { return n + m; } function f(k) { return g(k - 1, nothing); }\n"
        "var r; try { r = f(2); } catch (e) { r = \"\" + e; } var r2; try { r2 = f(2); }\n"
        "catch (e) { r2 = \"\" + e; }",
        "function f(n) { return n; } function g(k) { return f(k - 1, k + 1, k); }\n"
        "var r; try { r = g(2); } catch (e) { r = \"\" + e; } var r2 = f(1);",
        "function f(n) { return 1 + f(n + 1); } var r; try { r = f(0); } catch (e) { r = \"\" + e; "
        "}",
        // Returned longs: a parameter handed over (a reference to its
        // Integer) or a sum, taken by a + or - and returned on, or read
        // any other way, kept, aliased, stepped, called.
        "function f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); }\n"
        "function g(k) { var a = f(k); var b = a; b++; var c = f(k - 1); c += 1; var d = f(1);\n"
        "  d++; var e = f(k) * 2 + f(k) % 3; var h = f(1) - 0.5; var s = f(k) + \"s\";\n"
        "  if (f(k) < 5) e += 100;\n"
        "  return \"\" + a + \",\" + b + \",\" + c + \",\" + d + \",\" + e + \",\" + h + \",\" + "
        "s; }\n"
        "var r = g(6); var r2 = g(2); var r3 = f(10);",
        "function f(n) { if (n < 2) { return n; } return f(n - 1) - f(n - 2) + n; }\n"
        "function g() { long l = 9223372036854775807; return f(3) + l + f(l - 1); }\n"
        "var r = g(); var r2 = g();",
        // Typed returns convert, narrowing or failing.
        "function int f(n) { return n + 1; } function double f2(n) { return n - 1; }\n"
        "function byte f3(n) { return n; } function g(k) { return \"\" + f(k + 5) + \",\" +\n"
        "  f2(k + 1) + \",\" + f3(k + 100) + \",\" + f(k); } var r = g(1); var r2 = g(20);\n"
        "var r3; try { r3 = g(2147483647); } catch (e) { r3 = \"\" + e; }",
        // A returned long that is not a function or a number to step.
        "function f(n) { return n - 1; } function g(k) { return f(k)(1); }\n"
        "var r; try { r = g(3); } catch (e) { r = \"\" + e; } var r2; try { r2 = g(3); }\n"
        "catch (e) { r2 = \"\" + e; }",
        "function f(n) { return n + 1; } function g(k) { return f(k) - null; }\n"
        "var r; try { r = g(3); } catch (e) { r = \"\" + e; } var r2 = f(4);",
        // An error in the right operand while a long is in flight.
        "function f(n) { return n + 1; } function g(k) { return f(k) + f(k) + nothing; }\n"
        "var r; try { r = g(3); } catch (e) { r = \"\" + e; } var r2; try { r2 = g(3); }\n"
        "catch (e) { r2 = \"\" + e; }",
        // Called through a variable, from the token reader, as a method's
        // callee.
        "function f(n) { if (n < 1) return n; return f(n - 1) + n; } function g(k) { var h = f;\n"
        "  return h(k) + h(k - 1); } class C { function m(k) { return f(k) + f(k + 1); } }\n"
        "var r = g(4); var r2 = new C().m(3); var r3 = f(5) + f(6);",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectSlotsAgreeWithTheTokenReader(Utf16Text(program));
    }
}

// A native that shows what it was given: each argument's type name and
// text.
Pellion::PLObject* ShowArguments(Pellion::PLContext* ctx, std::uintptr_t, Pellion::PLObject*,
                                 Pellion::PLObject** arguments, u32 count) {
    SSystem::SString shown(u"");
    for (u32 i = 0; i < count; ++i) {
        Pellion::PLObject* argument = arguments[i];
        SSystem::SString text(u"?");
        if (argument) {
            (void)argument->ToString(text);
            shown += argument->GetTypeName();
        }
        shown += u":";
        shown += text;
        shown += u";";
    }
    return ctx->NewString(shown);
}

// The script's `r` with `show()` defined, in one form.
std::string RunWithShow(const char* text, bool resolved) {
    if (!SSystem::InitializeRuntime())
        return "no runtime";
    Pellion::PLVirtualMachine machine;
    machine.Initialize(1);
    Pellion::PLContext* ctx = machine.GetMainContext();
    ctx->SetResolvedForm(resolved);
    machine.GetParseContext()->SetResolvedForm(resolved);
    auto* prototype = new Pellion::PLFunctionPrototype;
    prototype->SetNative(ShowArguments, 0);
    // Untyped parameters, which a slot program's call may give held longs.
    for (const char16_t* name : {u"a", u"b", u"c"})
        prototype->AddParameter(nullptr, Pellion::PLName(name));
    auto* function =
        new Pellion::PLFunctionObject(prototype, ctx->GetCachedClass(Pellion::kCacheFunction));
    ctx->ReleaseObject(machine.DefineMember(ctx, Pellion::PLName(u"show"), function));
    const std::u16string script = Utf16Text(text);
    machine.RunScriptText(ctx, SSystem::SString(script.c_str()), SSystem::SString(u"show"));
    std::string report;
    if (ctx->GetPendingException()) {
        report += "exception\n";
        ctx->ClearException();
    }
    Pellion::PLObject* value = machine.FindMember(ctx, Pellion::PLName(u"r"));
    SSystem::SString shown(u"undefined");
    if (value && !value->ToString(shown))
        shown = u"<no text>";
    ctx->ReleaseObject(value);
    report += "r = " + script_test::Utf8Text(shown) + "\n";
    if (resolved) {
        const char* form = BodyFormOf(machine, u"f");
        report += std::string("form ") + (form ? form : "none") + "\n";
    }
    machine.Terminate();
    return report;
}

// A native given a `+` or `-` of Integers from a slot program, and a
// returned long: it gets the Integers they stand for.
TEST(SlotProgram, NativesGetTheIntegersOfHeldLongs) {
    const char* text =
        "function g(n) { return n; }\n"
        "function f(k) { return show(k - 1, k + 1, g(k - 2)) + \",\" + show(g(k + 3) + g(k), k, "
        "1); }\n"
        "var r = f(5) + \"/\" + f(2147483647);";
    const std::string model = RunWithShow(text, false);
    EXPECT_EQ(model,
              "r = Integer:4;Integer:6;Integer:3;,Integer:13;Integer:5;Integer:1;/"
              "Integer:2147483646;Integer:2147483648;Integer:2147483645;,"
              "Integer:4294967297;Integer:2147483647;Integer:1;\n");
    EXPECT_EQ(RunWithShow(text, true), model + "form slots\n");
}

// A global name read in a body: found among the machine's globals while
// nothing on the way holds it, and the other way whenever something does
// (a method's `this`, a scope between, a global defined, replaced or
// removed between calls).
TEST(SlotProgram, GlobalNamesAgreeWithTheTokenReader) {
    const std::string programs[] = {
        // A global function redefined between two calls of its caller.
        "function h() { return 1; } function f() { return h() * 10 + h(); } var a = f();\n"
        "function h() { return 2; } var b = f();",
        // A global variable holding a function, given another one.
        "function one() { return 1; } function two() { return 2; } var h = one;\n"
        "function f() { return h() * 10; } var a = f(); h = two; var b = f(); h = 3;\n"
        "var c; try { c = f(); } catch (e) { c = \"\" + e; }",
        // A global defined after the first call, then read.
        "function f() { return later + 1; } var a; try { a = f(); } catch (e) { a = \"\" + e; }\n"
        "var later = 3; var b = f(); later = 5; var c = f();",
        // A statement that starts with a global name, and a global stepped.
        "var g = 1; function f() { g++; g += 2; h(); return g; } function h() { g *= 2; }\n"
        "var a = f(); var b = f();",
        // A method: its `this` and its class's functions come first.
        "function h() { return 4; } class C { var h = 7; function m() { return h + g(); }\n"
        "  function g() { return 1; } } function g() { return 100; }\n"
        "var r = new C().m(); function k() { return g() + h(); } var r2 = k();",
        // A global function called as an object's method: that object's
        // members come first.
        "var v = 1; function f() { return v * 10 + w; } var w = 2;\n"
        "class C { var v = 3; var w = 4; var fn; } var o = new C(); o.fn = f; var r0 = f();\n"
        "var r = o.fn(); var r2 = f(); var r3 = o.fn();",
        // A function made in a function: its scope lies between.
        "var g = 1; function outer() { function inner() { return g; } var a = inner(); var g = 2;\n"
        "  return a * 10 + inner(); } var r = outer();",
        // A global whose value is a class, or no function.
        "class K { var v = 3; } function f() { var o = K(); return o.v; } var a; try { a = f(); }\n"
        "catch (e) { a = \"\" + e; } var n = 5; function g() { return n(); } var b;\n"
        "try { b = g(); } catch (e) { b = \"\" + e; }",
        // Deep recursion through a global name, to the call bound.
        "function d(n) { return d(n + 1); } var r; try { r = d(0); } catch (e) { r = \"\" + e; }",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        ExpectFormsAgree(Utf16Text(program));
    }
}

// A native the script calls, acting on what its data names while a call
// runs: lets go of the scopes of a global function or of a class's
// functions, defines `k` (7) in a global function's scope, or gives the
// global the value of the global `g`.
struct ScopeDrop {
    enum Action { kFunctionScopes, kClassReferences, kDefineInScope, kReplaceByG };
    const char16_t* target;
    Action action;
};

Pellion::PLObject* DropScopes(Pellion::PLContext* ctx, std::uintptr_t data, Pellion::PLObject*,
                              Pellion::PLObject**, u32) {
    const auto* drop = reinterpret_cast<const ScopeDrop*>(data);
    Pellion::PLMachineServices* machine = ctx->GetMachine();
    if (drop->action == ScopeDrop::kClassReferences) {
        if (Pellion::PLClass* cls = machine->FindClass(Pellion::PLName(drop->target)))
            cls->BreakReferences();
        return nullptr;
    }
    Pellion::PLObject* global = machine->GetMachineObject();
    if (drop->action == ScopeDrop::kReplaceByG) {
        Pellion::PLObject* g = global->FindMember(ctx, Pellion::PLName(u"g"));
        ctx->ReleaseObject(global->SetMember(ctx, Pellion::PLName(drop->target), g));
        return nullptr;
    }
    Pellion::PLObject* found = global->FindMember(ctx, drop->target);
    Pellion::PLObject* target = found ? found->Dereference() : nullptr;
    if (target && target->GetTypeCode() == Pellion::kTypeFunction) {
        auto* function = static_cast<Pellion::PLFunctionObject*>(target);
        if (drop->action == ScopeDrop::kFunctionScopes) {
            function->ReleasePrototypeScopes();
        } else if (Pellion::PLNamespace* scope = function->GetPrototype(0)->GetScope()) {
            ctx->ReleaseObject(
                scope->DefineMember(ctx, Pellion::PLName(u"k"), ctx->NewInteger(7, 7)));
        }
    }
    ctx->ReleaseObject(found);
    return nullptr;
}

// The script's result with `drop()` defined, in one form.
std::string RunWithScopeDrop(const char* text, const ScopeDrop& drop, bool resolved,
                             const char16_t* slotFunction) {
    if (!SSystem::InitializeRuntime())
        return "no runtime";
    Pellion::PLVirtualMachine machine;
    machine.Initialize(1);
    Pellion::PLContext* ctx = machine.GetMainContext();
    ctx->SetResolvedForm(resolved);
    machine.GetParseContext()->SetResolvedForm(resolved);
    auto* prototype = new Pellion::PLFunctionPrototype;
    prototype->SetNative(DropScopes, reinterpret_cast<std::uintptr_t>(&drop));
    auto* function =
        new Pellion::PLFunctionObject(prototype, ctx->GetCachedClass(Pellion::kCacheFunction));
    ctx->ReleaseObject(machine.DefineMember(ctx, Pellion::PLName(u"drop"), function));
    const std::u16string script = Utf16Text(text);
    machine.RunScriptText(ctx, SSystem::SString(script.c_str()), SSystem::SString(u"drop"));
    std::string report = script_test::ExceptionAndResults(machine, ctx);
    if (resolved && slotFunction) {
        const char* form = BodyFormOf(machine, slotFunction);
        report += std::string("form ") + (form ? form : "none") + "\n";
    }
    machine.Terminate();
    return report;
}

// A call's scope let go by its prototype while the call runs (a class's
// references broken, a function's scopes dropped): the call still reads
// through it, as the token reader's frame, which holds a reference, does.
// A name a call's scope gains hides the global from then on, and a
// global given another value is read anew.
TEST(SlotProgram, CallScopesChangedWhileCallsRun) {
    struct Case {
        const char* text;
        ScopeDrop drop;
        const char16_t* slotFunction;
        const char* expected;
    };
    const Case cases[] = {
        {"var k = 5; function f(n) { drop(); return n + k; } function g() { return f(1) * 10; }\n"
         "var r = g(); var r2; try { r2 = g(); } catch (e) { r2 = \"\" + e; }",
         {u"f", ScopeDrop::kFunctionScopes},
         u"g",
         "r = 60\nr2 = 未定義シンボル 'drop'\n"},
        // The dropped scope is the caller's as well as the callee's.
        {"var k = 2; function f(n) { if (n > 0) return f(n - 1) + k; drop(); return k; }\n"
         "function g() { return f(3); } var r = g();",
         {u"f", ScopeDrop::kFunctionScopes},
         u"f",
         "r = 8\nr2 = undefined\n"},
        {"var k = 3; class C { function m() { return n(); } function n() { drop(); return k; } }\n"
         "var r = new C().m();",
         {u"C", ScopeDrop::kClassReferences},
         nullptr,
         "r = 3\nr2 = undefined\n"},
        // A name defined between two calls in the scope a look-up passes
        // first.
        {"var k = 5; function f() { return k; } function g() { var a = f(); drop();\n"
         "  return a * 10 + f(); } var r = g(); var r2 = k;",
         {u"f", ScopeDrop::kDefineInScope},
         u"f",
         "r = 57\nr2 = 5\n"},
        // A recursive function's global name given another function
        // halfway down: the calls below and after call that one.
        {"function g(n) { return 100 + n; }\n"
         "function f(n) { if (n == 2) drop(); if (n > 0) return f(n - 1) + 1; return 0; }\n"
         "function run() { return f(4) * 1000 + f(3); } var r = run(); var r2 = f(3);",
         {u"f", ScopeDrop::kReplaceByG},
         u"run",
         "r = 104103\nr2 = 103\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string model = RunWithScopeDrop(c.text, c.drop, false, nullptr);
        EXPECT_EQ(model, c.expected);
        std::string expected = c.expected;
        if (c.slotFunction)
            expected += "form slots\n";
        EXPECT_EQ(RunWithScopeDrop(c.text, c.drop, true, c.slotFunction), expected);
    }
}

}  // namespace
