// Deep recursion is the same in the three ways a function runs: a script
// thread's stack holds the call bound, the bound's own depth returns its
// value, and one call more raises the nesting message, interpreted,
// compiled to bytecode and compiled to native code alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/thread/thread.h"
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
    WayRun outcome;
};

// Every run on the one thread, which has the size of a script thread.
u32 RunAll(NBXThread*, void* parameter) {
    for (DepthRun& run : *static_cast<std::vector<DepthRun>*>(parameter))
        run.outcome = RunOneWay(run.program, run.way, 600000);
    return 0;
}

TEST(RecursionDepth, EveryWayReachesTheCallBoundAndRaisesPastIt) {
    const int bound = static_cast<int>(Pellion::PLNestingGuard::kMaxCallDepth);
    const struct {
        const char* function;
        bool counts;  // f(n) returns n (else 1)
    } kShapes[] = {
        {"function f(int n) { if (n <= 1) return 1; return 1 + f(n - 1); }\n", true},
        {"function f(int n) { if (n <= 1) return 1; return f(n - 1); }\n", false},
    };
    std::vector<DepthRun> runs;
    for (const auto& shape : kShapes) {
        for (const Way way : {Way::kInterpreted, Way::kCompiled, Way::kJit}) {
            for (const int depth : {bound, bound + 1}) {
                runs.push_back({{shape.function, "f(" + std::to_string(depth) + ")", 1},
                                way,
                                depth > bound
                                    ? "exception: 入れ子が深すぎます"
                                    : "value: " + std::to_string(shape.counts ? depth : 1),
                                {}});
            }
        }
    }
    NBXThread thread;
    ASSERT_EQ(thread.Begin(Pellion::PLNestingGuard::kScriptStackSize, 0, RunAll, &runs), 0);
    thread.WaitForEnd();
    for (const DepthRun& run : runs) {
        const std::string where = std::string(compiler_test::WayName(run.way)) + ": " +
                                  run.program.script + run.program.call;
        ASSERT_TRUE(run.outcome.loaded) << where;
        EXPECT_FALSE(run.outcome.timedOut) << where;
        if (run.way != Way::kInterpreted) {
            EXPECT_EQ(run.outcome.compiled, 1) << where;
        }
        EXPECT_EQ(run.outcome.text, run.expected) << where;
    }
}

}  // namespace
