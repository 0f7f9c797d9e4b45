// The threads that run scripts get a script thread's stack: a body run
// through RunOnScriptStack and a job of the thread stock find at least the
// reserved size below them, whatever the system's default thread size.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

#include "base/platform/platform.h"
#include "runtime/thread/script_stack.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/thread.h"
#include "runtime/thread/thread_stack.h"

namespace script_stack_test {
namespace {

using namespace SSystem;

// What the start of a thread and the frames above the body may take.
constexpr std::size_t kSlack = 1024 * 1024;

struct Seen {
    std::size_t stackLeft = 0;
    u32 threadId = 0;
};

void Look(void* seen) {
    static_cast<Seen*>(seen)->stackLeft = CurrentThreadStackLeft();
    static_cast<Seen*>(seen)->threadId = nbx::platform::CurrentThreadId();
}

TEST(ScriptStack, ThreadsThatRunScriptsHaveTheScriptStack) {
    ASSERT_GT(CurrentThreadStackLeft(), 0u) << "the system does not say where stacks end";
    const struct {
        const char* way;
        std::function<bool(Seen&)> run;  // false when the body could not run
    } kWays[] = {
        {"RunOnScriptStack", [](Seen& seen) { return RunOnScriptStack([&] { Look(&seen); }); }},
        {"a stock thread",
         [](Seen& seen) {
             struct Job {
                 Seen* seen;
                 SSignalEvent done;
             } job{&seen, {}};
             if (!job.done.Create(true, false))
                 return false;
             const bool started = SThread::RunOnStockThread(
                                      [](void* p) {
                                          auto* j = static_cast<Job*>(p);
                                          Look(j->seen);
                                          (void)j->done.Set();
                                      },
                                      &job) != nullptr;
             return started && job.done.Wait(kInfiniteWait) == NBX_SUCCESS;
         }},
    };
    for (const auto& way : kWays) {
        Seen seen;
        ASSERT_TRUE(way.run(seen)) << way.way;
        // The body has run, on a thread of its own, before the call returned.
        EXPECT_NE(seen.threadId, 0u) << way.way;
        EXPECT_NE(seen.threadId, nbx::platform::CurrentThreadId()) << way.way;
        EXPECT_GE(seen.stackLeft, kScriptStackBytes - kSlack) << way.way;
        EXPECT_LE(seen.stackLeft, kScriptStackBytes) << way.way;
    }
}

}  // namespace
}  // namespace script_stack_test
