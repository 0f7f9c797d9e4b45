// Deep recursion is the same in the three ways a function runs: a script
// thread's stack holds the call bound, the bound's own depth returns its
// value, and one call more raises the nesting message, interpreted,
// compiled to bytecode and compiled to native code alike.
#include <gtest/gtest.h>

#include <string>

#include "base/thread/thread.h"
#include "script/compiler/tests/support/differential_runner.h"
#include "script/core/nesting_guard.h"

namespace {

using differential_test::GeneratedProgram;
using differential_test::RunOneWay;
using differential_test::WayRun;

struct DepthRun {
    GeneratedProgram program;
    compiler_test::Way way;
    WayRun outcome;
};

u32 RunDepth(NBXThread*, void* parameter) {
    auto* run = static_cast<DepthRun*>(parameter);
    run->outcome = RunOneWay(run->program, run->way, 600000);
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
    for (const auto& shape : kShapes) {
        for (const compiler_test::Way way :
             {compiler_test::Way::kInterpreted, compiler_test::Way::kCompiled,
              compiler_test::Way::kJit}) {
            for (const int depth : {bound, bound + 1}) {
                DepthRun run{{shape.function, "f(" + std::to_string(depth) + ")", 1}, way, {}};
                NBXThread thread;
                ASSERT_EQ(
                    thread.Begin(Pellion::PLNestingGuard::kScriptStackSize, 0, RunDepth, &run), 0);
                thread.WaitForEnd();
                const std::string where = std::string(compiler_test::WayName(way)) + ": " +
                                          shape.function + run.program.call;
                ASSERT_TRUE(run.outcome.loaded) << where;
                EXPECT_FALSE(run.outcome.timedOut) << where;
                if (way != compiler_test::Way::kInterpreted)
                    EXPECT_EQ(run.outcome.compiled, 1) << where;
                if (depth > bound)
                    EXPECT_EQ(run.outcome.text, "exception: 入れ子が深すぎます") << where;
                else
                    EXPECT_EQ(run.outcome.text,
                              "value: " + std::to_string(shape.counts ? depth : 1))
                        << where;
            }
        }
    }
}

}  // namespace
