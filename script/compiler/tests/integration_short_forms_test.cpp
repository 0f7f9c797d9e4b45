// The short forms compiled code takes for the commonest integer work give
// what the interpreter gives: an add or subtract of a small constant as
// one add of an immediate, a compare of a variable with a constant the
// other way round, an if branch that keeps the registers its condition
// loaded, a return straight from a variable's register, and direct calls
// that save only the temporaries needed after them.
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct ShortFormCase {
    ProgramCase program;
    u32 directCalls;  // direct call sites the compiled ways must have made at least
};

const ShortFormCase kCases[] = {
    // The immediate's bounds (2^31 - 1 either way takes the short form,
    // 2^31 does not), wrapping past the type's ends, and the result types
    // of mixed widths.
    {{"AddAndSubtractConstantsOfEveryWidth",
      "function a(byte b, short s, int i, long l) {\n"
      "    return (b + 1) + \",\" + (b - 1) + \",\" + (s + 32767) + \",\" + (s - -2147483647) +\n"
      "        \",\" + (i + 2147483647) + \",\" + (i - 2147483647) + \",\" + (i - 2147483648) +\n"
      "        \",\" + (l + 2147483648) + \",\" + (l - 2147483647) + \",\" + (i - -1) + \",\" +\n"
      "        (l + 0) + \",\" + (1 - i);\n"
      "}\n"
      "function run() {\n"
      "    long big = 1; big = big << 62; big = big + (big - 1);\n"
      "    return a(127, -32768, 2147483647, big) + \"|\" + a(-128, 32767, -2147483647, -big) +\n"
      "        \"|\" + a(0, 0, 0, 0);\n"
      "}\n",
      "128,126,-1,2147450879,4294967294,0,-1,-9223372034707292161,9223372034707292160,"
      "2147483648,9223372036854775807,-2147483646|-127,-129,65534,2147516414,0,"
      "-4294967294,-4294967295,-9223372034707292159,9223372034707292162,-2147483646,"
      "-9223372036854775807,2147483648|1,-1,32767,2147483647,2147483647,-2147483647,"
      "-2147483648,2147483648,-2147483647,1,0,1",
      "a run"},
     0},
    // Every compare of a cached variable with a constant, around the
    // constant and at the ends of int, as a branch and as a value.
    {{"CompareVariablesWithConstants",
      "function c(int n) {\n"
      "    String t = \"\";\n"
      "    if (n < 3) t += \"a\"; if (n <= 3) t += \"b\"; if (n > 3) t += \"c\";\n"
      "    if (n >= 3) t += \"d\"; if (n == 3) t += \"e\"; if (n != 3) t += \"f\";\n"
      "    if (n < -2147483647) t += \"g\"; if (n > 2147483646) t += \"h\";\n"
      "    if (n >= -1) t += \"i\";\n"
      "    boolean below = n < 3;\n"
      "    return t + (n >= 3) + below;\n"
      "}\n"
      "function l(long v) { return (v < 5) + \",\" + (v == -5) + \",\" + (v > 2147483647); }\n"
      "function run() {\n"
      "    long big = 1; big = big << 40;\n"
      "    return c(2) + \",\" + c(3) + \",\" + c(4) + \",\" + c(-2147483648) + \",\" +\n"
      "        c(2147483647) + \",\" + c(-1) + \";\" + l(4) + \";\" + l(-5) + \";\" + l(big);\n"
      "}\n",
      "abfifalsetrue,bdeitruefalse,cdfitruefalse,abfgfalsetrue,cdfhitruefalse,abfifalsetrue;"
      "true,false,false;true,true,false;false,false,true",
      "c l run"},
     0},
    // The branch after an if's condition uses the registers the condition
    // loaded, also when the condition assigned the variable; the code
    // after the if, reached by the jump too, loads them again (p: the
    // branch caches variables the jump's way never loaded; q: a call in
    // the branch changes the registers). An else branch, and what follows
    // a branch that returns, start from the registers at the jump.
    {{"IfBranchesKeepTheConditionsRegisters",
      "function k(int n) {\n"
      "    int m = n;\n"
      "    if ((m = m + 1) > 3) { m = m * 2; return m; }\n"
      "    if (m++ < 2) return m + 100;\n"
      "    if (m > 2) { int q = m; m = q + 10; } else { m = m - 10; }\n"
      "    if (g(m) > 30) return m + 1000;\n"
      "    return m;\n"
      "}\n"
      "function g(int x) { return x * 3; }\n"
      "function p(int n) {\n"
      "    int a = n; int b = n * 2; int c = n * 3;\n"
      "    g(0);\n"
      "    if (a > 5) { b = c + 1; }\n"
      "    return b + c * 100;\n"
      "}\n"
      "function q(int n) {\n"
      "    int a = n;\n"
      "    if (a > 5) g(a + 100);\n"
      "    if (a < 0) return -a;\n"
      "    if (a == 3) return 33; else a = a * 2;\n"
      "    return a + 1;\n"
      "}\n"
      "function run() {\n"
      "    g(0);\n"
      "    return q(7) + \",\" + q(-4) + \",\" + q(3) + \",\" + q(2) + \";\" + p(3) + \",\" +\n"
      "        p(7) + \";\" + k(0) + \",\" + k(1) + \",\" + k(2) + \",\" +\n"
      "        k(3) + \",\" + k(-5) + \",\" + k(-1);\n"
      "}\n",
      "15,4,33,5;906,2122;102,1013,1014,8,97,101", "k g p q run"},
     1},
    // The integer entry loads each integer parameter with its own width
    // (the narrowing) into its cache register; the body starts from the
    // registers both entries leave alike. run() calls w through the script
    // machine (its first entry), x straight into w's integer entry.
    {{"BothEntriesMeetAtTheBody",
      "function w(int a, String s, short b, long c, byte d) {\n"
      "    int t = a + b;\n"
      "    return s + t + \",\" + c + \",\" + (a - 1) + \",\" + (b + 1) + \",\" + d;\n"
      "}\n"
      "function x(int a) { return w(a, \"x\", a * 1000, a, a * 3); }\n"
      "function run() {\n"
      "    w(0, \"\", 0, 0, 0);\n"
      "    return w(70000, \"p\", 70000, 5, 300) + \";\" + x(40) + \";\" + x(-40);\n"
      "}\n",
      "p74464,5,69999,4465,44;x-25496,40,39,-25535,120;x25496,-40,-41,25537,-120", "w x run"},
     1},
    // Results of direct calls in every position of an expression and calls
    // in the arguments of calls: what the caller keeps is saved, the
    // arguments are not needed after.
    {{"DirectCallsSaveWhatTheirCallerKeeps",
      "function g(int n) { return n * 3; }\n"
      "function h(int x, int y, int z) { return x * 100 + y * 10 + z; }\n"
      "function m(int a) { return g(a) + g(a + 1) * g(a - 1) + (g(1) + g(2) + g(3)); }\n"
      "function n(int a) { return h(g(2), g(3) + 1, 7) * 1000 + h(a, g(a), a - 1); }\n"
      "function s(int a) { String t = \"s\" + g(4) + g(a); return t + g(a - 1); }\n"
      "function run() {\n"
      "    g(0); h(0, 0, 0);  // compiled first: the others call straight into them\n"
      "    return m(5) + \";\" + m(-2) + \";\" + n(5) + \";\" + s(6);\n"
      "}\n",
      "249;39;707654;s121815", "g h m n s run"},
     10},
    // A call that raises while a string and the result of an earlier call
    // are held: both are released, the message keeps its line.
    {{"ACallRaisesWhileItsCallerHoldsValues",
      "function g(int n) { return n * 3; }\n"
      "function boom(int n) { return 10 / n; }\n"
      "function t(int a) {\n"
      "    return \"t\" + g(a) + (g(a) + boom(a - 1));\n"
      "}\n"
      "function run() { g(0); boom(1); return t(3) + \";\" + t(1); }\n",
      "null | 零除算エラー @ 2", "g boom t run"},
     3},
};

class ShortForms : public three_way::CaseSuite<ShortFormCase> {};

TEST_P(ShortForms, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam().program);
    three_way::ExpectCompiledCounts(
        GetParam().program, [&](const Pellion::PLCompileDriver& driver) {
            EXPECT_GE(driver.GetDirectCallCount(), GetParam().directCalls);
        });
}

INSTANTIATE_TEST_SUITE_P(Programs, ShortForms, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ShortFormCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
