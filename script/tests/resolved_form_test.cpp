// Expressions run from their resolved form leave exactly what the token
// reader leaves: values, messages, positions and steps, also where the
// reading depends on values (casts, && and ||, ?:), on tokens that are not
// well formed, and past the resolver's bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "script/tests/support/resolved_form_runner.h"

namespace {

using script_test::CompareForms;
using script_test::RunInForm;
using script_test::Utf16Text;

TEST(ResolvedForm, AgreesWithTheTokenReader) {
    const std::string longChain = [] {
        std::string sum = "var long_sum = 0";
        for (int i = 0; i < 300; ++i)
            sum += " + " + std::to_string(i);
        return sum + ";";
    }();
    const std::string deepPrefix = "var deep = " + std::string(60, '-') + "5;";
    const std::string programs[] = {
        "var a = 3; var b = a * 2 + 1; var c = a++ + ++a - b--;",
        "var x = (int) 3.75 + 1; var y = (double) 7 / 2; var z = (x) + (y);",
        "class P { var n = 2; function twice() { return this.n * 2; } }\n"
        "var p = new P(); var t = p.twice() + p.n; var q = [1, 2, 3][1] + {u: 5}.u;",
        // A syntax error in a branch never taken is never raised.
        "var s = false && (1 + ); var o = true || ]; var w = 1 ? 2 : (3 +);",
        "var e = 1; e = e + ;",
        "var u = 1 + undefinedName * 2;",
        "var h = this;",
        "var i = 0; while (i < 40) i += 1 + i % 3;",
        "var m = 5; m += m -= 2; var n2 = m = m * 2;",
        "var str = \"a\" + 1 + 2.5 + true + null;",
        "function f(n) { if (n < 2) return n; return f(n - 1) + f(n - 2); } var fib = f(12);",
        longChain,
        deepPrefix,
        "var a1 = 1 2;",
        "var b1 = (1, 2);",
        "var c1 = 5 ++ 3;",
        // Statements that start with a name: a variable, a function (its
        // qualifier), a member of this, a member step, an unknown name.
        "var g = 0; function inc(int k) { g += k; return g; } inc(2); g++; g; inc(g) * 2;",
        "class Q { var n = 1; function add(int k) { n += k; return this; }\n"
        "  function bump() { n++; add(2); add(3).add(4); n; return n; } }\n"
        "var q = new Q(); var r = q.bump(); q.add(5); q.n++; q.n;",
        "var v = 1; v = v + 1; notDefined; v = notDefinedEither + 1; v++;",
        "var arr = [1, 2]; arr[0] = arr[1] + 3; arr.length; Q2;",
        // Member steps after the first name: an expression, a missing
        // member, and a class reached through them (a declaration).
        "class Outer { static var count = 0; class Inner { var v = 7; } }\n"
        "var obj = new Outer(); Outer.count = 3; Outer.count++; obj.missing; obj.missing = 1;\n"
        "Outer.Inner inner = new Outer.Inner(); inner.v += Outer.count; var got = inner.v;",
        "function twice(int a) { return a * 2; }\n"
        "function outer() { var f = twice; f(2); return f(4); } var o = outer(); outer();",
        // Names looked up where they stood before, unless a scope between
        // has changed: a global made later, a local of a later run that
        // shadows, block scopes of loops and branches, parameters of
        // calls at other depths.
        "function show() { try { return v; } catch (e) { return \"none\"; } }\n"
        "var a = show(); var v = 3; var b = show(); v = 4; var c = a + b + show();",
        "var x = \"g\"; var r = \"\"; for (int i = 0; i < 3; i++) { r += x; if (i == 1) continue;\n"
        "  var x = \"b\" + i; r += x; } r += x;",
        "function walk(n, acc) { if (n == 0) return acc; var t = n * 2;\n"
        "  for (int i = 0; i < 2; i++) { acc += t + i; if (i) { var t = 100; acc += t; } }\n"
        "  return walk(n - 1, acc); } var w = walk(3, 0);",
        "class K { var m = 1; function get() { return m; } function shadow(m) { return m + get(); "
        "} }\n"
        "var k = new K(); var s = k.shadow(5) + k.get(); k.m = 7; s += k.shadow(1);",
        // A number literal as the right operand of a number's arithmetic or
        // ordering (read where it stands), next to the operands and
        // operators that still take a copy; the literal keeps its value
        // when the result is changed afterwards.
        "var a = 7; int b = 3; long c = 5; double d = 2.5; byte by = 127; var r = a - 1 + b * 2 -\n"
        "  c / 2 + d % 2 + (a << 2) + (b >> 1) + (c >>> 1) + (a & 3) + (b | 8) + (c ^ 1) + by + "
        "1;\n"
        "var t = 0; if (a < 2) t += 1; if (d <= 2.5) t += 2; if (b > 2.9) t += 4; if (c >= 5) t += "
        "8;\n"
        "var f = b / 2.0 + b - 0.5 + 7 / 2 + 1.5 * 2; var eq = (a == 7) + (a != 7.0) + (a === 7);\n"
        "var s = \"x\" + 1 + 2; var bl = true + 1; var ch = 'a' + 1;\n"
        "function more(x) { var y = x + 0; y += 10; y++; return y - 1; } var m = more(1) + "
        "more(1);\n"
        "var acc = 0; for (int i = 0; i < 5; i++) { var one = i + 1; one++; acc += one * 2; }",
        "int q = 5; var z = q +\n 1 - q / 0;",
        "long q = 5; var z = q % 0;",
        "var nv = null; var e1 = nv - 1;",
        "var o = new Object(); var e2 = o < 1;",
        // Globals read from a function while names are added before and
        // after them among the machine's globals, and a global function
        // called from another.
        "function rd() { return zz; } function sq(n) { return n * n + rd(); }\n"
        "var a = 0; try { a = rd(); } catch (e) { a = -1; } var zz = 2; var b = sq(3);\n"
        "var zy = 5; var c = rd() + sq(2); var aaa = 1; zz = 9; var zzz = 4; var d = rd() + sq(1);",
        // Conditions that end in an order test of numbers (answered as a
        // truth value), next to ones that do not: every order operator,
        // the integer and real forms, NaN, mixed widths, a text or a
        // Boolean or null or an object on either side, casts, chains,
        // and tokens left over in the group.
        "var t = 0; int i3 = 3; long big = 9007199254740993; double nan = 0.0 / 0.0; byte bw = "
        "130;\n"
        "var n2 = 2; var r2 = 2.5; var txt = \"4\"; var tr = true;\n"
        "if (i3 < 4) t += 1; if (i3 <= 3) t += 2; if (i3 > 3) t += 4; if (i3 >= 3.5) t += 8;\n"
        "if (big > 9007199254740992.0) t += 16; if (big > 9007199254740992) t += 32;\n"
        "if (nan < 1) t += 64; if (nan >= nan) t += 128; if (1 < nan) t += 256;\n"
        "if (bw < 0) t += 512; if (n2 < r2) t += 1024; if (r2 <= n2) t += 2048;\n"
        "if (i3 < txt) t += 4096; if (txt < i3) t += 8192; if (tr < 2) t += 16384;\n"
        "if (i3 < (int) 3.75) t += 32768; if (i3 < 4 == true) t += 65536; if (1 < 2 < 3) t += 1;\n"
        "if (i3 > -1 && i3 < 10) t += 2; if (i3 < 4 ? false : true) t += 4; if ((i3 < 4)) t += 8;\n"
        "var w = 0; while (w < 7.5) w += 2; do { w--; } while (w >= 3);\n"
        "for (double d = 0; d <= 1; d += 0.25) t += 1; for (int k = 10; k > n2; k -= 3) t += k;",
        "int a = 1; if (a < null) a = 2;",
        "int a = 1; var o = new Object(); while (a < o) a++;",
        "int a = 1; for (; a < \"x\"; a++) ;",
        "var a = 1; if (a < 2 3) a = 5; var b = a;",
        "var a = 1; if (a <) a = 5;",
        "var a = \"b\"; if (a < \"c\") a = \"yes\"; if (a >= 1) a = 1;",
        // Statements and loop steps that end in a postfix ++ or -- whose
        // value is dropped, on numbers of every form, through variables,
        // members and elements, next to ones whose value is used and ones
        // that raise.
        "int i = 0; long l = 9223372036854775807; double d = 0.5; byte by = 127; var v = 3;\n"
        "char ch = 'a'; short sh = -32768; var t = 0; i++; l++; d--; by++; v--; ch++; sh--;\n"
        "for (double x = 0; x < 2; x++) t += x; for (var y = 5; y > 0; y--) t += y;\n"
        "var w = i++ + 1; var z = v-- * 2; t++; t--; (t)++; var arr = [1, 2.5]; arr[1]++;\n"
        "class H { var f = 1; int g = 2; } var h = new H(); h.f++; h.g--; var u = h.f + h.g;",
        "const int c = 1; var k = 0; k++; c++; k++;",
        "var s = \"a\"; s++; var after = 1;",
        "var n = null; n--; var after = 1;",
        "var o = new Object(); o++; var after = 1;",
        "var m = 1; m++ 2; var after = m;",
        // Runaway recursion ends at the same call in both forms.
        "function down(n) { return down(n + 1); } var depth = 0;\n"
        "try { down(0); } catch (e) { depth = e; } down(1);",
    };
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        // The model must have run it for the comparison to mean something.
        EXPECT_NE(RunInForm(Utf16Text(program), false, 0, 5000).report, "");
        EXPECT_EQ(CompareForms(Utf16Text(program)), "");
    }
}

