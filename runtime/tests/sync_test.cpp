// Events, the recursive mutex, the process-wide locks and the painting wait
// (a real window's painting: sync_win32_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/platform/platform.h"
#include "runtime/thread/process_locks.h"
#include "runtime/thread/sync.h"
#include "runtime/thread/sync_window_list.h"

namespace sync_test {
namespace {

using namespace SSystem;

// Drives events, mutexes and the process locks through their takes and releases and compares
// results, depth and owner after each move. Recursive locks always admit their holder, so a second
// short-lived thread does the checks that a lock is really held or really free. The process-lock
// tests share one global mutex and must give back every level they took, or a later test would
// start with it held. The painting tests replace the window hooks with fakes whose counters show
// whether a wait looked for a window and how many paints it dispatched.
struct TimeoutCase {
    bool signalled;
    u64 milliseconds;
    NBXError expected;
};

TEST(SyncWait, TimeoutsOnEvents) {
    // An unsignalled event appears with finite time-outs only: nothing here would ever set it, so
    // an infinite wait on it would hang the test.
    const TimeoutCase cases[] = {
        {true, 0, NBX_SUCCESS},
        {false, 0, NBX_TIMEOUT},
        {true, 20, NBX_SUCCESS},
        {false, 20, NBX_TIMEOUT},
        {true, kInfiniteWait, NBX_SUCCESS},
        {true, 2147483647, NBX_SUCCESS},
    };
    for (const TimeoutCase& c : cases) {
        SSignalEvent event;
        // The first argument selects manual reset, the second the starting state.
        ASSERT_TRUE(event.Create(true, c.signalled));
        EXPECT_EQ(event.Wait(c.milliseconds), c.expected)
            << "signalled " << c.signalled << " time-out " << c.milliseconds;
    }
}

TEST(SyncWait, WithoutHandleFails) {
    SSignalEvent event;
    // Without Create there is no handle, and the wait reports failure rather than a time-out. The
    // infinite wait must also return at once, since nothing could end it.
    EXPECT_EQ(event.Wait(0), NBX_FAILURE);
    EXPECT_EQ(event.Wait(kInfiniteWait), NBX_FAILURE);
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.IsSignalled());
    SMutex mutex;
    EXPECT_FALSE(mutex.Unlock());
}

TEST(SyncWait, InfiniteWaitEndsWhenAnotherThreadSets) {
    // The two largest 32-bit limits, signed and unsigned, must block like kInfiniteWait. A value
    // cut down to a short or negative time-out would return before the set 30 ms later.
    for (u64 timeout : {kInfiniteWait, u64{2147483647}, u64{0xFFFFFFFF}}) {
        SSignalEvent event;
        ASSERT_TRUE(event.Create(false, false));
        std::thread setter([&] {
            // Gives the main thread time to enter its wait. If the set still came first, the event
            // would stay signalled and the wait would succeed all the same.
            nbx::platform::SleepMilliseconds(30);
            EXPECT_TRUE(event.Set());
        });
        EXPECT_EQ(event.Wait(timeout), NBX_SUCCESS);
        setter.join();
        // An automatic-reset event was consumed by the wait.
        EXPECT_EQ(event.Wait(0), NBX_TIMEOUT);
    }
}

TEST(SyncEvent, StateFollowsSetAndResetAndAutoResetIsConsumed) {
    SSignalEvent manual;
    ASSERT_TRUE(manual.Create(true, false));
    EXPECT_FALSE(manual.IsSignalled());
    EXPECT_TRUE(manual.Set());
    EXPECT_TRUE(manual.IsSignalled());
    EXPECT_TRUE(manual.IsSignalled());  // a manual-reset event stays set
    EXPECT_TRUE(manual.Reset());
    EXPECT_EQ(manual.Wait(0), NBX_TIMEOUT);

    SSignalEvent automatic;
    ASSERT_TRUE(automatic.Create(false, true));
    EXPECT_TRUE(automatic.IsSignalled());  // consumes the signal
    EXPECT_FALSE(automatic.IsSignalled());
    EXPECT_EQ(automatic.Wait(0), NBX_TIMEOUT);

    // Create closes a handle already held and starts again.
    ASSERT_TRUE(automatic.Create(true, true));
    // The wait before had timed out, so success here comes from the new starting state that Create
    // was given.
    EXPECT_EQ(automatic.Wait(0), NBX_SUCCESS);
    automatic.Close();
    EXPECT_EQ(automatic.GetHandle(), nullptr);
}

TEST(SyncEvent, ClassRecords) {
    SSignalEvent event;
    SMutex mutex;
    SCriticalSection section;
    EXPECT_STREQ(event.GetClassName(), "SSystem::SSignalEvent");
    EXPECT_STREQ(mutex.GetClassName(), "SSystem::SMutex");
    EXPECT_STREQ(section.GetClassName(), "SSystem::SCriticalSection");
    EXPECT_TRUE(event.IsKindOf(&SSynchronism::classInfo));
    EXPECT_TRUE(mutex.IsKindOf(&SSynchronismInterface::classInfo));
    EXPECT_FALSE(section.IsKindOf(&SSynchronism::classInfo));
    EXPECT_EQ(SSynchronism::classInfo.base, &SSynchronismInterface::classInfo);
}

TEST(SyncMutex, RecursiveOwnershipDepthAndState) {
    SMutex mutex;
    ASSERT_TRUE(mutex.Create());
    EXPECT_TRUE(mutex.IsSignalled());
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mutex.Wait(0), NBX_SUCCESS);
    // Exactly 3 also shows that the IsSignalled query before the loop left no level of its own
    // behind.
    EXPECT_EQ(mutex.GetDepth(), 3u);
    EXPECT_EQ(mutex.GetOwner(), nbx::platform::CurrentThreadId());
    EXPECT_FALSE(mutex.IsSignalled());

