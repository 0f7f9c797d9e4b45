// Compiled code that calls compiled code straight into its code (its own
// function, or one compiled before it) gives what the interpreter gives:
// results, exceptions and their lines through several direct calls, a
// fault deep down that releases what every caller owned, and the same
// call depth (counted with the calls made through the script machine).
#include <gtest/gtest.h>

#include <string>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

struct DirectCase {
    ProgramCase program;
    u32 directCalls;  // direct call sites the compiled ways must have made at least
    // Functions whose results direct calls take unboxed (every return a
    // machine integer, the last statement a return).
    u32 integerResults = 0;
};

const DirectCase kCases[] = {
    {{"SelfRecursionWithObjects",
      "function sum(int n, String tag) { if (n == 0) return tag; return sum(n - 1, tag + n); }\n"
      "function run() { return sum(5, \"t\"); }\n",
      "t54321", "sum run"},
     1},
    // quad is compiled after twice: its calls reach twice's code in the
    // module made before.
    {{"IntoCodeCompiledBefore",
      "function twice(int x) { return x * 2; }\n"
      "function quad(int x) { int y = twice(x); return twice(y) + twice(0); }\n"
      "function run() { twice(0); return quad(5) + \",\" + quad(-3); }\n",
      "20,-12", "twice quad run"},
     3,
     2},
    // Integer parameters of every width take machine integers through the
    // callee's integer entry, narrowed as the boxed argument would be.
    {{"IntegerParametersOfEveryWidth",
      "function w(byte b, short s, int i, long l) { return b + \",\" + s + \",\" + i + \",\" + l; "
      "}\n"
      "function pass(long v) {\n"
      "    return w(v, v, v, v) + \";\" + w(v + 1, v * 2, -v, v - 1);\n"
      "}\n"
      "function run() { w(0, 0, 0, 0); return pass(70000) + \"|\" + pass(-129); }\n",
      "112,4464,70000,70000;113,8928,-70000,69999|127,-129,-129,-129;-128,-258,129,-130",
      "w pass run"},
     2},
    // odd is compiled after even, whose calls of odd go through the script
    // machine: the depth counts both kinds of call.
    {{"DirectAndMachineCallsInTurn",
      "function even(int n) { if (n == 0) return true; return odd(n - 1); }\n"
      "function odd(int n) { if (n == 0) return false; return even(n - 1); }\n"
      "function run() { return even(10) + \",\" + odd(7); }\n",
      "true,true", "even odd run"},
     1},
    // The exception is raised three calls down, at its own line, and each
    // caller's string in flight goes.
    {{"UncaughtThroughDirectCalls",
      "function down(int n) {\n"
      "    if (n == 0)\n"
      "        return 10 / n;\n"
      "    return \"x\" + n + down(n - 1);\n"
      "}\n"
      "function run() { return down(3); }\n",
      "null | 零除算エラー @ 3", "down run"},
     1},
    {{"CaughtAboveDirectCalls",
      "function down(int n) {\n"
      "    if (n == 0)\n"
      "        return 10 / n;\n"
      "    return \"x\" + n + down(n - 1);\n"
      "}\n"
      "function run() {\n"
      "    try { return down(4); } catch (e) { return \"caught \" + e; }\n"
      "}\n",
      "caught 零除算エラー", "down"},
     1},
    // The machine faults in get, under three direct calls of deep that
    // each hold a string made for the call: all are released.
    {{"FaultReleasesEveryCallersTemporaries",
      "function get(int k) {\n"
      "    Int32Pointer p = new Int32Pointer(2);\n"
      "    return p[k];\n"
      "}\n"
      "function deep(int n, int k) {\n"
      "    String held = \"h\" + n;\n"
      "    if (n == 0)\n"
      "        return get(k);\n"
      "    return held + (\"x\" + n) + deep(n - 1, k);\n"
      "}\n"
      "function run() { get(0); return deep(3, 9); }\n",
      "null | 指標が範囲を超えています @ 3", "get deep run"},
     2,
     1},
    // The same through a fault in the function itself, three deep.
    {{"FaultInTheRecursingFunction",
      "function deep(int n, int k) {\n"
      "    Int32Pointer p = new Int32Pointer(2);\n"
      "    if (n == 0)\n"
      "        return p[k];\n"
      "    return \"x\" + n + deep(n - 1, k);\n"
      "}\n"
      "function run() { return deep(3, 5); }\n",
      "null | 指標が範囲を超えています @ 4", "deep run"},
     1},
    {{"IntegerResultsUnboxed",
      "function fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
      "function run() { return fib(15) + \",\" + fib(1) + \",\" + fib(-3); }\n",
      "610,1,-3", "fib run"},
     1,
     1},
    {{"IntegerResultsWrapOnSixtyFourBits",
      "function big(int n) { long v = 1; v = v << 62; if (n == 0) return v; "
      "return big(n - 1) + big(n - 1); }\n"
      "function run() { return big(1) + \",\" + big(2) + \",\" + big(1) / 3 + \",\" + "
      "big(0) * 4; }\n",
      "-9223372036854775808,0,-3074457345618258602,0", "big run"},
     1,
     1},
    // wide is compiled before narrow, whose calls take its results unboxed
    // and narrow them into its variables.
    {{"IntegerResultsNarrowedIntoVariables",
      "function wide(long v) { return v * 65536; }\n"
      "function narrow(int x) {\n"
      "    int y = wide(x);\n"
      "    short s = wide(x + 1);\n"
      "    byte b = wide(x) + 129;\n"
      "    return y + \",\" + s + \",\" + b;\n"
      "}\n"
      "function run() { wide(0); return narrow(40000) + \"|\" + narrow(-1); }\n",
      "-1673527296,0,-127|-65536,0,-127", "wide narrow run"},
     2,
     1},
    // A string, a fall off the end, an empty return and a truth value are
    // no machine integers: these results stay boxed (w's are integers).
    {{"ResultsThatAreNoIntegerStayBoxed",
      "function s(int n) { if (n == 0) return \"s\"; return s(n - 1) + n; }\n"
      "function t(int n) { if (n > 0) return n; }\n"
      "function u(int n) { if (n > 0) return n; return; }\n"
      "function v(int n) { return n > 0; }\n"
      "function w(int n) { if (n > 1) return w(n - 1) * 2; return 1; }\n"
      "function run() { return s(3) + \",\" + t(2) + \",\" + t(0) + \",\" + u(0) + \",\" + "
      "v(1) + \",\" + w(5) / 3 + \",\" + w(1) / 2 + \",\" + w(2) / 4; }\n",
      "s123,2,null,null,true,5,0,0", "s t u v w run"},
     2,
     1},
    {{"ExceptionUnderIntegerResults",
      "function d(int n) {\n"
      "    if (n == 0)\n"
      "        return n / n;\n"
      "    return d(n - 1) + 1;\n"
      "}\n"
      "function run() { return d(3); }\n",
      "null | 零除算エラー @ 3", "d run"},
     1,
     1},
};

class DirectCalls : public three_way::CaseSuite<DirectCase> {};

TEST_P(DirectCalls, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam().program);
    three_way::ExpectCompiledCounts(
        GetParam().program, [&](const Pellion::PLCompileDriver& driver) {
            EXPECT_GE(driver.GetDirectCallCount(), GetParam().directCalls);
            EXPECT_EQ(driver.GetIntegerResultCount(), GetParam().integerResults);
        });
}

INSTANTIATE_TEST_SUITE_P(Programs, DirectCalls, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DirectCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
