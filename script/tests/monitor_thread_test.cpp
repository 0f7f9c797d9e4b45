// Object monitors and stop requests across script threads, and contexts
// of one machine running script side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/thread/sync.h"
#include "script/core/context.h"
#include "script/core/running_thread.h"
#include "script/tests/script_run_helpers.h"
#include "testing/eventually.h"

namespace {

using script_test::ScriptMachine;

// Polls without a time-out, so another thread must be sure to raise the value to wanted. A counter
// already past wanted ends the wait as well.
void WaitUntil(const std::atomic<int>& value, int wanted) {
    while (value.load() < wanted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ScriptMonitor, NestsAndWaitsWithTimeOut) {
    ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* object = ctx->NewString(u"lock");
    Pellion::PLMonitorOwner first;
    Pellion::PLMonitorOwner second;
    ASSERT_EQ(object->EnterMonitor(&first, ctx), 0);
    ASSERT_EQ(object->EnterMonitor(&second, ctx), 0);
    // A negative time-out is refused with 1 and an exception, and the monitor stays owned.
    EXPECT_EQ(object->WaitMonitor(ctx, -1), 1);
    EXPECT_TRUE(ctx->HasPendingException());
    ctx->ClearException();
    EXPECT_EQ(object->GetMonitorOwner(), ctx);
    // A timed-out wait takes the monitor back before it returns, at the same depth of two.
    EXPECT_EQ(object->WaitMonitor(ctx, 20), NBX_TIMEOUT);
    EXPECT_EQ(object->GetMonitorOwner(), ctx);
    EXPECT_FALSE(object->ExitMonitor(ctx));  // the count was kept: two levels
    EXPECT_TRUE(object->ExitMonitor(ctx));
    // False has two meanings: at the first exit a level was left, here the context no longer owns
    // the monitor.
    EXPECT_FALSE(object->ExitMonitor(ctx));
    EXPECT_EQ(object->WaitMonitor(ctx, 0), 1);  // not owned
    ctx->ClearException();
    ctx->ReleaseObject(object);
}

TEST(ScriptMonitor, NotifyWakesTheNewestWaiterFirst) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* object = ctx->NewString(u"lock");
    std::atomic<int> waiting{0};
    std::mutex orderLock;
    std::vector<int> woken;
    std::vector<std::thread> threads;
    for (int id = 1; id <= 3; ++id) {
        threads.emplace_back([&, id] {
            // Monitors are owned by contexts, so each thread needs its own to compete for the
            // lock.
            Pellion::PLContext own(&vm, nullptr);
            Pellion::PLMonitorOwner record;
            ASSERT_EQ(object->EnterMonitor(&record, &own), 0);
            ++waiting;
            // A time-out of 0 waits without limit until notified.
            EXPECT_EQ(object->WaitMonitor(&own, 0), 0);
            {
                // The main thread reads woken without entering the monitor, so the list needs a
                // lock of its own.
                std::lock_guard<std::mutex> lock(orderLock);
                woken.push_back(id);
            }
            EXPECT_TRUE(object->ExitMonitor(&own));
        });
        // Threads are let in one at a time, so that they queue in the order 1, 2, 3 and the newest
        // is known to be 3.
        WaitUntil(waiting, id);
        // Owning the monitor means the waiter has released it, so it is queued.
        Pellion::PLMonitorOwner probe;
        ASSERT_EQ(object->EnterMonitor(&probe, ctx), 0);
        EXPECT_TRUE(object->ExitMonitor(ctx));
    }
    // Called without owning the monitor, which the main thread left after its last probe.
    object->NotifyOne();
    // The woken thread may wait long for the processor on a busy machine;
    // the bound only ends a lost wake-up.
    EXPECT_TRUE(nbx_test::Eventually([&] {
        std::lock_guard<std::mutex> lock(orderLock);
        return !woken.empty();
    }));
    {
        std::lock_guard<std::mutex> lock(orderLock);
        EXPECT_EQ(woken.size(), 1u);
        // A failed wait above does not end the test, so the list may still be empty.
        if (!woken.empty()) {
            EXPECT_EQ(woken[0], 3);
        }
    }
    // The others, also after a failure above: no thread is left running.
    object->NotifyAll(1);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(woken.size(), 3u);
    ctx->ReleaseObject(object);
}

TEST(ScriptMonitor, StopRequestEndsAWaitToEnter) {
    ScriptMachine machine;
    Pellion::PLVirtualMachine& vm = machine.Machine();
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* object = ctx->NewString(u"lock");
    Pellion::PLMonitorOwner held;
    ASSERT_EQ(object->EnterMonitor(&held, ctx), 0);
    // Lives outside the thread so that the main thread can ask it to stop.
    Pellion::PLContext other(&vm, nullptr);
    std::atomic<int> started{0};
    NBXError entered = 0;
    std::thread thread([&] {
        Pellion::PLMonitorOwner record;
        ++started;
        entered = object->EnterMonitor(&record, &other);
    });
    WaitUntil(started, 1);
    // started is raised just before EnterMonitor; the pause gives the thread time to block there.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other.RequestStop();
    thread.join();
    EXPECT_NE(entered, 0);
    EXPECT_EQ(object->GetMonitorOwner(), ctx);
    EXPECT_TRUE(object->ExitMonitor(ctx));
    ctx->ReleaseObject(object);
}

TEST(ScriptMonitor, InterruptibleWaitsEndOnAStopRequest) {
    ScriptMachine machine;
    Pellion::PLContext own(&machine.Machine(), nullptr);
    SSystem::SSignalEvent never;
    ASSERT_TRUE(never.Create(true, false));
    EXPECT_EQ(own.WaitInterruptible(&never, 30), NBX_TIMEOUT);
    EXPECT_EQ(own.WaitInterruptible(&never, 130), NBX_TIMEOUT);
    NBXError waited = 0;
    NBXError slept = 0;
    std::atomic<int> started{0};
    std::thread thread([&] {
        ++started;
        // Here -1 waits without limit, whereas WaitMonitor refuses it. The event is never
        // signalled, so the stop request has to end this wait.
        waited = own.WaitInterruptible(&never, -1);
        // Starts after the request was made and still ends with 2: the request stays in force, so
        // the sleep does not last its full minute.
        slept = own.SleepInterruptible(60000);
    });
    WaitUntil(started, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    own.RequestStop();
    thread.join();
    EXPECT_EQ(waited, 2);
    EXPECT_EQ(slept, 2);
}

// A registered script thread that runs an endless loop until stopped.
class LoopingThread : public Pellion::PLRunningThread {
public:
    explicit LoopingThread(Pellion::PLVirtualMachine& vm) : vm_(vm), ctx_(&vm, nullptr) {}
    void Start() {
        // Registered before the thread starts, so that StopAllThreads can find it as soon as the
        // loop runs.
        ASSERT_TRUE(vm_.AddRunningThread(this));
        thread_ = std::thread([this] {
            ++started_;
            Pellion::PLScript* script =
                vm_.RunScriptText(&ctx_, SSystem::SString(u"var n = 0; while (true) { n++; }"),
                                  SSystem::SString(u"loop"));
            // A script ended by a stop request still comes back non-null. The flag is a plain
            // bool, to be read only after Stop has joined the thread.
            finished_ = script != nullptr;
            vm_.RemoveRunningThread(this);
        });
        WaitUntil(started_, 1);
    }
    // Must be called from another thread, as a thread cannot join itself. The request comes first,
    // or the join would wait on an endless loop; a second call finds nothing to join.
    bool Stop() override {
        ctx_.RequestStop();
        if (thread_.joinable())
            thread_.join();
        return true;
    }
    // The test owns this object on its stack, so there is no count to keep.
    void AddThreadReference() override {}
    void ReleaseThreadReference() override {}
    bool Finished() const { return finished_; }

private:
    Pellion::PLVirtualMachine& vm_;
    Pellion::PLContext ctx_;
    std::thread thread_;
    std::atomic<int> started_{0};
    bool finished_ = false;
};

TEST(ScriptMonitor, StopAllThreadsEndsInterpretedLoops) {
    ScriptMachine machine;
    LoopingThread loop(machine.Machine());
    loop.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(machine.Machine().GetRunningThreadCount(), 1u);
    machine.Machine().StopAllThreads();
    EXPECT_TRUE(loop.Finished());
    EXPECT_EQ(machine.Machine().GetRunningThreadCount(), 0u);
}

// A context of its own (a dialog's, a call-back's) runs script methods
// while the main context runs a script of the same path as the one that
// defined them: the calls take effect and answer, none is skipped.
TEST(ScriptMonitor, SecondContextRunsMethodsWhileTheMainOneRuns) {
    ScriptMachine machine;
    ASSERT_EQ(machine
                  .Run("var cancels = 0;\n"
                       "class Asking { function onCancel() { cancels++; return cancels < 2; } }\n"
                       "var d = new Asking();")
                  .exception,
              "");
    Pellion::PLContext* ctx = machine.Context();
    Pellion::PLObject* dialog = machine.Machine().FindMember(ctx, u"d");
    ASSERT_NE(dialog, nullptr);
    std::atomic<int> started{0};
    std::thread spin([&] {
        ++started;
        EXPECT_EQ(machine.Run("var spin = 0; while (spin < 300000) spin++;").exception, "");
    });
    WaitUntil(started, 1);
    std::vector<std::string> answers;
    // Joined at once, so answers has one user at a time, while spin may still be running.
    std::thread([&] {
        Pellion::PLContext own(&machine.Machine(), nullptr);
        for (int i = 0; i < 2; ++i) {
            Pellion::PLObject* result =
                own.CallMethod(dialog, u"onCancel", nullptr, 0, false, nullptr);
            // Stays as the answer when a call gives neither result nor exception, so a skipped
            // call shows up as (none).
            SSystem::SString text(u"(none)");
            if (Pellion::PLObject* exception = own.TakeException()) {
                (void)exception->ToString(text);
                own.ReleaseObject(exception);
            } else if (result) {
                (void)result->ToString(text);
            }
            answers.push_back(script_test::Utf8(text));
            own.ReleaseObject(result);
        }
    }).join();
    spin.join();
    // cancels goes to 1, then 2: 1 < 2 is true, 2 < 2 is false.
    EXPECT_EQ(answers, (std::vector<std::string>{"true", "false"}));
    // Global gives texts, so + joins them: "2" and "300000" make "2300000".
    EXPECT_EQ(machine.Global("cancels") + machine.Global("spin"), "2300000");
    ctx->ReleaseObject(dialog);
}

}  // namespace
