// SThread, the thread stock, SSyncProcedure and SParallelProcedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/system/platform_utilities.h"
#include "runtime/thread/procedure.h"
#include "runtime/thread/procedure_parallel.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/thread.h"
#include "runtime/thread/thread_object_table.h"
#include "testing/eventually.h"
#include "testing/stock_threads.h"

namespace thread_test {
namespace {

using namespace SSystem;

using nbx_test::Eventually;

// ---- SThread ----

class RecordingProcedure : public SProcedure {
public:
    [[nodiscard]] NBXError Run() override {
        order += 'R';
        currentThread = GetCurrentThread();
        threadId = nbx::platform::CurrentThreadId();
        if (gate) {
            EXPECT_EQ(gate->Wait(kInfiniteWait), NBX_SUCCESS);
        }
        currentThreadAfterGate = GetCurrentThread();
        return NBX_SUCCESS;
    }
    void OnBegin() override { order += 'B'; }
    void OnEnd() override {
        order += 'E';
        ended = true;  // the thread's last touch of the procedure
    }

    std::string order;
    std::atomic<bool> ended{false};
    SThread* currentThread = nullptr;
    SThread* currentThreadAfterGate = nullptr;
    u32 threadId = 0;
    SSignalEvent* gate = nullptr;
};

TEST(Thread, RunsBeginRunEndAndSignalsItsEnd) {
    SThread thread;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.GetHandle(), nullptr);
    RecordingProcedure procedure;
    SSignalEvent gate;
    ASSERT_TRUE(gate.Create(true, false));
    procedure.gate = &gate;

    ASSERT_EQ(thread.Start(&procedure), NBX_SUCCESS);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsSignalled());
    EXPECT_EQ(thread.Wait(0), NBX_TIMEOUT);
    // A started thread cannot be started again before Close.
    RecordingProcedure second;
    EXPECT_EQ(thread.Start(&second), NBX_FAILURE);

    EXPECT_TRUE(gate.Set());
    EXPECT_EQ(thread.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_TRUE(thread.IsSignalled());
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(procedure.order, "BRE");
    EXPECT_EQ(procedure.currentThread, &thread);
    EXPECT_EQ(procedure.currentThreadAfterGate, &thread);
    EXPECT_EQ(procedure.threadId, thread.GetThreadId());
    EXPECT_NE(procedure.threadId, nbx::platform::CurrentThreadId());
    EXPECT_EQ(GetCurrentThread(), nullptr);  // this thread was not started by SThread
    EXPECT_EQ(second.order, "");

    thread.Close();
    EXPECT_EQ(thread.GetProcedure(), nullptr);
    ASSERT_EQ(thread.Start(&second), NBX_SUCCESS);
    EXPECT_EQ(thread.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(second.order, "BRE");
    EXPECT_STREQ(thread.GetClassName(), "SSystem::SThread");
}

TEST(Thread, DeletingTheSThreadWhileItsThreadRunsFreesNothingItUses) {
    const int liveBefore = thread_detail::LiveThreadStates();
    RecordingProcedure procedure;
    SSignalEvent gate;
    ASSERT_TRUE(gate.Create(true, false));
    procedure.gate = &gate;

    auto* thread = new SThread;
    ASSERT_EQ(thread->Start(&procedure), NBX_SUCCESS);
    delete thread;  // never waits
    EXPECT_TRUE(gate.Set());
    // The thread finishes on its own and frees its state; the sanitizers
    // report any use of the deleted SThread. The procedure and the gate
    // live here: the test ends only once the thread is done with them (a
    // stock thread retiring meanwhile also lowers the count of states).
    EXPECT_TRUE(Eventually(
        [&] { return procedure.ended.load() && thread_detail::LiveThreadStates() <= liveBefore; }));
    EXPECT_EQ(procedure.order, "BRE");
    EXPECT_EQ(procedure.currentThreadAfterGate, nullptr);  // the SThread had gone
}

class TableProcedure : public SProcedure {
public:
    [[nodiscard]] NBXError Run() override {
        before = GetThreadObjectSavingMapper();
        EXPECT_TRUE(SetThreadObject(u"b", &objects[1]));
        EXPECT_TRUE(SetThreadObject(u"ZGLObjectSavingMapper", &objects[0]));
        EXPECT_TRUE(SetThreadObject(u"a", &objects[2]));
        mapper = GetThreadObjectSavingMapper();
        b = GetThreadObject(u"b");
        EXPECT_TRUE(SetThreadObject(u"b", nullptr));
        removed = GetThreadObject(u"b");
        return NBX_SUCCESS;
    }
    NBXObject objects[3];
    NBXObject* before = &objects[0];
    NBXObject* mapper = nullptr;
    NBXObject* b = nullptr;
    NBXObject* removed = &objects[0];
};

TEST(Thread, ObjectTableIsPerThreadAndFreedAtTheEnd) {
    TableProcedure procedure;
    SThread thread;
    ASSERT_EQ(thread.Start(&procedure), NBX_SUCCESS);
    ASSERT_EQ(thread.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(procedure.before, nullptr);
    EXPECT_EQ(procedure.mapper, &procedure.objects[0]);
    EXPECT_EQ(procedure.b, &procedure.objects[1]);
    EXPECT_EQ(procedure.removed, nullptr);
    // Not this thread's table. (Leak checking covers the thread's own.)
    EXPECT_EQ(GetThreadObjectSavingMapper(), nullptr);
}

// ---- the stock ----

// Tests that hand work to the stock start and end with it quiet: the
// threads of a job go back to the list (or retire) only after the job has
// let its caller go, and a test counts on the list it found. A process that
// exits while a stock thread retires is reported by the leak checker, which
// cannot see into the engine heap where each SThread lives: the ended
// thread's state and handle, held only by that SThread until the retiring
// job deletes it, look unreferenced.
class StockTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Eventually(nbx_test::StockIsQuiet)); }
    void TearDown() override { EXPECT_TRUE(Eventually(nbx_test::StockIsQuiet)); }
};
class ThreadStock : public StockTest {};
class ParallelProcedure : public StockTest {};

