// Deep recursion is the same in the three ways a function runs: a script
// thread's stack holds the call bound, the bound's own depth returns its
// value, and one call more raises the nesting message, interpreted,
// compiled to bytecode and compiled to native code alike. One test per way:
// under wine each way takes a minute or more.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/thread/script_stack.h"
#include "script/compiler/tests/support/differential_runner.h"
#include "script/core/nesting_guard.h"

namespace {

using compiler_test::Way;
using differential_test::GeneratedProgram;
using differential_test::RunOneWay;
using differential_test::WayRun;

struct DepthRun {
    GeneratedProgram program;
    Way way;
    std::string expected;
    int raiseLine;  // 0 when no exception is expected
    WayRun outcome;
};

class RecursionDepth : public ::testing::TestWithParam<Way> {};

TEST_P(RecursionDepth, ReachesTheCallBoundAndRaisesPastIt) {
    const int bound = static_cast<int>(Pellion::PLNestingGuard::kMaxCallDepth);
    // Compiled f calls itself straight into its code; through g, compiled
    // after f, every other call goes through the script machine and the
    // other straight in, two calls a level.
    const struct {
        const char* functions;
        int levelsAtBound;  // f(levelsAtBound) makes exactly `bound` calls
        int callsPerLevel;
        bool counts;    // f(n) returns n (else 1)
        int raiseLine;  // the call that passes the bound
        int functionCount;
    } kShapes[] = {
        {"function f(int n) {\n if (n <= 1) return 1;\n return 1 + f(n - 1);\n}\n", bound, 1, true,
         3, 1},
        {"function f(int n) {\n if (n <= 1) return 1;\n return f(n - 1);\n}\n", bound, 1, false, 3,
         1},
        {"function f(int n) {\n if (n <= 1) return 1;\n return 1 + g(n - 1);\n}\n"
         "function g(int n) {\n return f(n);\n}\n",
         bound / 2, 2, true, 6, 2},
        // A method that hands its number back as a pair, called virtually
        // (its `this` cast by the call's native, released where the bound
        // refuses the call).
        {"class A {\n double m(double n) {\n if (n <= 1) return n * 1 + 1;\n"
         " double r = this.m(n - 1);\n r += 1;\n return r;\n }\n}\n"
         "function f(int n) {\n A a = new A();\n return a.m(n - 1);\n}\n",
         bound, 1, true, 4, 2},
    };
    std::vector<DepthRun> runs;
    const Way way = GetParam();
    for (const auto& shape : kShapes) {
        // The bound's calls (one fewer for two a level), then one more.
        for (const int levels : {shape.levelsAtBound, shape.levelsAtBound + 1}) {
            const bool past = (levels - 1) * shape.callsPerLevel + 1 > bound;
            runs.push_back(
                {{shape.functions, "f(" + std::to_string(levels) + ")", shape.functionCount},
                 way,
                 past ? "exception: 入れ子が深すぎます"
                      : "value: " + std::to_string(shape.counts ? levels : 1),
                 past ? shape.raiseLine : 0,
                 {}});
        }
    }
    // Every run on one thread that has the size of a script thread.
    ASSERT_TRUE(SSystem::RunOnScriptStack([&runs] {
        for (DepthRun& run : runs)
            run.outcome = RunOneWay(run.program, run.way, 600000);
    }));
    for (const DepthRun& run : runs) {
        const std::string where = std::string(compiler_test::WayName(run.way)) + ": " +
                                  run.program.script + run.program.call;
        ASSERT_TRUE(run.outcome.loaded) << where;
        EXPECT_FALSE(run.outcome.timedOut) << where;
        if (run.way != Way::kInterpreted) {
            EXPECT_EQ(run.outcome.compiled, run.program.functions) << where;
        }
        EXPECT_EQ(run.outcome.text, run.expected) << where;
        // The message is raised at the call that passes the bound.
        EXPECT_EQ(run.outcome.errorLine, run.raiseLine) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, RecursionDepth,
                         ::testing::Values(Way::kInterpreted, Way::kCompiled, Way::kJit),
                         [](const ::testing::TestParamInfo<Way>& info) {
                             return std::string(compiler_test::WayName(info.param));
                         });

}  // namespace