    // Another thread can neither take it nor release it.
    std::thread other([&] {
        // This has to run on another thread, because the owner's own wait would succeed and add a
        // level.
        EXPECT_EQ(mutex.Wait(10), NBX_TIMEOUT);
        EXPECT_FALSE(mutex.Unlock());
        EXPECT_EQ(mutex.GetDepth(), 3u);
    });
    other.join();
    EXPECT_FALSE(mutex.IsSignalled());

    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_FALSE(mutex.IsSignalled());
    EXPECT_TRUE(mutex.Unlock());
    EXPECT_TRUE(mutex.IsSignalled());
    EXPECT_EQ(mutex.GetDepth(), 0u);
    EXPECT_FALSE(mutex.Unlock());  // nothing left to release
    // The refused Unlock must not count below zero, or the next take would end at the wrong depth.
    EXPECT_EQ(mutex.GetDepth(), 0u);
    EXPECT_TRUE(mutex.IsSignalled());

    // Depth and state are only reports; a take by another thread proves that the mutex was let go.
    std::thread taker([&] {
        EXPECT_EQ(mutex.Wait(0), NBX_SUCCESS);
        EXPECT_TRUE(mutex.Unlock());
    });
    taker.join();
}

TEST(SyncMutex, SerialisesThreads) {
    SMutex mutex;
    ASSERT_TRUE(mutex.Create());
    int counter = 0;  // guarded by the mutex only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                ASSERT_EQ(mutex.Wait(kInfiniteWait), NBX_SUCCESS);
                // The second take brings the depth to 2, so the first Unlock below still keeps the
                // other threads out and the second one frees the mutex.
                ASSERT_EQ(mutex.Wait(0), NBX_SUCCESS);  // recursion inside
                ++counter;
                ASSERT_TRUE(mutex.Unlock());
                ASSERT_TRUE(mutex.Unlock());
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads times 500 rounds. The counter is a plain int, so overlapping increments could lose
    // some and give less.
    EXPECT_EQ(counter, 2000);
    EXPECT_EQ(mutex.GetDepth(), 0u);
}

