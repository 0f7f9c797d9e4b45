// A function's `this` and the number parameters that come first are bound
// in one native call. Each program gives the interpreter's text all three
// ways with every object released (the three-way check counts live
// objects); the driver counts the functions bound that way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/three_way_world.h"

namespace {

using three_way::ProgramCase;

const ProgramCase kIntegrationBoundTogetherCases[] = {
    // Methods with `this` and one, two or three leading numbers of each
    // class, after them an integer and an object, called directly and
    // virtually.
    {"MethodsWithLeadingNumbers",
     "class P {\n"
     "    double k = 0.5;\n"
     "    double one(double x) { return x * k; }\n"
     "    String two(Number a, float b) { return a + \"/\" + b + \"/\" + k; }\n"
     "    String three(double a, double b, Number c, int n, v) {\n"
     "        return (a + b + c) * n + \"/\" + v;\n"
     "    }\n"
     "}\n"
     "class Q extends P { double one(double x) { return x * k * 3; } }\n"
     "function run() {\n"
     "    P p = new P(); P q = new Q(); String out = \"\";\n"
     "    for (int i = 0; i < 3; i++) {\n"
     "        out += p.one(i + 0.5) + \",\" + q.one(i) + \",\" + p.two(i, 2.5) "
     "+ \",\" +\n"
     "               p.three(i, 0.25, 2147483647, i + 1, \"v\") + \";\";\n"
     "    }\n"
     "    return out;\n"
     "}\n",
     "$", "run P.one P.two P.three Q.one"},
    // Functions without `this`: two leading numbers, one after an integer
    // (its machine-integer entry binds them the same way).
    {"FunctionsWithLeadingNumbers",
     "function f(double a, Number b, int n) { return a * n + b; }\n"
     "function g(int n, double a) { return a - n; }\n"
     "function run() {\n"
     "    String out = \"\";\n"
     "    for (int i = 0; i < 3; i++) out += f(i * 0.5, i, i) + \",\" + g(i, "
     "1.5) + \";\";\n"
     "    return out + f(1, 2, 3);\n"
     "}\n",
     "$", "f g run"},
    // Arguments of each kind (text, truth values, 64-bit integers, the
    // int32 edges) taken by the numbers bound together, as the
    // interpreter's parameters take them.
    {"ArgumentsOfEachKind",
     "class P { String three(double a, Number b, float c) { return a + \"/\" + b + \"/\" + c; } }\n"
     "function run() {\n"
     "    P p = new P(); long big = 5000000000;\n"
     "    return p.three(\"2.5\", true, big) + \";\" + p.three(1, 2147483647, -2147483648) +\n"
     "           \";\" + p.three(\"x\", false, -0.5);\n"
     "}\n",
     "2.5/-1/705032704;1/2147483647/-2147483648;0./0/-0.5", "P.three"},
};

class BoundTogether : public three_way::CaseSuite<ProgramCase> {};

TEST_P(BoundTogether, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

// Which functions bind together: `this` with one leading number or more,
// two leading numbers or more without `this`; a number after another
// parameter, `this` alone or one number alone are bound one by one.
TEST(BoundTogetherCounts, ThisOrTwoLeadingNumbers) {
    struct Case {
        const char* script;
        const char* call;
        u32 joint;
    };
    const Case cases[] = {
        {"class P { double one(double x) { return x; } }", "new P().one(1)", 1},
        {"class P { double two(int n, double x) { return x; } }", "new P().two(1, 2)", 0},
        {"class P { int none() { return 1; } }", "new P().none()", 0},
        {"function two(double a, Number b) { return a + b; }", "two(1, 2)", 1},
        {"function one(double a) { return a; }", "one(1)", 0},
        {"function mixed(double a, int n, double b) { return a + b; }", "mixed(1, 2, 3)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        three_way::World world(compiler_test::Way::kCompiled);
        ASSERT_TRUE(world.Load(c.script, "case"));
        (void)world.Call(c.call);
        EXPECT_GE(world.driver->GetCompiledCount(), 1u);
        EXPECT_EQ(world.driver->GetJointBindingCount(), c.joint);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, BoundTogether, testing::ValuesIn(kIntegrationBoundTogetherCases),
                         three_way::CaseName());

}  // namespace
