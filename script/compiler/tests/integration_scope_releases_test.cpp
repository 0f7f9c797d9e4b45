// The variables a return, a break, a continue or a scope's end releases
// go to one release native per run of object variables; a typed pointer's
// variable keeps its own release between runs. Each program gives the
// interpreter's text all three ways with every object released (the
// three-way check counts live objects).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/compiler/tests/support/statement_harness.h"
#include "script/compiler/tests/support/three_way_world.h"

namespace {

using statement_test::CompiledBody;
using statement_test::CountOccurrences;
using statement_test::StatementHarness;
using three_way::ProgramCase;

const ProgramCase kIntegrationScopeReleasesCases[] = {
    {"ReturnFromNestedScopes",
     "function pick(n) {\n"
     "    var a = \"a\" + n; double d = n * 0.5; String s = \"s\";\n"
     "    for (int i = 0; i < 3; i++) {\n"
     "        var b = a + i; Number m = i;\n"
     "        if (i == n) { var c = b + m; String t = c + d; return t + s; }\n"
     "    }\n"
     "    return a + d;\n"
     "}\n"
     "function run() { return pick(0) + \",\" + pick(2) + \",\" + pick(7); }\n",
     "$", "pick run"},
    {"BreakContinueAndScopeEnds",
     "function run() {\n"
     "    String out = \"\";\n"
     "    for (int i = 0; i < 6; i++) {\n"
     "        var a = i * 2; double d = i; String s = \"<\" + a;\n"
     "        if (i == 1) continue;\n"
     "        if (a >= 0) { var x = s + d; var y = x + \"|\"; out += y; }\n"
     "        if (i == 4) break;\n"
     "    }\n"
     "    return out;\n"
     "}\n",
     "$", "run"},
    // Typed pointer variables between object variables.
    {"PointerVariablesBetweenObjects",
     "function sum(int n) {\n"
     "    var a = 1; Int32Pointer p = new Int32Pointer(4); double d = 0.5;\n"
     "    Int32Pointer q = p + 1; String s = \"s\";\n"
     "    for (int i = 0; i < 4; i++) p[i] = i + n;\n"
     "    return a + d + q[0] + q[2] + s;\n"
     "}\n"
     "function run() { return sum(1) + \",\" + sum(10); }\n",
     "$", "sum run"},
    // An exception leaves every open scope too.
    {"RaiseWithManyVariables",
     "function f(n) {\n"
     "    var a = n; var b = a + 1; double d = 2; String s = \"x\";\n"
     "    if (n > 0) { var c = b * 2; return c % (n - n); }\n    return a;\n"
     "}\n"
     "function run() { var r = f(3); return r; }\n",
     "$", "f run"},
};

class ScopeReleases : public three_way::CaseSuite<ProgramCase> {};

TEST_P(ScopeReleases, SameResultAllThreeWaysAndEverythingReleased) {
    three_way::ExpectSameThreeWays(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Programs, ScopeReleases, testing::ValuesIn(kIntegrationScopeReleasesCases),
                         three_way::CaseName());

// Three object variables at a return: one native releases them all, and
// each still leaves the yp chain.
TEST(ScopeReleaseShapes, ObjectVariablesGoInOneCall) {
    StatementHarness h;
    const CompiledBody body = h.Compile("var a; var b; var c; return;");
    ASSERT_TRUE(body.errors.empty() && !body.stopped) << body.listing;
    EXPECT_EQ(body.syscalls, (std::vector<std::string>{"__npl_release_refs"})) << body.listing;
    EXPECT_EQ(CountOccurrences(body.listing, "load.64 yp,[yp]"), 3u) << body.listing;
}

// A typed pointer variable between two runs of object variables (the
// scope's variables release in name order); a run of one is a release of
// its own.
TEST(ScopeReleaseShapes, APointerVariableSplitsTheRuns) {
    StatementHarness h;
    const CompiledBody body = h.Compile("var a; var b; Int32Pointer m; var x; var y; return;");
    ASSERT_TRUE(body.errors.empty() && !body.stopped) << body.listing;
    EXPECT_EQ(body.syscalls,
              (std::vector<std::string>{"__npl_release_refs", "__npl_release_ptr_ref",
                                        "__npl_release_refs"}))
        << body.listing;
    const CompiledBody single = h.Compile("var a; Int32Pointer m; return;");
    ASSERT_TRUE(single.errors.empty() && !single.stopped) << single.listing;
    EXPECT_EQ(single.syscalls,
              (std::vector<std::string>{"__npl_release_ref", "__npl_release_ptr_ref"}))
        << single.listing;
}

}  // namespace