TEST(SyncCriticalSection, RecursiveWithDepthAndExclusive) {
    SCriticalSection section;
    section.Lock();
    section.Lock();
    EXPECT_EQ(section.GetLockDepth(), 2);
    section.Unlock();
    EXPECT_EQ(section.GetLockDepth(), 1);
    section.Unlock();

    long long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                // The guard unlocks at the end of each round. The threads can get in at all
                // because the two Unlocks above balanced the two Locks.
                SCriticalSectionLock guard(section);
                ++counter;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4000);
}

// ---- the process-wide locks ----

TEST(ProcessLocks, ExistBeforeMainAndStartUpIsIdempotent) {
    EXPECT_TRUE(InitializeRuntime());
    EXPECT_TRUE(InitializeRuntime());
    EXPECT_NE(ProcessMutex.GetHandle(), nullptr);
    ProcessCriticalSection.Lock();
    EXPECT_GE(ProcessCriticalSection.GetLockDepth(), 1);
    ProcessCriticalSection.Unlock();
}

TEST(ProcessLocks, ReleaseAllAndRestoreToTheSameDepth) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(WaitProcessLock(kInfiniteWait), NBX_SUCCESS);
    ASSERT_EQ(ProcessMutex.GetDepth(), 3u);

    // The returned level count is the caller's to keep: RestoreProcessLock needs it to rebuild the
    // same depth.
    const u32 released = ReleaseProcessLockAll();
    EXPECT_EQ(released, 3u);
    EXPECT_EQ(ProcessMutex.GetDepth(), 0u);

    // Free now: another thread takes it and gives it back.
    std::thread other([] {
        EXPECT_EQ(WaitProcessLock(0), NBX_SUCCESS);
        EXPECT_EQ(ProcessMutex.GetOwner(), nbx::platform::CurrentThreadId());
        // The main thread's restore needs the lock free, so this thread must give it back before
        // it ends.
        EXPECT_TRUE(ProcessMutex.Unlock());
    });
    other.join();

    EXPECT_EQ(RestoreProcessLock(released), NBX_SUCCESS);
    EXPECT_EQ(ProcessMutex.GetDepth(), 3u);
    EXPECT_EQ(ProcessMutex.GetOwner(), nbx::platform::CurrentThreadId());
    std::thread blocked([] { EXPECT_EQ(WaitProcessLock(10), NBX_TIMEOUT); });
    blocked.join();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ProcessMutex.Unlock());
    EXPECT_EQ(ProcessMutex.GetDepth(), 0u);
    std::thread taker([] {
        EXPECT_EQ(WaitProcessLock(0), NBX_SUCCESS);
        EXPECT_TRUE(ProcessMutex.Unlock());
    });
    taker.join();
}

TEST(ProcessLocks, ReleaseAllByANonHolderChangesNothing) {
    EXPECT_EQ(ReleaseProcessLockAll(), 0u);  // nobody holds it
    // Restoring 0 levels succeeds without taking the lock: the two waits below lead to a depth of
    // 2, not 3.
    EXPECT_EQ(RestoreProcessLock(0), NBX_SUCCESS);

    ASSERT_EQ(WaitProcessLock(kInfiniteWait), NBX_SUCCESS);
    ASSERT_EQ(WaitProcessLock(kInfiniteWait), NBX_SUCCESS);
    std::thread other([] {
        // A thread that is not the holder gets 0 and must leave the holder's two levels alone, as
        // the depth and owner checks after the join confirm.
        EXPECT_EQ(ReleaseProcessLockAll(), 0u);
        EXPECT_EQ(WaitProcessLock(0), NBX_TIMEOUT);
    });
    other.join();
    EXPECT_EQ(ProcessMutex.GetDepth(), 2u);
    EXPECT_EQ(ProcessMutex.GetOwner(), nbx::platform::CurrentThreadId());
    EXPECT_TRUE(ProcessMutex.Unlock());
    EXPECT_TRUE(ProcessMutex.Unlock());
    // A stale owner id does not make the next caller a holder.
    EXPECT_EQ(ReleaseProcessLockAll(), 0u);
    EXPECT_EQ(ProcessMutex.GetDepth(), 0u);
}

