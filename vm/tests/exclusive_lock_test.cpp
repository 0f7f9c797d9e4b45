// The stop-the-world barrier: nesting, and contexts running on other
// threads that stop before their next instruction while it is held and go
// on after it; a loop's count whatever a native does to its context's
// word. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "vm/processor/context_layout.h"
#include "vm/processor/exclusive.h"
#include "vm/tests/support/program.h"

namespace exclusive_lock_test {
namespace {

using namespace ULCZerova2Processor;
using ULCZerova2::Testing::Program;

std::atomic<u64> ticks{0};

const char16_t* Tick(Context*, const u64*) {
    ticks.fetch_add(1);
    return nullptr;
}

void WaitForTicks(u64 more) {
    const u64 target = ticks.load() + more;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ticks.load() < target && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(ticks.load(), target);
}

// The run event is reset for the first context that waits in a hold and
// set by the last leave; a hold nobody waits on leaves it alone.
TEST(ExclusiveLock, NestsAndReleasesOnTheLastLeave) {
    EXPECT_EQ(StopWord().load() & kStateStopRequest, 0u);
    EXPECT_EQ(RunEventWhileHeld(), nullptr);
    EnterExclusive();
    EnterExclusive();
    EXPECT_EQ(ExclusiveNesting(), 2u);
    LeaveExclusive();
    EXPECT_NE(StopWord().load() & kStateStopRequest, 0u);
    SSystem::SSignalEvent* run = RunEventWhileHeld();
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->IsSignalled());
    EXPECT_EQ(RunEventWhileHeld(), run);  // a second waiter of the hold
    LeaveExclusive();
    EXPECT_EQ(StopWord().load() & kStateStopRequest, 0u);
    EXPECT_TRUE(run->IsSignalled());  // also for a waiter that got it before the leave
    EXPECT_EQ(RunEventWhileHeld(), nullptr);
    LeaveExclusive();  // not held: nothing changes
    EXPECT_EQ(ExclusiveNesting(), 0u);
    EnterExclusive();
    EXPECT_TRUE(run->IsSignalled());
    LeaveExclusive();
    EnterExclusive();
    EXPECT_EQ(RunEventWhileHeld(), run);
    EXPECT_FALSE(run->IsSignalled());
    LeaveExclusive();
    EXPECT_TRUE(run->IsSignalled());
}

TEST(ExclusiveLock, RunningContextsStopWhileItIsHeld) {
    const char* source =
        "loop: syscall Test::Tick\n"
        "      add r1,#one\n"
        "      jump loop\n";
    Program first(source);
    Program second(source);
    ASSERT_TRUE(first.Ok() && second.Ok());
    first.machine.AddNative(u"Test::Tick", Tick);
    second.machine.AddNative(u"Test::Tick", Tick);
    const char16_t* results[2] = {u"unset", u"unset"};
    std::thread a([&] { results[0] = first.shell->Call(0); });
    std::thread b([&] { results[1] = second.shell->Call(0); });
    WaitForTicks(1000);
    for (int round = 0; round < 3; ++round) {
        EnterExclusive();
        // Natives run outside the dispatch loop, so a native already under
        // way on each context may still finish (however late its thread gets
        // to it); after that nothing runs.
        const u64 entered = ticks.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        EXPECT_LE(ticks.load() - entered, 2u);
        LeaveExclusive();
        WaitForTicks(100);
    }
    // A run-mode change ends both runs.
    first.Context().SetRunMode(kRunFinished);
    second.Context().SetRunMode(kRunFinished);
    a.join();
    b.join();
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(results[1], nullptr);
}

const char16_t* Nothing(Context*, const u64*) {
    return nullptr;
}

// Natives leave and enter the loop's count around every call, so a holder
// that misses an entering thread would see its registers move. Many short
// holds against two threads that do nothing but enter and leave.
TEST(ExclusiveLock, NoInstructionRunsWhileItIsHeld) {
    const char* source =
        "loop: syscall Test::Nothing\n"
        "      add r1,#one\n"
        "      jump loop\n";
    Program first(source);
    Program second(source);
    ASSERT_TRUE(first.Ok() && second.Ok());
    first.machine.AddNative(u"Test::Nothing", Nothing);
    second.machine.AddNative(u"Test::Nothing", Nothing);
    std::thread a([&] { first.shell->Call(0); });
    std::thread b([&] { second.shell->Call(0); });
    // Both contexts count past the given values (read under the lock); on a
    // loaded machine their threads may start long after this one goes on.
    const auto bothRunPast = [&](u64 past1, u64 past2) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            EnterExclusive();
            const bool ran = first.Context().r[1] > past1 && second.Context().r[1] > past2;
            LeaveExclusive();
            if (ran || std::chrono::steady_clock::now() >= deadline)
                return ran;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    EXPECT_TRUE(bothRunPast(0, 0));
    u64 moved = 0;
    u64 last1 = 0;
    u64 last2 = 0;
    for (int round = 0; round < 2000; ++round) {
        EnterExclusive();
        const u64 r1 = first.Context().r[1];
        const u64 r2 = second.Context().r[1];
        for (int look = 0; look < 200; ++look) {
            if (first.Context().r[1] != r1 || second.Context().r[1] != r2)
                ++moved;
        }
        last1 = first.Context().r[1];
        last2 = second.Context().r[1];
        LeaveExclusive();
    }
    EXPECT_TRUE(bothRunPast(last1, last2));  // the holds left neither stopped
    first.Context().SetRunMode(kRunFinished);
    second.Context().SetRunMode(kRunFinished);
    a.join();
    b.join();
    EXPECT_EQ(moved, 0u);
}

std::vector<DispatchSlot*> wordsSeen;

// As if the context were cleared under the running loop.
const char16_t* ClearDispatchWord(Context* c, const u64*) {
    wordsSeen.push_back(c->dispatchSlot);
    c->dispatchSlot = nullptr;
    return nullptr;
}

// A loop leaves the count it entered, on its own thread, whatever a native
// did to the context's word: the barrier is taken afterwards.
TEST(ExclusiveLock, ALoopLeavesItsCountWhenANativeClearedTheContextsWord) {
    Program program(
        "push r16,32\n"  // the slots a native inside the loop may read
        "syscall Test::ClearWord\n"
        "syscall Test::ClearWord\n"
        "add.sp 256\n"
        "ret\n");
    ASSERT_TRUE(program.Ok()) << program.error;
    program.machine.AddNative(u"Test::ClearWord", ClearDispatchWord);
    wordsSeen.clear();
    program.Context().nativesInLoop = 1;
    EXPECT_EQ(program.shell->Call(0), nullptr);
    // Both ran inside the loop: the first saw this thread's slot.
    ASSERT_EQ(wordsSeen.size(), 2u);
    EXPECT_EQ(wordsSeen[0], ThisThreadDispatchSlot());
    EXPECT_EQ(wordsSeen[1], nullptr);
    EXPECT_EQ(program.Context().dispatchSlot, nullptr);  // outside every loop
    EnterExclusive();
    EXPECT_EQ(ExclusiveNesting(), 1u);
    LeaveExclusive();
}

// Made on a thread before its dispatch slot, so destroyed after it: its
// destructor takes the barrier and runs a loop's entry and exit as a static
// object's destructor on the main thread may at exit.
struct BarrierAtThreadEnd {
    bool armed = false;
    ~BarrierAtThreadEnd() {
        if (!armed)
            return;
        EnterExclusive();
        LeaveExclusive();
        DispatchSlot* slot = ThisThreadDispatchSlot();
        EnterDispatch(slot);
        LeaveDispatch(slot);
    }
};

thread_local BarrierAtThreadEnd barrierAtThreadEnd;

// The barrier still works for code that runs after the thread's slot was
// removed, and the slot such code leaves behind never holds a later holder.
TEST(ExclusiveLock, WorksAfterTheThreadsSlotIsGone) {
    std::thread late([] {
        barrierAtThreadEnd.armed = true;  // made first
        EnterExclusive();                 // the slot after it
        LeaveExclusive();
    });
    late.join();
    EnterExclusive();
    EXPECT_EQ(ExclusiveNesting(), 1u);
    LeaveExclusive();
    EXPECT_EQ(ExclusiveNesting(), 0u);
}

}  // namespace
}  // namespace exclusive_lock_test