struct Gate {
    Gate() { EXPECT_TRUE(event.Create(true, false)); }
    SSignalEvent event;
    std::atomic<int> ran{0};
    std::atomic<u32> threadId{0};
};

void WaitAtGate(void* raw) {
    auto* gate = static_cast<Gate*>(raw);
    gate->threadId = nbx::platform::CurrentThreadId();
    EXPECT_EQ(gate->event.Wait(kInfiniteWait), NBX_SUCCESS);
    ++gate->ran;
}

TEST_F(ThreadStock, BusyThreadsAreDistinctAndTheLastToFinishIsReusedFirst) {
    Gate first, second, third;
    SThread* a = SThread::RunOnStockThread(WaitAtGate, &first);
    SThread* b = SThread::RunOnStockThread(WaitAtGate, &second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_GE(BusyStockThreadCount.load(), 2);

    const u32 idle = nbx_test::IdleStockThreads();
    EXPECT_TRUE(first.event.Set());
    ASSERT_TRUE(Eventually([&] { return nbx_test::IdleStockThreads() == idle + 1; }));
    EXPECT_TRUE(second.event.Set());
    ASSERT_TRUE(Eventually([&] { return nbx_test::IdleStockThreads() == idle + 2; }));
    EXPECT_NE(first.threadId.load(), second.threadId.load());

    EXPECT_TRUE(third.event.Set());
    SThread* c = SThread::RunOnStockThread(WaitAtGate, &third);
    EXPECT_EQ(c, b);
    ASSERT_TRUE(Eventually([&] { return third.ran.load() == 1; }));
    EXPECT_EQ(third.threadId.load(), second.threadId.load());
    EXPECT_TRUE(Eventually([&] { return nbx_test::IdleStockThreads() == idle + 2; }));
}

// What every test program that uses the stock does after its last test.
TEST_F(ThreadStock, EndingAllStockThreadsWaitsForTheBusyOnesAndLeavesNone) {
    Gate idle, busy;
    EXPECT_TRUE(idle.event.Set());
    ASSERT_NE(SThread::RunOnStockThread(WaitAtGate, &idle), nullptr);
    ASSERT_NE(SThread::RunOnStockThread(WaitAtGate, &busy), nullptr);
    ASSERT_TRUE(Eventually([&] { return idle.ran.load() == 1; }));

    std::atomic<bool> ended{false};
    std::thread ender([&] { ended = nbx_test::EndAllStockThreads(); });
    // The busy thread comes back to the list only after its gate opens; an
    // end that did not wait for it would leave it alive.
    EXPECT_TRUE(busy.event.Set());
    ender.join();
    EXPECT_TRUE(ended.load());
    EXPECT_EQ(busy.ran.load(), 1);
    EXPECT_EQ(thread_detail::LiveStockThreads(), 0);
    EXPECT_EQ(nbx_test::IdleStockThreads(), 0u);
    EXPECT_EQ(BusyStockThreadCount.load(), 0);

    // The stock starts afresh.
    Gate again;
    EXPECT_TRUE(again.event.Set());
    ASSERT_NE(SThread::RunOnStockThread(WaitAtGate, &again), nullptr);
    EXPECT_TRUE(Eventually([&] { return again.ran.load() == 1; }));
}

std::mutex debugLinesLock;
std::vector<std::string> debugLines;
void CaptureDebugLine(const char* text) {
    std::lock_guard<std::mutex> guard(debugLinesLock);
    debugLines.emplace_back(text);
}
int CountDebugLines(const char* text) {
    std::lock_guard<std::mutex> guard(debugLinesLock);
    return static_cast<int>(std::count(debugLines.begin(), debugLines.end(), text));
}

TEST_F(ThreadStock, AnEndRequestEndsAThreadThatFreesItself) {
    const auto hook = nbx::platform::SetDebugOutputHook(CaptureDebugLine);
    const int liveBefore = thread_detail::LiveThreadStates();
    const int busyBefore = BusyStockThreadCount.load();
    const int deletesBefore = CountDebugLines("delete StockThread\n");
    // Give up at once: the requester lets go while the thread still runs,
    // and the thread frees its own record when it ends.
    thread_detail::stockRetireWaitMilliseconds = 0;
    Gate gate;
    EXPECT_TRUE(gate.event.Set());
    ASSERT_NE(SThread::RunOnStockThread(WaitAtGate, &gate), nullptr);
    // Back in the list: the request ends that thread, not a new one.
    ASSERT_TRUE(Eventually(nbx_test::StockIsQuiet));
    EXPECT_EQ(gate.ran.load(), 1);
    const int liveWithStock = thread_detail::LiveThreadStates();
    const int stocksWithIt = thread_detail::LiveStockThreads();
    EXPECT_EQ(SThread::RunOnStockThread(nullptr, nullptr), nullptr);
    // The request retires the thread before it returns (an earlier test's
    // surplus thread may retire at the same time).
    EXPECT_GE(CountDebugLines("delete StockThread\n"), deletesBefore + 1);
    EXPECT_TRUE(Eventually([&] { return thread_detail::LiveThreadStates() < liveWithStock; }));
    EXPECT_TRUE(Eventually([&] { return thread_detail::LiveStockThreads() < stocksWithIt; }));
    EXPECT_GE(thread_detail::LiveThreadStates(), liveBefore - 1);
    // An end request is no work: the busy count is back where it was.
    EXPECT_TRUE(Eventually([&] { return BusyStockThreadCount.load() == busyBefore; }));
    thread_detail::stockRetireWaitMilliseconds = 10000;
    nbx::platform::SetDebugOutputHook(hook);
}

TEST_F(ThreadStock, AThreadFindingTheIdleListFullRetires) {
    const auto hook = nbx::platform::SetDebugOutputHook(CaptureDebugLine);
    const u32 maxIdle = GetProcessorCount() + 8;
    const int deletesBefore = CountDebugLines("delete StockThread\n");
    // Every idle thread busy, plus new ones, so that the idle list starts
    // empty and fills one job at a time.
    std::vector<Gate> gates(maxIdle + 1);
    for (Gate& gate : gates)
        ASSERT_NE(SThread::RunOnStockThread(WaitAtGate, &gate), nullptr);
    ASSERT_EQ(nbx_test::IdleStockThreads(), 0u);
    for (u32 i = 0; i < maxIdle; ++i) {
        EXPECT_TRUE(gates[i].event.Set());
        ASSERT_TRUE(Eventually([&] { return nbx_test::IdleStockThreads() == i + 1; })) << i;
    }
    EXPECT_EQ(CountDebugLines("delete StockThread\n"), deletesBefore);
    // The last one finds maxIdle idle threads: it hands its own retirement
    // to one of them, which goes back to the list afterwards.
    EXPECT_TRUE(gates[maxIdle].event.Set());
    EXPECT_TRUE(
        Eventually([&] { return CountDebugLines("delete StockThread\n") == deletesBefore + 1; }));
    EXPECT_TRUE(Eventually([&] { return nbx_test::IdleStockThreads() == maxIdle; }));
    // The retired thread's record is gone: maxIdle + 1 threads, all idle
    // at the start or new, less the one retired.
    EXPECT_TRUE(Eventually(nbx_test::StockIsQuiet));
    EXPECT_EQ(thread_detail::LiveStockThreads(), static_cast<int>(maxIdle));
    nbx::platform::SetDebugOutputHook(hook);
}

// ---- SSyncProcedure ----

std::atomic<int> syncProceduresDeleted{0};

class CountedSyncProcedure : public SSyncProcedure {
public:
    using SSyncProcedure::SSyncProcedure;
    ~CountedSyncProcedure() override { ++syncProceduresDeleted; }
    // The threads inside WaitForCompletion now.
    u32 Waiters() {
        SCriticalSectionLock hold(lock);
        return waiters;
    }
};

class GatedProcedure : public SProcedure {
public:
    explicit GatedProcedure(SSignalEvent* g, std::atomic<int>* deleted)
        : gate(g), deletions(deleted) {}
    ~GatedProcedure() override { ++*deletions; }
    [[nodiscard]] NBXError Run() override {
        if (gate) {
            EXPECT_EQ(gate->Wait(kInfiniteWait), NBX_SUCCESS);
        }
        ++runs;
        return NBX_SUCCESS;
    }
    SSignalEvent* gate;
    std::atomic<int>* deletions;
    std::atomic<int> runs{0};
};

TEST(SyncProcedure, RecordsAndCasts) {
    auto* sync = new CountedSyncProcedure(nullptr, false);
    EXPECT_STREQ(SSyncProcedure::classInfo.className, "SSyncProcedure");
    EXPECT_TRUE(sync->IsKindOf(&NBXObject::classInfo));
    EXPECT_TRUE(sync->IsKindOf(&SProcedure::classInfo));
    EXPECT_EQ(sync->DynamicCast(&SProcedure::classInfo), static_cast<SProcedure*>(sync));
    // Matched by the record's name as well.
    const NBXClassInfo lookalike = {"SSystem::SProcedure", nullptr, nullptr};
    EXPECT_EQ(sync->DynamicCast(&lookalike), static_cast<SProcedure*>(sync));
    EXPECT_EQ(sync->DynamicCast(&NBXObject::classInfo), static_cast<NBXObject*>(sync));
    EXPECT_EQ(sync->DynamicCast(&SThread::classInfo), nullptr);
    const int before = syncProceduresDeleted.load();
    // Finished first, then abandoned: Abandon deletes it.
    sync->OnBegin();
    EXPECT_EQ(sync->Run(), NBX_SUCCESS);
    sync->OnEnd();
    EXPECT_EQ(syncProceduresDeleted.load(), before);
    EXPECT_EQ(sync->WaitForCompletion(0), NBX_SUCCESS);
    sync->Abandon();
    EXPECT_EQ(syncProceduresDeleted.load(), before + 1);
}

TEST(SyncProcedure, RunningSideDeletesWhenTheWaiterGaveUp) {
    std::atomic<int> wrappedDeleted{0};
    SSignalEvent gate;
    ASSERT_TRUE(gate.Create(true, false));
    auto* wrapped = new GatedProcedure(&gate, &wrappedDeleted);
    auto* sync = new CountedSyncProcedure(wrapped, true);
    const int before = syncProceduresDeleted.load();

    SThread thread;
    ASSERT_EQ(thread.Start(sync), NBX_SUCCESS);
    EXPECT_EQ(sync->WaitForCompletion(5), NBX_TIMEOUT);
    sync->Abandon();
    EXPECT_EQ(syncProceduresDeleted.load(), before);
    EXPECT_TRUE(gate.Set());
    ASSERT_EQ(thread.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(syncProceduresDeleted.load(), before + 1);
    EXPECT_EQ(wrappedDeleted.load(), 1);
}

TEST(SyncProcedure, WaiterSeesCompletionThenAbandonDeletes) {
    std::atomic<int> wrappedDeleted{0};
    GatedProcedure wrapped(nullptr, &wrappedDeleted);
    auto* sync = new CountedSyncProcedure(&wrapped, false);
    const int before = syncProceduresDeleted.load();
    SThread thread;
    ASSERT_EQ(thread.Start(sync), NBX_SUCCESS);
    EXPECT_EQ(sync->WaitForCompletion(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(wrapped.runs.load(), 1);
    ASSERT_EQ(thread.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(syncProceduresDeleted.load(), before);
    sync->Abandon();
    EXPECT_EQ(syncProceduresDeleted.load(), before + 1);
    EXPECT_EQ(wrappedDeleted.load(), 0);  // not owned
}

TEST(SyncProcedure, AbandonWhileAnotherThreadWaitsLeavesTheDeleteToThatWaiter) {
    std::atomic<int> wrappedDeleted{0};
    SSignalEvent gate;
    ASSERT_TRUE(gate.Create(true, false));
    auto* sync = new CountedSyncProcedure(new GatedProcedure(&gate, &wrappedDeleted), true);
    const int before = syncProceduresDeleted.load();
    SThread runner;
    ASSERT_EQ(runner.Start(sync), NBX_SUCCESS);

    std::thread waiter([&] { EXPECT_EQ(sync->WaitForCompletion(kInfiniteWait), NBX_SUCCESS); });
    // Counted inside the wait, however late its thread gets there: a waiter
    // still on its way would call into the procedure Abandon deletes.
    ASSERT_TRUE(Eventually([&] { return sync->Waiters() == 1; }));
    EXPECT_TRUE(gate.Set());
    ASSERT_EQ(runner.Wait(kInfiniteWait), NBX_SUCCESS);
    sync->Abandon();  // finished, but perhaps a waiter is still inside
    waiter.join();
    EXPECT_EQ(syncProceduresDeleted.load(), before + 1);
    EXPECT_EQ(wrappedDeleted.load(), 1);
}

// ---- SParallelProcedure ----

class CountingParallel : public SParallelProcedure {
public:
    explicit CountingParallel(int unitCount) : counts(static_cast<std::size_t>(unitCount)) {
        for (auto& count : counts)
            count = 0;
    }
    bool NextWork(void* parameter) override {
        ++nextCalls;
        auto* part = static_cast<Part*>(parameter);
        if (next >= static_cast<int>(counts.size()))
            return false;
        part->unit = next++;
        return true;
    }
    void DoWork(void* parameter) override {
        auto* part = static_cast<Part*>(parameter);
        ++part->used;
        {
            std::lock_guard<std::mutex> guard(threadsLock);
            threads.insert(nbx::platform::CurrentThreadId());
        }
        ++counts[static_cast<std::size_t>(part->unit)];
    }

    struct Part {
        int unit = -1;
        std::atomic<int> used{0};
    };

    std::vector<std::atomic<int>> counts;
    int next = 0;       // guarded by the procedure's lock
    int nextCalls = 0;  // guarded by the procedure's lock
    std::mutex threadsLock;
    std::set<u32> threads;
};

// Sets the processor counts for one test and puts them back afterwards.
class ProcessorCounts {
public:
    ProcessorCounts(u32 processors, int free) {
        SCriticalSectionLock guard(ProcessCriticalSection);
        savedProcessors = ProcessorCount;
        savedFree = FreeProcessorCount.exchange(free);
        ProcessorCount = processors;
    }
    ~ProcessorCounts() {
        SCriticalSectionLock guard(ProcessCriticalSection);
        ProcessorCount = savedProcessors;
        FreeProcessorCount = savedFree;
    }

private:
    u32 savedProcessors;
    int savedFree;
};

TEST_F(ParallelProcedure, EveryUnitRunsExactlyOnceOverAtMost32Parts) {
    ProcessorCounts counts(64, 63);
    CountingParallel job(5000);
    CountingParallel::Part parts[40];
    void* parameters[40];
    for (int i = 0; i < 40; ++i)
        parameters[i] = &parts[i];
    job.Execute(parameters, 40);
    for (std::size_t i = 0; i < job.counts.size(); ++i)
        ASSERT_EQ(job.counts[i].load(), 1) << "unit " << i;
    for (int i = 32; i < 40; ++i)
        EXPECT_EQ(parts[i].used.load(), 0) << "part " << i;
    // Every side part gives its processor back (just after it let Execute go).
    EXPECT_TRUE(Eventually([] { return FreeProcessorCount.load() == 63; }));
}

TEST_F(ParallelProcedure, FirstExecuteComputesTheProcessorCounts) {
    ProcessorCounts counts(0, 0);
    CountingParallel job(100);
    CountingParallel::Part part;
    void* parameter = &part;
    job.Execute(&parameter, 1);
    SCriticalSectionLock guard(ProcessCriticalSection);
    EXPECT_EQ(ProcessorCount, GetProcessorCount());
    if (ProcessorCount > 1) {
        EXPECT_EQ(FreeProcessorCount.load(), static_cast<int>(ProcessorCount) - 1);
    }
    EXPECT_EQ(job.counts[99].load(), 1);
}

TEST_F(ParallelProcedure, OneProcessorRunsEverythingOnTheCallingThread) {
    ProcessorCounts counts(1, 0);
    // Earlier jobs' threads count themselves idle just after they finish.
    ASSERT_TRUE(Eventually([] { return BusyStockThreadCount.load() == 0; }));
    CountingParallel job(300);
    CountingParallel::Part parts[8];
    void* parameters[8];
    for (int i = 0; i < 8; ++i)
        parameters[i] = &parts[i];
    job.Execute(parameters, 8);
    EXPECT_EQ(job.threads, std::set<u32>{nbx::platform::CurrentThreadId()});
    EXPECT_EQ(parts[0].used.load(), 300);
    // Retiring an earlier test's surplus stock thread is itself a stock job
    // and may still count as busy for a moment: nothing of this job does.
    EXPECT_TRUE(Eventually([] { return BusyStockThreadCount.load() == 0; }));
    EXPECT_EQ(FreeProcessorCount.load(), 0);
}

// The side part's first unit is held until the caller has done all the
// others, so the side part ends after the caller's own last unit.
class SlowSidePart : public CountingParallel {
public:
    SlowSidePart() : CountingParallel(50) {
        EXPECT_TRUE(sideDrew.Create(true, false));
        EXPECT_TRUE(release.Create(true, false));
    }
    void DoWork(void* parameter) override {
        if (nbx::platform::CurrentThreadId() == caller) {
            EXPECT_EQ(sideDrew.Wait(kInfiniteWait), NBX_SUCCESS);
        } else if (!sideHeld.exchange(true)) {
            EXPECT_TRUE(sideDrew.Set());
            EXPECT_EQ(release.Wait(kInfiniteWait), NBX_SUCCESS);
            sideFinished = true;
        }
        CountingParallel::DoWork(parameter);
    }
    int Done() const {
        int sum = 0;
        for (const auto& count : counts)
            sum += count.load();
        return sum;
    }
    u32 caller = nbx::platform::CurrentThreadId();
    SSignalEvent sideDrew;
    SSignalEvent release;
    std::atomic<bool> sideHeld{false};
    std::atomic<bool> sideFinished{false};
};

TEST_F(ParallelProcedure, ReturnsOnlyAfterASlowSidePartHasEnded) {
    ProcessorCounts counts(2, 1);
    SlowSidePart job;
    CountingParallel::Part parts[2];
    void* parameters[2] = {&parts[0], &parts[1]};
    std::thread opener([&] {
        EXPECT_TRUE(Eventually([&] { return job.Done() == 49; }));
        EXPECT_TRUE(job.release.Set());
    });
    job.Execute(parameters, 2);
    EXPECT_TRUE(job.sideFinished.load());
    for (std::size_t i = 0; i < job.counts.size(); ++i)
        ASSERT_EQ(job.counts[i].load(), 1);
    EXPECT_EQ(parts[1].used.load(), 1);
    EXPECT_EQ(parts[0].used.load(), 49);
    opener.join();
    EXPECT_TRUE(Eventually([] { return FreeProcessorCount.load() == 1; }));
}

}  // namespace
}  // namespace thread_test