// Random takes, releases, release-alls and restores by one thread against
// a plain count of its levels: after each, the depth and state match the
// count, and another thread can take the lock exactly when the count is 0.
TEST(ProcessLocks, EveryStepMatchesACountOfTheHoldersLevels) {
    // The fixed seed makes every run take the same steps. The first draw turns 2024 into
    // 131874305; shifted right by 8 that is 515134, and modulo 8 it is 6, so the run opens with a
    // release-all while nothing is held. The shift drops the low bits, which repeat quickly in
    // this kind of generator.
    u32 seed = 2024;
    auto next = [&seed](u32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    u32 levels = 0, saved = 0;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        switch (next(8)) {
            case 0:
            case 1:
            case 2:
                ASSERT_EQ(WaitProcessLock(next(2) ? kInfiniteWait : 0), NBX_SUCCESS);
                ++levels;
                break;
            case 3:
            case 4:
            case 5:
                ASSERT_EQ(ProcessMutex.Unlock(), levels != 0);
                // Subtracts 1 or 0, so the unsigned count cannot wrap when the Unlock was refused.
                levels -= levels != 0;
                break;
            case 6:
                ASSERT_EQ(ReleaseProcessLockAll(), levels);
                // Adds up because several release-alls can come before a restore: releasing 2
                // levels, then 1 taken later, leaves 3 to restore.
                saved += levels;
                levels = 0;
                break;
            default:
                ASSERT_EQ(RestoreProcessLock(saved), NBX_SUCCESS);
                levels += saved;
                saved = 0;
                break;
        }
        ASSERT_EQ(ProcessMutex.GetDepth(), levels);
        ASSERT_EQ(ProcessMutex.IsSignalled(), levels == 0);
        if (step % 8 == 0) {
            // Starts as a value that neither outcome below expects, so a thread that never stored
            // its result would be noticed.
            NBXError taken = NBX_FAILURE;
            std::thread other([&taken] {
                taken = WaitProcessLock(0);
                if (taken == NBX_SUCCESS) {
                    EXPECT_TRUE(ProcessMutex.Unlock());
                }
            });
            other.join();
            ASSERT_EQ(taken, levels == 0 ? NBX_SUCCESS : NBX_TIMEOUT);
        }
    }
    // Levels still in saved need no release, as the mutex does not hold them. The count wraps
    // after the last test and is not read again.
    while (levels-- != 0)
        EXPECT_TRUE(ProcessMutex.Unlock());
    EXPECT_FALSE(ProcessMutex.Unlock());
    std::thread taker([] {
        EXPECT_EQ(WaitProcessLock(0), NBX_SUCCESS);
        EXPECT_TRUE(ProcessMutex.Unlock());
    });
    taker.join();
}

// ---- infinite waits keep the thread's window painting ----

struct FakeWindow : SRegisteredWindow {
    explicit FakeWindow(void* h) : handle(h) {}
    void* GetWindowHandle() override { return handle; }
    void* handle;
};

std::atomic<void*> ownWindowHandle{nullptr};
std::atomic<int> ownershipQuestions{0};
std::atomic<int> paintsDispatched{0};
// Must point to the test's event before a wait that can paint; the fake dispatch sets it from
// inside that wait.
SSignalEvent* eventToSetOnPaint = nullptr;

