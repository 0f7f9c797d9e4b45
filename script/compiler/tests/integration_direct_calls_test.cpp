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
     3},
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
     2},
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
};

class DirectCalls : public three_way::CaseSuite<DirectCase> {};

TEST_P(DirectCalls, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam().program);
    for (three_way::Way way : {three_way::Way::kCompiled, three_way::Way::kJit}) {
        SCOPED_TRACE(three_way::WayName(way));
        three_way::World world(way);
        ASSERT_TRUE(world.Load(GetParam().program.script, GetParam().program.name));
        (void)world.Call("run()");
        EXPECT_GE(world.driver->GetDirectCallCount(), GetParam().directCalls);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DirectCalls, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DirectCase>& info) {
                             return std::string(info.param.program.name);
                         });

}  // namespace
