// The watchdog that stops runaway scripts in tests and fuzz targets bounds
// the script thread's processor time: a loaded machine that leaves the
// thread waiting must not stop a run an idle machine finishes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "script/tests/script_run_helpers.h"
#include "script/tests/support/stop_watchdog.h"
#include "testing/thread_processor_clock.h"

namespace stop_watchdog_test {
namespace {

using namespace std::chrono_literals;

TEST(ThreadProcessorClock, CountsAnotherThreadsWorkAndNotItsWaits) {
    std::atomic<nbx_test::ThreadProcessorClock*> published{nullptr};
    std::atomic<bool> slept{false};
    std::promise<void> read;
    const std::future<void> readDone = read.get_future();
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        nbx_test::ThreadProcessorClock clock;
        published = &clock;
        std::this_thread::sleep_for(300ms);
        slept = true;
        // Blocked until the time after the sleep is read, however late the
        // reader comes: spinning (or polling) here would count as work.
        readDone.wait();
        while (!stop) {
        }
    });
    while (!slept)
        std::this_thread::sleep_for(1ms);
    nbx_test::ThreadProcessorClock* clock = published;
    EXPECT_TRUE(clock->Known());
    const std::chrono::microseconds afterSleep = clock->Used();
    read.set_value();
    EXPECT_LT(afterSleep, 150ms) << "300 ms asleep counted as work";
    // The spinning thread's time grows, however long the machine makes it wait.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (clock->Used() - afterSleep < 50ms && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_GE(clock->Used() - afterSleep, 50ms);
    stop = true;
    worker.join();
}

TEST(StopWatchdog, BoundsTheScriptThreadsWorkNotTheWallClock) {
    script_test::ScriptMachine machine;
    Pellion::PLContext* ctx = machine.Context();
    {
        script_test::StopWatchdog watchdog({ctx}, 100);
        // As on a machine too busy to run the script thread for a while.
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(watchdog.Fired());
        const script_test::ScriptOutcome outcome = machine.Run("while (true) { }");
        EXPECT_TRUE(outcome.parsed);
        EXPECT_TRUE(watchdog.Fired());
    }
    // The stop request is withdrawn with the watchdog.
    EXPECT_EQ(machine.Eval("1 + 2"), "3");
}

// One thread watches every watchdog: each run is held to its own bound,
// and a watchdog armed after another is looked at in time.
TEST(StopWatchdog, EachWatchedRunIsHeldToItsOwnBound) {
    script_test::ScriptMachine patient;
    const script_test::StopWatchdog longWatch({patient.Context()}, 60000);
    script_test::ScriptMachine machine;
    {
        const script_test::StopWatchdog watchdog({machine.Context()}, 100);
        const script_test::ScriptOutcome outcome = machine.Run("while (true) { }");
        EXPECT_TRUE(outcome.parsed);
        EXPECT_TRUE(watchdog.Fired());
    }
    EXPECT_FALSE(longWatch.Fired());
    EXPECT_EQ(patient.Eval("1 + 2"), "3");
    EXPECT_EQ(machine.Eval("1 + 2"), "3");
}

}  // namespace
}  // namespace stop_watchdog_test