bool FakeIsWindowOfCallingThread(void* handle) {
    // Counts every question, whatever the answer, so a test can tell that no window was looked
    // for.
    ++ownershipQuestions;
    return handle == ownWindowHandle.load();
}

void FakeDispatchPendingPaint(void* handle) {
    // Paints for a foreign handle are not counted, so a wait that picked the wrong window would
    // never reach the third paint.
    if (handle != ownWindowHandle.load())
        return;
    // The third pending paint ends the wait.
    if (++paintsDispatched == 3) {
        EXPECT_TRUE(eventToSetOnPaint->Set());
    }
}

class PaintingWait : public ::testing::Test {
protected:
    void SetUp() override {
        // The fakes go in before the windows are registered, and TearDown undoes the steps in
        // reverse, keeping the real hooks away from these made-up handles.
        before = SetWindowPaintHooks({FakeIsWindowOfCallingThread, FakeDispatchPendingPaint});
        ownershipQuestions = 0;
        paintsDispatched = 0;
        RegisterWindow(&other);
        RegisterWindow(&own);
    }
    void TearDown() override {
        UnregisterWindow(&own);
        UnregisterWindow(&other);
        SetWindowPaintHooks(before);
        // Back to null, so the next test owns no window until it says so.
        ownWindowHandle = nullptr;
    }

    // Only the addresses of the tags are used, as two distinct handles that are compared and never
    // opened.
    int ownTag = 0;
    int otherTag = 0;
    FakeWindow own{&ownTag};
    FakeWindow other{&otherTag};
    WindowPaintHooks before{};
};

TEST_F(PaintingWait, InfiniteWaitDispatchesPaintsOfTheOwnWindowUntilSignalled) {
    ownWindowHandle = &ownTag;
    SSignalEvent event;
    ASSERT_TRUE(event.Create(true, false));
    eventToSetOnPaint = &event;
    // No other thread sets this event, so the wait can return only if it went on dispatching until
    // the third paint.
    EXPECT_EQ(event.Wait(kInfiniteWait), NBX_SUCCESS);
    EXPECT_EQ(paintsDispatched.load(), 3);
    EXPECT_EQ(FindWindowOfCallingThread(), &ownTag);
}

TEST_F(PaintingWait, OnlyInfiniteWaitsLookForAWindow) {
    ownWindowHandle = &ownTag;
    SSignalEvent event;
    ASSERT_TRUE(event.Create(true, true));
    // One below 2147483647, the value that already counts as infinite. The manual-reset event
    // stays set through all three waits, so none of them blocks.
    EXPECT_EQ(event.Wait(2147483646), NBX_SUCCESS);
    EXPECT_EQ(event.Wait(0), NBX_SUCCESS);
    EXPECT_EQ(ownershipQuestions.load(), 0);
    EXPECT_EQ(event.Wait(2147483647), NBX_SUCCESS);
    // The window is looked for even though the event was already signalled.
    EXPECT_GT(ownershipQuestions.load(), 0);
}

TEST_F(PaintingWait, WithoutAWindowOfTheThreadTheWaitIsPlain) {
    // Neither registered window belongs to this thread.
    SSignalEvent event;
    ASSERT_TRUE(event.Create(true, false));
    std::thread setter([&] {
        nbx::platform::SleepMilliseconds(30);
        EXPECT_TRUE(event.Set());
    });
    EXPECT_EQ(event.Wait(kInfiniteWait), NBX_SUCCESS);
    setter.join();
    EXPECT_EQ(paintsDispatched.load(), 0);
    // One question for each of the two registered windows: after finding none, the wait does not
    // ask again.
    EXPECT_EQ(ownershipQuestions.load(), 2);
    UnregisterWindow(&own);
    UnregisterWindow(&own);  // twice is harmless
    // The other window is still registered, but it does not belong to this thread either.
    EXPECT_EQ(FindWindowOfCallingThread(), nullptr);
}

}  // namespace
}  // namespace sync_test