// A step budget that ends inside an expression ends it at the same step.
TEST(ResolvedForm, StepBudgetEndsAtTheSameStep) {
    const std::u16string program =
        u"function g(v) { return v > 3 ? v - 1 : v + 1; }\n"
        u"var s = 0; for (int i = 0; i < 1000; i++) s = s + i * 2 - (i % 7) + g(i);";
    for (std::uint64_t steps : {1, 7, 50, 333, 1000, 4321})
        EXPECT_EQ(CompareForms(program, steps), "") << steps << " steps";
    const auto run = RunInForm(program, true, 333, 5000);
    EXPECT_NE(run.report.find("実行ステップ数の上限を超えました"), std::string::npos) << run.report;
}

// Each run has a console of its own: an empty input, never the process's
// (which would feed whichever run read first, or wait on a terminal), and
// what it prints is compared with the rest.
TEST(ResolvedForm, EachRunHasAConsoleOfItsOwn) {
    const std::u16string program =
        u"var c = System.console(); var line = c.readLine(); var more = c.readLine();\n"
        u"c.printf(\"%d|%s\", 6 * 7, line); c.flush();";
    for (const bool resolved : {false, true}) {
        const std::string report = RunInForm(program, resolved, 0, 5000).report;
        EXPECT_NE(report.find("\nline = \n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nmore = \n"), std::string::npos) << report;
        EXPECT_NE(report.find("\nprinted 42|\n"), std::string::npos) << report;
    }
    EXPECT_EQ(CompareForms(program), "");
}

// Generated expression programs, from a fixed sequence of byte strings.
TEST(ResolvedForm, GeneratedProgramsAgree) {
    std::uint32_t state = 12345;
    for (int round = 0; round < 80; ++round) {
        std::vector<std::uint8_t> bytes(64 + round % 64);
        for (std::uint8_t& b : bytes) {
            state = state * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(state >> 16);
        }
        const std::string program =
            script_test::ExpressionProgram(bytes.data(), bytes.size()).Generate();
        const std::string difference = CompareForms(Utf16Text(program));
        ASSERT_EQ(difference, "") << program;
        // Without a budget too, where function bodies of short number
        // statements run without their guards.
        if (round % 4 == 0) {
            ASSERT_EQ(CompareForms(Utf16Text(program), 0), "") << program;
        }
    }
}

}  // namespace
